#include "ui/auth/logic/onboarding_pages.h"

namespace lirano {

const QList<OnboardingPage> &onboardingPages() {
  static const QList<OnboardingPage> pages{
      {QStringLiteral("assets/Lirano_icon.png"), QStringLiteral("Здравствуйте, товарищ!"),
       QStringLiteral("ЛираноVPN — надёжная защита\nвашего интернет-соединения.\nБыстро, "
                      "стабильно, безопасно."),
       QColor(0xFFD32F2F), QColor(0xFFE53935)},
      {QStringLiteral("assets/can_closed.png"), QStringLiteral("Серверы по всему миру"),
       QStringLiteral("Подключайтесь к серверам в разных странах.\nВысокая скорость и стабильное "
                      "соединение.\nАвтоматический выбор лучшего сервера."),
       QColor(0xFF1A5BC4), QColor(0xFF4A9FFF)},
      {QStringLiteral("assets/sputnik_around_icon.png"), QStringLiteral("Автоматическая защита"),
       QStringLiteral("Резервные серверы включаются автоматически.\nВы всегда на связи, даже если "
                      "сервер\nвременно недоступен."),
       QColor(0xFF00897B), QColor(0xFF4DB6AC)},
      {QStringLiteral("assets/Ziva_icon.png"), QStringLiteral("Приглашай товарищей!"),
       QStringLiteral("Пригласите до 5 товарищей — скидка до 15%:\n1 товарищ — 3%, 2 — 6%, 3 — "
                      "9%, 4 — 12%, 5 — 15%.\nЗа 6+ товарищей — бесплатные дни подписки."),
       QColor(0xFFFF6F00), QColor(0xFFFFAB40)},
  };
  return pages;
}

OnboardingAction onboardingAction(int pageIndex) {
  return pageIndex >= onboardingPages().size() - 1 ? OnboardingAction::complete
                                                   : OnboardingAction::next;
}

QString onboardingButtonLabel(int pageIndex) {
  return onboardingAction(pageIndex) == OnboardingAction::complete ? QStringLiteral("Поехали!")
                                                                   : QStringLiteral("Далее");
}

} // namespace lirano
