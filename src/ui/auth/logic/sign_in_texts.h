#pragma once

#include <QString>

namespace lirano {

// The registration-success screen's message under "Аккаунт создан!".
QString registerSuccessMessage(bool trialActivated);

} // namespace lirano
