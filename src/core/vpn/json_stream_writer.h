#pragma once

#include "core/util/json.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <string>

class QIODevice;

namespace lirano {

// Writes JSON text to a device through one buffer, byte for byte what
// `Json::dump(2, ' ', false, Json::error_handler_t::replace)` gives, without the whole text (or a
// whole document of the large lists) in memory first.
class JsonStreamWriter {
public:
  // Called for a binary value met in the document: the document's placeholder for a value the
  // caller writes itself at that spot (at nesting `depth`).
  using Splice = std::function<void(JsonStreamWriter &, const Json::binary_t &, int depth)>;

  explicit JsonStreamWriter(QIODevice &out);
  ~JsonStreamWriter();
  JsonStreamWriter(const JsonStreamWriter &) = delete;
  JsonStreamWriter &operator=(const JsonStreamWriter &) = delete;

  void value(const Json &value, int depth = 0);
  void setSplice(Splice splice) { m_splice = std::move(splice); }

  // An array of strings at nesting `depth`, as a Json array of them would be written. With
  // `dropLeadingDot` one leading "." of each entry is dropped, and entries empty after that are
  // left out (the caller knows at least one remains).
  void stringArray(const QStringList &items, int depth, bool dropLeadingDot);

  // Writes what is buffered; false once any write failed.
  bool flush();
  bool ok() const { return m_ok; }

private:
  void string(std::string_view s);
  void string(QStringView s);
  void indent(int depth);
  void put(char c) { m_buf.push_back(c); }
  void put(std::string_view s) { m_buf.append(s); }
  void maybeFlush();

  QIODevice &m_out;
  std::string m_buf;
  std::string m_scratch;
  Splice m_splice;
  bool m_ok = true;
};

} // namespace lirano
