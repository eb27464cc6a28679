#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace lirano {

// CRC-32 (IEEE 802.3), as zip and gzip use it.
quint32 crc32(const QByteArray &data);

// A zip archive built in memory with libzip: each file deflated, names in UTF-8, every entry
// stamped with the same time. Meant for a handful of text files.
class ZipWriter {
public:
  explicit ZipWriter(QDateTime stamp) : m_stamp(std::move(stamp)) {}
  void addFile(const QString &name, const QByteArray &content);
  // The archive's bytes; throws std::runtime_error when libzip fails.
  QByteArray finish() const;

private:
  struct Entry {
    QString name;
    QByteArray content;
  };
  QDateTime m_stamp;
  QList<Entry> m_entries;
};

} // namespace lirano
