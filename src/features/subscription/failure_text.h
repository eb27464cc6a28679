#pragma once

#include <QString>

#include <exception>

namespace lirano {

// The text form of a failure placed into "Ошибка привязки: {failure}" and the like: the
// server's own "detail" when it sent one, else a short Russian description of what went wrong.
QString failureText(const std::exception &failure);
QString failureText(std::exception_ptr failure);

} // namespace lirano
