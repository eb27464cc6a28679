#pragma once

#include "features/auth/auth_status.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace lirano::routes {

inline const QString splash = QStringLiteral("/splash");
inline const QString login = QStringLiteral("/login");
inline const QString registration = QStringLiteral("/register");
inline const QString registerSuccess = QStringLiteral("/register-success");
inline const QString onboarding = QStringLiteral("/onboarding");
inline const QString setup = QStringLiteral("/setup");
inline const QString home = QStringLiteral("/home");

// The router's table, in order. The first screen is always the splash screen.
QStringList all();
inline const QString initial = splash;

// The path of a location ("/login?from=x" -> "/login").
QString pathOf(const QString &location);

// Where the session status sends a location: the location to go to instead, or nothing to stay.
// While a check or request is running (loading) every location may stay.
std::optional<QString> redirect(AuthStatus status, const QString &location);

} // namespace lirano::routes
