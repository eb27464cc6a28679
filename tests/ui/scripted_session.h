/*
 * Stands in for a real session: the getters answer from one public record, and the intents only
 * note that they were called. A login therefore changes no state by itself; the test checks the
 * call, then sets the next record or status, and the changed() signal tells the screens to read
 * again. Writing to the record directly emits nothing.
 */
#pragma once

#include "ui/session/logic/session_source.h"

#include <QStringList>

namespace lirano::test {

// A session whose record the test sets directly and whose intents are recorded, for driving
// screens into each state without a backend round trip.
class ScriptedSession : public SessionSource {
public:
  struct Record {
    AuthStatus status = AuthStatus::initial;
    std::optional<QString> error;
    std::optional<User> user;
    bool hasDevice = false;
    bool referralActivated = false;
    // True by default, unlike the other flags, so a test of the state before the trial must clear
    // it.
    bool trialActivated = true;
  };

  Record record;
  QStringList calls; // "login alice/secret", "register ...", "deviceBound", ...
  std::optional<LoginRequest> lastLogin;
  std::optional<RegistrationRequest> lastRegistration;

  // Replaces the whole record: fields the caller leaves out fall back to their defaults, whereas
  // setStatus() keeps the error and user.
  void set(Record next) {
    record = std::move(next);
    emit changed();
  }
  void setStatus(AuthStatus status) {
    record.status = status;
    emit changed();
  }

  AuthStatus status() const override { return record.status; }
  std::optional<QString> error() const override { return record.error; }
  std::optional<User> user() const override { return record.user; }
  bool hasDevice() const override { return record.hasDevice; }
  bool referralActivated() const override { return record.referralActivated; }
  bool trialActivated() const override { return record.trialActivated; }

  // Only the intent's name goes into `calls`; the credentials are read from `lastLogin`, which
  // holds the latest request.
  void login(const LoginRequest &request) override {
    lastLogin = request;
    calls << QStringLiteral("login");
  }
  void registerAccount(const RegistrationRequest &request) override {
    lastRegistration = request;
    calls << QStringLiteral("register");
  }
  void signInAfterRegistration() override { calls << QStringLiteral("signInAfterRegistration"); }
  void skipBinding() override { calls << QStringLiteral("skipBinding"); }
  void deviceBound() override { calls << QStringLiteral("deviceBound"); }
  void logout() override { calls << QStringLiteral("logout"); }
};

} // namespace lirano::test
