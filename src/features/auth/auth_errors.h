#pragma once

#include <QString>

namespace lirano {

class ApiFailure;

// The one mapping from a backend failure to the message the user sees.
QString extractError(const ApiFailure &failure);

// Server field name -> the name shown in a validation message; other names unchanged.
QString fieldDisplayName(const QString &field);

} // namespace lirano
