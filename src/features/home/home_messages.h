/*
 * Holds the Russian wording as shared constants, so that controller code can put a text into the
 * state by name. In the fallback code they mark its stages: reconnecting while the same server is
 * restarted, switchingToFallback while a temporary key is sought, and fallbackServer once that key
 * runs, with noServers or tryLater when the attempts end. Being inline, each constant is a single
 * object however many source files include the header.
 */
#pragma once

#include <QString>

// Texts the home screen shows through the connection controller's state.
namespace lirano::home::text {

inline const QString signInFirst = QStringLiteral("Войдите в аккаунт, чтобы подключиться.");
inline const QString subscriptionExpired = QStringLiteral("Подписка истекла. Продлите подписку.");
inline const QString deviceNotBoundBind =
    QStringLiteral("Устройство не привязано. Привяжите устройство в настройках.");
// Differs from deviceNotBound only by the closing full stop, so swapping the two changes the shown
// text and any comparison with it.
inline const QString deviceNotBoundStop = QStringLiteral("Устройство не привязано.");
inline const QString deviceNotBound = QStringLiteral("Устройство не привязано");
inline const QString serverUnavailable = QStringLiteral("Сервер недоступен");
inline const QString fallbackServer = QStringLiteral("Резервный сервер");
inline const QString reconnecting = QStringLiteral("Переподключение...");
inline const QString switchingToFallback = QStringLiteral("Переключение на резервный сервер...");
inline const QString noServers = QStringLiteral("Нет доступных серверов");
inline const QString tryLater = QStringLiteral("Не удалось подключиться. Попробуйте позже.");
inline const QString allServersDown = QStringLiteral("Все серверы недоступны. Попробуйте позже.");
inline const QString chooseAnotherRegion =
    QStringLiteral("Сервер недоступен. Выберите другой регион.");
inline const QString cascadeOff =
    QStringLiteral("Каскад недоступен. Отключите тумблер в настройках.");
inline const QString cascadeNoRelays =
    QStringLiteral("Нет доступных серверов для выбранной страны.");
inline const QString cascadeAllFailed =
    QStringLiteral("Каскад недоступен. Попробуйте обычное подключение или повторите позже.");
inline const QString vpnOffTitle = QStringLiteral("VPN отключён");
inline const QString vpnOffBody = QStringLiteral("Подключение было прервано.");

} // namespace lirano::home::text
