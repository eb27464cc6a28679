#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace lirano {

// CRC-32 (IEEE 802.3), as zip and gzip use it.
quint32 crc32(const QByteArray &data);

// A zip archive built in memory: each file deflated, names in UTF-8. Enough for a handful of
// text files (no zip64: each file and the whole archive stay below 4 GB).
class ZipWriter {
public:
  explicit ZipWriter(QDateTime stamp) : m_stamp(std::move(stamp)) {}
  void addFile(const QString &name, const QByteArray &content);
  // The archive's bytes.
  QByteArray finish() const;

private:
  struct Entry {
    QByteArray name;
    quint32 crc = 0;
    quint32 compressedSize = 0;
    quint32 size = 0;
    quint32 offset = 0;
  };
  QDateTime m_stamp;
  QByteArray m_body;
  QList<Entry> m_entries;
};

} // namespace lirano
