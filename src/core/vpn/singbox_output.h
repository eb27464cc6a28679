#pragma once

#include <QString>

namespace lirano::singbox_output {

// What of sing-box's output may be kept in the health log: lifecycle lines ("started",
// "closed", the control interface "listening"), warnings and errors, and lines without a level (a
// crash's own words). Lines about single connections (they name the sites visited), and debug and
// other info lines, are left out. Returns the kept lines of `chunk`, joined by line breaks; empty
// when nothing is kept.
QString healthLogText(const QString &chunk);

} // namespace lirano::singbox_output
