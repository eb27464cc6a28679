#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace lirano {

// Which addresses the program may talk to: https everywhere, plain http only on this computer
// (development and tests). Certificate checks are never switched off.
namespace endpoint_policy {

bool isLoopbackHost(const QString &host);
// Absent when the address may be used; otherwise why not (a Russian sentence).
std::optional<QString> refusalReason(const QUrl &url);

} // namespace endpoint_policy
} // namespace lirano
