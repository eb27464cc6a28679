#pragma once

#include "core/async/clock.h"

#include <QString>

namespace lirano {

// A diagnostic file log: one line per call, "{local time}: {message}", the file opened,
// appended and closed each time. Never fails and never creates the folder.
class FileLog {
public:
  enum class Stamp {
    Micro,      // 2025-01-31 14:05:09.123456 (vpn_debug.log)
    MilliOptUs, // 2026-03-01 09:05:07.042, plus three digits of microseconds when not zero
  };
  FileLog(QString filePath, Stamp stamp, Clock &clock = Clock::system())
      : m_path(std::move(filePath)), m_stamp(stamp), m_clock(&clock) {}

  void write(const QString &message) const;
  QString formatLine(const QString &message) const;
  const QString &filePath() const { return m_path; }

  static QString formatStamp(qint64 epochUs, Stamp stamp);

private:
  QString m_path;
  Stamp m_stamp;
  Clock *m_clock;
};

} // namespace lirano
