#include "core/util/zip_writer.h"

#include <zip.h>
#include <zlib.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace lirano {

namespace {

[[noreturn]] void fail(const char *step, zip_error_t *error) {
  const std::string text = std::string("zip: ") + step + ": " + zip_error_strerror(error);
  zip_error_fini(error);
  throw std::runtime_error(text);
}

struct SourceFree {
  void operator()(zip_source_t *source) const { zip_source_free(source); }
};
using Source = std::unique_ptr<zip_source_t, SourceFree>;

} // namespace

quint32 crc32(const QByteArray &data) {
  return quint32(::crc32(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(data.constData()),
                         uInt(data.size())));
}

void ZipWriter::addFile(const QString &name, const QByteArray &content) {
  m_entries.append(Entry{name, content});
}

QByteArray ZipWriter::finish() const {
  zip_error_t error;
  zip_error_init(&error);
  // The archive is written into this in-memory source, kept past zip_close to be read back.
  Source target(zip_source_buffer_create(nullptr, 0, 0, &error));
  if (!target)
    fail("buffer", &error);
  zip_t *archive = zip_open_from_source(target.get(), ZIP_TRUNCATE, &error);
  if (!archive)
    fail("open", &error);
  zip_source_keep(target.get());
  const time_t mtime = time_t(m_stamp.toSecsSinceEpoch());
  for (const Entry &e : m_entries) {
    // libzip reads the bytes at zip_close; the entries outlive it.
    zip_source_t *data =
        zip_source_buffer(archive, e.content.constData(), zip_uint64_t(e.content.size()), 0);
    const QByteArray name = e.name.toUtf8();
    const zip_int64_t index =
        data ? zip_file_add(archive, name.constData(), data, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE)
             : -1;
    if (index < 0) {
      if (data)
        zip_source_free(data);
      zip_error_set(&error, zip_error_code_zip(zip_get_error(archive)), 0);
      zip_discard(archive);
      fail("add", &error);
    }
    zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_DEFLATE, 9);
    zip_file_set_mtime(archive, zip_uint64_t(index), mtime, 0);
  }
  if (zip_close(archive) < 0) {
    zip_error_set(&error, zip_error_code_zip(zip_get_error(archive)), 0);
    zip_discard(archive);
    fail("close", &error);
  }

  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_source_stat(target.get(), &stat) < 0 || zip_source_open(target.get()) < 0) {
    zip_error_set(&error, ZIP_ER_READ, 0);
    fail("read", &error);
  }
  QByteArray out(qsizetype(stat.size), Qt::Uninitialized);
  const zip_int64_t read = zip_source_read(target.get(), out.data(), stat.size);
  zip_source_close(target.get());
  if (read < 0 || zip_uint64_t(read) != stat.size) {
    zip_error_set(&error, ZIP_ER_READ, 0);
    fail("read", &error);
  }
  zip_error_fini(&error);
  return out;
}

} // namespace lirano
