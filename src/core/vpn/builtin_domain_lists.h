#pragma once

#include <QStringList>

namespace lirano::builtin {

// Used when the server-supplied lists are not cached (first run, broken cache).

// ".ru", ".su", ".xn--p1ai" and 39 large Russian services outside those zones.
const QStringList &russianBypassDomains();
// 79 advertising, analytics and tracking domains.
const QStringList &adBlockDomains();
// Three expressions: numbered video-cache hosts and two ad networks.
const QStringList &adBlockRegex();

} // namespace lirano::builtin
