/*
 * Checks the sign-in state value and the texts shown for failed requests. States and failures are
 * built by hand and the results compared as plain values, so the tests need no server. The two
 * table-driven slots take their rows from the slot of the same name ending in _data, which Qt Test
 * runs first. Each row becomes an ApiFailure, with a parsed answer or with only a failure kind,
 * and goes through extractError.
 */
#include "core/api/api_types.h"
#include "features/auth/auth_state.h"
#include "features/common/failure_texts.h"

#include <QtTest>

using namespace lirano;

namespace {

// Goes through the JSON decoder instead of setting members. Only the name varies, so tests tell
// two users apart by it.
User someUser(const QString &name) {
  return User::fromJson(
      Json{{"id", 1}, {"username", "u"}, {"email", "u@e.org"}, {"name", toStd(name)}});
}

// The body must be valid JSON, since parse throws on anything else. The failure's own message,
// such as "status 422", matches no expected text, so a row fails if extractError falls back to it.
ApiFailure answered(int status, const char *body) {
  ApiResponse r;
  r.status = status;
  r.data = Json::parse(body);
  return ApiFailure(FailureKind::badResponse, QStringLiteral("status %1").arg(status), r);
}

} // namespace

class TestAuthState : public QObject {
  Q_OBJECT

private slots:
  void fixedStates() {
    const AuthState start = AuthState::start();
    QCOMPARE(start.status, AuthStatus::initial);
    QVERIFY(!start.user && !start.error && !start.hasDevice && !start.referralActivated);
    // Of the two activation flags this one rests at true and the other at false, so a state with
    // every flag cleared is not the start state.
    QVERIFY(start.trialActivated);
    QCOMPARE(AuthState::signedOut().status, AuthStatus::unauthenticated);
    QVERIFY(AuthState::signedOut().trialActivated);
    const AuthState failed = AuthState::failed(QStringLiteral("Нет"));
    QCOMPARE(failed.status, AuthStatus::error);
    QCOMPARE(failed.error, std::optional<QString>(QStringLiteral("Нет")));
    QVERIFY(!failed.user && !failed.hasDevice && !failed.referralActivated &&
            failed.trialActivated);
  }

  // copyWith: status and user kept unless given; error dropped, hasDevice kept, flags reset.
  void copyWithSemantics() {
    // Both flags start opposite to their resting values, so a flag that is reset cannot be
    // mistaken for one that is kept.
    AuthState s;
    s.status = AuthStatus::registered;
    s.user = someUser(QStringLiteral("Аня"));
    s.error = QStringLiteral("старое");
    s.hasDevice = true;
    s.referralActivated = true;
    s.trialActivated = false;

    // A call without arguments is not a plain copy: the error goes, and the flags return to false
    // and true.
    const AuthState same = s.copyWith();
    QCOMPARE(same.status, AuthStatus::registered);
    QCOMPARE(same.user->name, QStringLiteral("Аня"));
    QVERIFY(!same.error);
    QVERIFY(same.hasDevice);
    QVERIFY(!same.referralActivated);
    QVERIFY(same.trialActivated);

    // Members not named in the braces stay unset, which copyWith reads as "keep", so the user
    // survives a change of status.
    const AuthState loading = s.copyWith({.status = AuthStatus::loading});
    QCOMPARE(loading.status, AuthStatus::loading);
    QCOMPARE(loading.user->name, QStringLiteral("Аня"));

    const AuthState renamed = s.copyWith({.user = someUser(QStringLiteral("Борис"))});
    QCOMPARE(renamed.status, AuthStatus::registered);
    QCOMPARE(renamed.user->name, QStringLiteral("Борис"));
  }

