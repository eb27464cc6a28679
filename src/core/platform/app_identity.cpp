#include "core/platform/app_identity.h"

#include <QString>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <shobjidl.h>
#include <windows.h>
#endif

namespace lirano {

void adoptAppUserModelId(const QString &id) {
#ifdef Q_OS_WIN
  SetCurrentProcessExplicitAppUserModelID(reinterpret_cast<PCWSTR>(id.utf16()));
#else
  Q_UNUSED(id);
#endif
}

} // namespace lirano
