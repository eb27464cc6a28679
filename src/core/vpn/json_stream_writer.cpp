#include "core/vpn/json_stream_writer.h"

#include <QIODevice>

#include <algorithm>

namespace lirano {

namespace {

constexpr size_t kFlushAt = size_t(1) << 19;
constexpr int kIndentStep = 2;

// True when the text goes out as it stands between quotes: printable ASCII without '"' or '\'.
// Everything else (escapes, control characters, UTF-8 to be checked) is left to the library's
// own serializer, so the bytes are its bytes.
bool isPlain(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u < 0x80 && c != '"' && c != '\\';
  });
}

} // namespace

JsonStreamWriter::JsonStreamWriter(QIODevice &out) : m_out(out) {
  m_buf.reserve(kFlushAt + 4096);
}

JsonStreamWriter::~JsonStreamWriter() = default;

bool JsonStreamWriter::flush() {
  if (m_ok && !m_buf.empty())
    m_ok = m_out.write(m_buf.data(), qint64(m_buf.size())) == qint64(m_buf.size());
  m_buf.clear();
  return m_ok;
}

void JsonStreamWriter::maybeFlush() {
  if (m_buf.size() >= kFlushAt)
    flush();
}

void JsonStreamWriter::indent(int depth) {
  m_buf.append(size_t(depth) * kIndentStep, ' ');
}

void JsonStreamWriter::string(std::string_view s) {
  if (isPlain(s)) {
    put('"');
    put(s);
    put('"');
  } else {
    put(Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace));
  }
}

void JsonStreamWriter::string(QStringView s) {
  // The same UTF-8 the document path makes from a QString.
  const bool ascii = std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 0x80; });
  if (ascii) {
    m_scratch.resize(size_t(s.size()));
    std::transform(s.begin(), s.end(), m_scratch.begin(),
                   [](QChar c) { return char(c.unicode()); });
  } else {
    const QByteArray utf8 = s.toUtf8();
    m_scratch.assign(utf8.constData(), size_t(utf8.size()));
  }
  string(std::string_view(m_scratch));
}

void JsonStreamWriter::value(const Json &v, int depth) {
  switch (v.type()) {
  case Json::value_t::object: {
    if (v.empty()) {
      put("{}");
      return;
    }
    put("{\n");
    bool first = true;
    for (const auto &[key, item] : v.get_ref<const Json::object_t &>()) {
      if (!first)
        put(",\n");
      first = false;
      indent(depth + 1);
      string(std::string_view(key));
      put(": ");
      value(item, depth + 1);
    }
    put('\n');
    indent(depth);
    put('}');
    return;
  }
  case Json::value_t::array: {
    if (v.empty()) {
      put("[]");
      return;
    }
    put("[\n");
    bool first = true;
    for (const auto &item : v) {
      if (!first)
        put(",\n");
      first = false;
      indent(depth + 1);
      value(item, depth + 1);
      maybeFlush();
    }
    put('\n');
    indent(depth);
    put(']');
    return;
  }
  case Json::value_t::string:
    string(std::string_view(v.get_ref<const std::string &>()));
    return;
  case Json::value_t::binary:
    if (m_splice) {
      m_splice(*this, v.get_binary(), depth);
      return;
    }
    break;
  default:
    break;
  }
  put(v.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void JsonStreamWriter::stringArray(const QStringList &items, int depth, bool dropLeadingDot) {
  bool first = true;
  for (const QString &s : items) {
    const QStringView item =
        dropLeadingDot && s.startsWith(u'.') ? QStringView(s).mid(1) : QStringView(s);
    if (dropLeadingDot && item.isEmpty())
      continue;
    put(first ? "[\n" : ",\n");
    first = false;
    indent(depth + 1);
    string(item);
    maybeFlush();
  }
  if (first) {
    put("[]");
    return;
  }
  put('\n');
  indent(depth);
  put(']');
}

} // namespace lirano