  void extractError_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("message");
    // clang-format off
    QTest::newRow("422 list with field")
        << 422 << R"({"detail":[{"loc":["body","email"],"msg":"value is not a valid email"}]})"
        << "Email: value is not a valid email";
    // Covers four kinds of entry: password gets its display name, the unknown age stays as it is,
    // an entry without loc gives its bare msg, and the number 7 is skipped. The three texts are
    // joined by line breaks.
    QTest::newRow("422 two lines, unknown field, no loc")
        << 422
        << R"({"detail":[{"loc":["body","password"],"msg":"Слишком короткий"},)"
           R"({"loc":["body","age"],"msg":"bad"},{"msg":"общая"},7]})"
        << "Пароль: Слишком короткий\nage: bad\nобщая";
    // An object entry counts even with nothing in it, so the result is an empty string and not the
    // general text that a list of bare numbers gives.
    QTest::newRow("422 empty loc, missing msg") << 422 << R"({"detail":[{"loc":[]}]})" << "";
    QTest::newRow("422 numeric loc") << 422 << R"({"detail":[{"loc":["body",0],"msg":"x"}]})"
                                     << "0: x";
    QTest::newRow("422 text") << 422 << R"({"detail":"Неверный формат"})" << "Неверный формат";
    QTest::newRow("422 nothing usable") << 422 << R"({"detail":[1,2]})"
                                        << "Проверьте правильность введённых данных";
    QTest::newRow("422 not an object") << 422 << R"(["x"])"
                                       << "Проверьте правильность введённых данных";
    QTest::newRow("400 detail") << 400 << R"({"detail":"Неверный текущий пароль"})"
                                << "Неверный текущий пароль";
    // An empty detail is treated like an absent one.
    QTest::newRow("400 empty") << 400 << R"({"detail":""})" << "Неверные данные";
    QTest::newRow("400 absent") << 400 << R"({})" << "Неверные данные";
    // The server's detail is ignored for 401, so "whatever" must not reach the user.
    QTest::newRow("401") << 401 << R"({"detail":"whatever"})" << "Неверный логин или пароль";
    QTest::newRow("409 absent") << 409 << R"({})" << "Пользователь с таким логином уже существует";
    QTest::newRow("409 username") << 409 << R"({"detail":"Username already registered"})"
                                  << "Пользователь с таким логином уже существует";
    QTest::newRow("409 именем") << 409 << R"({"detail":"Пользователь с таким именем есть"})"
                                << "Пользователь с таким логином уже существует";
    // The search for "email" in a 409 detail ignores case. A detail that names neither the login
    // nor the email is shown unchanged, as the "409 other" row expects.
    QTest::newRow("409 Email any case") << 409 << R"({"detail":"EMAIL already registered"})"
                                        << "Этот email уже зарегистрирован";
    QTest::newRow("409 other") << 409 << R"({"detail":"Занято"})" << "Занято";
    QTest::newRow("500") << 500 << R"({"detail":"boom"})" << "Ошибка подключения к сервису";
    // Even a readable detail is dropped here: 403 gets the same general text as 500.
    QTest::newRow("403") << 403 << R"({"detail":"Учётная запись отключена"})"
                         << "Ошибка подключения к сервису";
    // clang-format on
  }
  void extractError() {
    QFETCH(int, status);
    QFETCH(QString, body);
    QFETCH(QString, message);
    // The lirano:: prefix is needed because the unqualified name finds this slot first. The
    // temporary from toUtf8 lives until the whole expression ends, so the pointer stays valid
    // while the body is parsed.
    QCOMPARE(lirano::extractError(answered(status, body.toUtf8().constData())), message);
  }

  void extractErrorWithoutAnswer_data() {
    QTest::addColumn<FailureKind>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("connection error")
        << FailureKind::connectionError << "Нет подключения к серверу";
    QTest::newRow("connect time-out")
        << FailureKind::connectionTimeout << "Нет подключения к серверу";
    QTest::newRow("receive time-out") << FailureKind::receiveTimeout << "Нет подключения к серверу";
    // Unlike the connect and receive time-outs, a send time-out gets the general service text.
    QTest::newRow("send time-out") << FailureKind::sendTimeout << "Ошибка подключения к сервису";
    QTest::newRow("cancelled") << FailureKind::cancelled << "Ошибка подключения к сервису";
    QTest::newRow("unknown") << FailureKind::unknown << "Ошибка подключения к сервису";
  }
  void extractErrorWithoutAnswer() {
    QFETCH(FailureKind, kind);
    QFETCH(QString, message);
    QCOMPARE(lirano::extractError(ApiFailure(kind, QStringLiteral("x"))), message);
  }

  void fieldDisplayNames() {
    QCOMPARE(fieldDisplayName(QStringLiteral("username")), QStringLiteral("Логин"));
    QCOMPARE(fieldDisplayName(QStringLiteral("password")), QStringLiteral("Пароль"));
    QCOMPARE(fieldDisplayName(QStringLiteral("email")), QStringLiteral("Email"));
    QCOMPARE(fieldDisplayName(QStringLiteral("name")), QStringLiteral("Имя"));
    QCOMPARE(fieldDisplayName(QStringLiteral("referral_code")), QStringLiteral("Реферальный код"));
    QCOMPARE(fieldDisplayName(QStringLiteral("Email")), QStringLiteral("Email"));
    QCOMPARE(fieldDisplayName(QString()), QString());
  }
};

QTEST_GUILESS_MAIN(TestAuthState)
#include "tst_auth_state.moc"
