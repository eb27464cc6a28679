#include "core/logging/file_log.h"

#include <QDateTime>
#include <QFile>

namespace lirano {

QString FileLog::formatStamp(qint64 epochUs, Stamp stamp) {
  const qint64 ms = epochUs >= 0 ? epochUs / 1000 : (epochUs - 999) / 1000;
  const int us = int(epochUs - ms * 1000);
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms);
  QString text = local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
  if (stamp == Stamp::Micro || us != 0)
    text += QStringLiteral("%1").arg(us, 3, 10, QLatin1Char('0'));
  return text;
}

QString FileLog::formatLine(const QString &message) const {
  return formatStamp(m_clock->epochUs(), m_stamp) + QStringLiteral(": ") + message +
         QLatin1Char('\n');
}

void FileLog::write(const QString &message) const {
  if (m_path.isEmpty())
    return;
  QFile f(m_path);
  // Append only: a missing folder makes open fail, and the line is dropped.
  // A new file is the user's alone (it names servers and times of use).
  if (!f.open(QIODevice::WriteOnly | QIODevice::Append, QFile::ReadOwner | QFile::WriteOwner))
    return;
  f.write(formatLine(message).toUtf8());
  f.close();
}

} // namespace lirano
