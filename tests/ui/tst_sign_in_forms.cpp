/*
 * Calls the form directly, without QML, and compares the text it returns with what reached a
 * scripted session. An empty string means that no check failed; any other text is the message for
 * the user. The session keeps the last login, the last registration and a list of calls, which
 * tells a refused submit from a sent one. Each test, and each data row, builds its own session and
 * form, so nothing carries over.
 */
#include "ui/auth/sign_in_form.h"
#include "ui/scripted_session.h"

#include <QTest>

using namespace lirano;

// The sign-in and registration buttons: checks in their order, values as they are sent.
class TestSignInForms : public QObject {
  Q_OBJECT

private slots:
  void loginTrimsTheLoginOnly() {
    test::ScriptedSession session;
    SignInForm form(session);
    QCOMPARE(form.submitLogin(QStringLiteral("  ivan \t"), QStringLiteral("  secret  ")),
             QString());
    QVERIFY(session.lastLogin);
    QCOMPARE(session.lastLogin->username, QStringLiteral("ivan"));
    QCOMPARE(session.lastLogin->password, QStringLiteral("  secret  "));

    // A password of blanks is a password; a login of blanks is empty.
    QCOMPARE(form.submitLogin(QStringLiteral("ivan"), QStringLiteral("   ")), QString());
    QCOMPARE(session.lastLogin->password, QStringLiteral("   "));
    // The two accepted logins above have left entries, so the list is emptied first; the final
    // isEmpty() then speaks only for the two refused submits.
    session.calls.clear();
    QCOMPARE(form.submitLogin(QStringLiteral("   "), QStringLiteral("secret")),
             QStringLiteral("Заполните все поля"));
    QCOMPARE(form.submitLogin(QStringLiteral("ivan"), QString()),
             QStringLiteral("Заполните все поля"));
    QVERIFY(session.calls.isEmpty());
  }

  // Each row breaks exactly one check while the earlier ones pass, and some break later
  // checks too: only the first failing check speaks.
  void registrationChecksInOrder_data() {
    // The six strings are read by position as form[0] to form[5], so each row must supply all of
    // them, in this order.
    QTest::addColumn<QStringList>("form"); // login, name, email, password, repeat, referral
    QTest::addColumn<QString>("message");
    // Nine characters, one above the minimum of eight, so rows using it get past the length check.
    const QString pw = QStringLiteral("password1");
    QTest::newRow("1 empty login") << QStringList{"  ", "", "", "", "", ""} << "Введите логин";
    QTest::newRow("2 short login")
        << QStringList{"iv", "", "", "", "x", ""} << "Логин должен быть минимум 3 символа";
    // Four characters as typed but two after trimming: the minimum of three applies to the trimmed
    // login.
    QTest::newRow("2 short after trim")
        << QStringList{" iv ", "", "a@b.c", pw, pw, ""} << "Логин должен быть минимум 3 символа";
    QTest::newRow("3 cyrillic login")
        << QStringList{"иван", "", "", "", "", ""} << "Логин: только латиница, цифры, _ . -";
    // Trimming removes outer blanks only, so "iv an" passes the length check with five characters
    // and fails on the alphabet.
    QTest::newRow("3 inner blank")
        << QStringList{"iv an", "", "a@b.c", pw, pw, ""} << "Логин: только латиница, цифры, _ . -";
    QTest::newRow("4 empty email") << QStringList{"ivan", "", " ", "", "", ""} << "Введите email";
    QTest::newRow("5 no dot") << QStringList{"ivan", "", "ivan@mail", pw, pw, ""}
                              << "Введите корректный email";
    QTest::newRow("5 no at") << QStringList{"ivan", "", "ivan.mail.ru", pw, pw, ""}
                             << "Введите корректный email";
    QTest::newRow("6 empty password")
        << QStringList{"ivan", "", "i@m.ru", "", "x", ""} << "Введите пароль";
    // Seven characters, one short of the limit. The repeat "x" differs too, but the length check
    // comes first.
    QTest::newRow("7 short password")
        << QStringList{"ivan", "", "i@m.ru", "1234567", "x", ""} << "Пароль минимум 8 символов";
    // The repeat differs only by a trailing blank, so this row fails if passwords are trimmed
    // before they are compared.
    QTest::newRow("8 mismatch") << QStringList{"ivan", "", "i@m.ru", pw, pw + " ", ""}
                                << "Пароли не совпадают";
    // Uses each permitted punctuation mark and a digit, so narrowing the allowed set breaks this
    // row.
    QTest::newRow("ok") << QStringList{"iv.an-_1", "", "i@m.ru", pw, pw, ""} << "";
  }
  void registrationChecksInOrder() {
    QFETCH(QStringList, form);
    QFETCH(QString, message);
    test::ScriptedSession session;
    SignInForm sign(session);
    QCOMPARE(sign.submitRegistration(form[0], form[1], form[2], form[3], form[4], form[5]),
             message);
    // Checks both directions: a message means nothing was sent, and no message means a
    // registration was.
    QCOMPARE(session.lastRegistration.has_value(), message.isEmpty());
  }

  // Blank optional fields are replaced, not sent as blanks: the name falls back to the trimmed
  // login, and the referral code becomes absent instead of an empty string. The password keeps its
  // blanks.
  void registrationSendsCleanedValues() {
    test::ScriptedSession session;
    SignInForm form(session);
    form.submitRegistration(QStringLiteral(" ivan "), QStringLiteral("  "),
                            QStringLiteral(" i@m.ru "), QStringLiteral(" pass word "),
                            QStringLiteral(" pass word "), QStringLiteral("   "));
    QVERIFY(session.lastRegistration);
    const RegistrationRequest &r = *session.lastRegistration;
    QCOMPARE(r.username, QStringLiteral("ivan"));
    QCOMPARE(r.name, QStringLiteral("ivan")); // no display name: the login
    QCOMPARE(r.email, QStringLiteral("i@m.ru"));
    QCOMPARE(r.password, QStringLiteral(" pass word "));
    QVERIFY(!r.referralCode);

    form.submitRegistration(QStringLiteral("ivan"), QStringLiteral(" Иван "),
                            QStringLiteral("i@m.ru"), QStringLiteral("password1"),
                            QStringLiteral("password1"), QStringLiteral(" ABC "));
    QCOMPARE(session.lastRegistration->name, QStringLiteral("Иван"));
    // value_or turns a missing code into an empty string, so the comparison fails cleanly instead
    // of reading an empty optional.
    QCOMPARE(session.lastRegistration->referralCode.value_or(""), QStringLiteral("ABC"));
  }

  // While a request runs the button is disabled; a submit that still arrives sends nothing.
  void nothingIsSentWhileLoading() {
    test::ScriptedSession session;
    session.record.status = AuthStatus::loading;
    SignInForm form(session);
    // The empty result is the same as for an accepted login, so only the empty call list below
    // proves that nothing was sent.
    QCOMPARE(form.submitLogin(QStringLiteral("ivan"), QStringLiteral("secret")), QString());
    form.submitRegistration(QStringLiteral("ivan"), {}, QStringLiteral("i@m.ru"),
                            QStringLiteral("password1"), QStringLiteral("password1"), {});
    QVERIFY(session.calls.isEmpty());
  }
};

// No window or QML is involved, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(TestSignInForms)
#include "tst_sign_in_forms.moc"
