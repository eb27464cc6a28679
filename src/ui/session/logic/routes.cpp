#include "ui/session/logic/routes.h"

#include <QUrl>

namespace lirano::routes {

QStringList all() {
  return {splash, login, registration, registerSuccess, onboarding, setup, home};
}

QString pathOf(const QString &location) {
  const QUrl url(location);
  return url.isValid() ? url.path() : location;
}

std::optional<QString> redirect(AuthStatus status, const QString &location) {
  const QString path = pathOf(location);
  // Each status: the locations it allows, and where anything else goes.
  auto stayOr = [&](std::initializer_list<QString> allowed,
                    const QString &target) -> std::optional<QString> {
    for (const QString &a : allowed)
      if (path == a)
        return std::nullopt;
    return target;
  };
  switch (status) {
  case AuthStatus::initial:
    return stayOr({splash}, splash);
  case AuthStatus::loading:
    return std::nullopt;
  case AuthStatus::unauthenticated:
  case AuthStatus::error:
    return stayOr({login, registration}, login);
  case AuthStatus::registered:
    return stayOr({registerSuccess}, registerSuccess);
  case AuthStatus::needsSetup:
    return stayOr({onboarding, setup}, onboarding);
  case AuthStatus::authenticated:
    return stayOr({home}, home);
  }
  return std::nullopt;
}

} // namespace lirano::routes
