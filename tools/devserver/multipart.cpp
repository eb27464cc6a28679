/*
 * Splits a multipart/form-data body into parts held in memory. The boundary is taken from the
 * content type first, then a cursor moves from delimiter to delimiter, cutting out a header block
 * and a data block at each stop. The result is all or nothing: a body that breaks off before its
 * closing delimiter yields nullopt, even if earlier parts were complete.
 */
#include "multipart.h"

#include <QRegularExpression>

namespace lirano::dev {

namespace {

// Lowercased copies serve for matching alone, so the returned boundary keeps its case. An empty
// result means there is no usable boundary.
QByteArray boundaryOf(const QByteArray &contentType) {
  if (!contentType.trimmed().toLower().startsWith("multipart/form-data"))
    return {};
  for (QByteArray param : contentType.split(';')) {
    param = param.trimmed();
    if (param.toLower().startsWith("boundary=")) {
      QByteArray b = param.mid(9);
      if (b.size() >= 2 && b.startsWith('"') && b.endsWith('"'))
        b = b.mid(1, b.size() - 2);
      return b;
    }
  }
  return {};
}

// name="x"; filename="y" from a Content-Disposition value.
QString dispositionParam(const QByteArray &value, const char *key) {
  // Anchoring the key to the start or a semicolon keeps "name" from matching inside "filename".
  const QRegularExpression re(QStringLiteral("(?:^|;)\\s*%1=\"([^\"]*)\"").arg(QLatin1String(key)));
  const auto m = re.match(QString::fromUtf8(value));
  return m.hasMatch() ? m.captured(1) : QString();
}

} // namespace

std::optional<QList<MultipartPart>> parseMultipart(const QByteArray &contentType,
                                                   const QByteArray &body) {
  const QByteArray boundary = boundaryOf(contentType);
  if (boundary.isEmpty())
    return std::nullopt;
  const QByteArray delimiter = "--" + boundary;
  QList<MultipartPart> parts;
  qsizetype pos = body.indexOf(delimiter);
  if (pos < 0)
    return std::nullopt;
  while (true) {
    // Each pass starts with pos on a delimiter.
    pos += delimiter.size();
    if (body.mid(pos, 2) == "--")
      return parts; // closing delimiter
    if (body.mid(pos, 2) != "\r\n")
      return std::nullopt;
    pos += 2;
    const qsizetype headersEnd = body.indexOf("\r\n\r\n", pos);
    if (headersEnd < 0)
      return std::nullopt;
    const qsizetype next = body.indexOf("\r\n" + delimiter, headersEnd + 4);
    if (next < 0)
      return std::nullopt;
    MultipartPart part;
    // Splitting at '\n' leaves a '\r' on the line, which trimmed() removes.
    for (const QByteArray &line : body.mid(pos, headersEnd - pos).split('\n')) {
      const qsizetype colon = line.indexOf(':');
      if (colon < 0)
        continue;
      const QByteArray key = line.left(colon).trimmed().toLower();
      const QByteArray value = line.mid(colon + 1).trimmed();
      if (key == "content-disposition") {
        part.name = dispositionParam(value, "name");
        part.fileName = dispositionParam(value, "filename");
      } else if (key == "content-type") {
        part.contentType = value;
      }
    }
    part.data = body.mid(headersEnd + 4, next - headersEnd - 4);
    parts.append(part);
    // next points at the CRLF before the delimiter, which is not part of the data; skipping its
    // two bytes restores the loop's starting condition.
    pos = next + 2;
  }
}

} // namespace lirano::dev
