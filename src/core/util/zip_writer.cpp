#include "core/util/zip_writer.h"

#include <QtEndian>

#include <array>

namespace lirano {

namespace {

const std::array<quint32, 256> &crcTable() {
  static const std::array<quint32, 256> table = [] {
    std::array<quint32, 256> t{};
    for (quint32 i = 0; i < 256; ++i) {
      quint32 c = i;
      for (int k = 0; k < 8; ++k)
        c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  return table;
}

void put16(QByteArray &out, quint16 v) {
  char b[2];
  qToLittleEndian(v, b);
  out.append(b, 2);
}
void put32(QByteArray &out, quint32 v) {
  char b[4];
  qToLittleEndian(v, b);
  out.append(b, 4);
}

quint16 dosTime(const QTime &t) {
  return quint16((t.hour() << 11) | (t.minute() << 5) | (t.second() / 2));
}
quint16 dosDate(const QDate &d) {
  const int year = qMax(d.year(), 1980) - 1980;
  return quint16((year << 9) | (d.month() << 5) | d.day());
}

constexpr quint16 kUtf8Names = 1 << 11;
constexpr quint16 kDeflate = 8;
constexpr quint16 kVersion = 20;

} // namespace

quint32 crc32(const QByteArray &data) {
  quint32 c = 0xFFFFFFFFu;
  for (const char ch : data)
    c = crcTable()[(c ^ quint8(ch)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void ZipWriter::addFile(const QString &name, const QByteArray &content) {
  // qCompress gives a 4-byte length, a 2-byte zlib header, the raw deflate stream and a 4-byte
  // Adler-32; zip wants the raw stream alone.
  // An empty file is one empty final block (qCompress gives no stream for it).
  const QByteArray zlib = content.isEmpty() ? QByteArray() : qCompress(content, 9);
  const QByteArray deflated =
      content.isEmpty() ? QByteArray("\x03\x00", 2) : zlib.mid(6, zlib.size() - 10);
  Entry e;
  e.name = name.toUtf8();
  e.crc = crc32(content);
  e.compressedSize = quint32(deflated.size());
  e.size = quint32(content.size());
  e.offset = quint32(m_body.size());

  put32(m_body, 0x04034b50);
  put16(m_body, kVersion);
  put16(m_body, kUtf8Names);
  put16(m_body, kDeflate);
  put16(m_body, dosTime(m_stamp.time()));
  put16(m_body, dosDate(m_stamp.date()));
  put32(m_body, e.crc);
  put32(m_body, e.compressedSize);
  put32(m_body, e.size);
  put16(m_body, quint16(e.name.size()));
  put16(m_body, 0);
  m_body += e.name;
  m_body += deflated;
  m_entries.append(e);
}

QByteArray ZipWriter::finish() const {
  QByteArray out = m_body;
  const quint32 directoryOffset = quint32(out.size());
  for (const Entry &e : m_entries) {
    put32(out, 0x02014b50);
    put16(out, kVersion);
    put16(out, kVersion);
    put16(out, kUtf8Names);
    put16(out, kDeflate);
    put16(out, dosTime(m_stamp.time()));
    put16(out, dosDate(m_stamp.date()));
    put32(out, e.crc);
    put32(out, e.compressedSize);
    put32(out, e.size);
    put16(out, quint16(e.name.size()));
    put16(out, 0); // extra
    put16(out, 0); // comment
    put16(out, 0); // disk
    put16(out, 0); // internal attributes
    put32(out, 0); // external attributes
    put32(out, e.offset);
    out += e.name;
  }
  const quint32 directorySize = quint32(out.size()) - directoryOffset;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, quint16(m_entries.size()));
  put16(out, quint16(m_entries.size()));
  put32(out, directorySize);
  put32(out, directoryOffset);
  put16(out, 0);
  return out;
}

} // namespace lirano
