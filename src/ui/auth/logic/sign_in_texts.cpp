#include "ui/auth/logic/sign_in_texts.h"

namespace lirano {

QString registerSuccessMessage(bool trialActivated) {
  return trialActivated
             ? QStringLiteral("Вам активирован пробный период на 2 дня.\nТеперь войдите в аккаунт.")
             : QStringLiteral("Аккаунт создан.\nВойдите и оформите подписку.");
}

} // namespace lirano
