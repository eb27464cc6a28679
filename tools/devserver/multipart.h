#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace lirano::dev {

struct MultipartPart {
  QString name;
  QString fileName; // empty for plain fields
  QByteArray contentType;
  QByteArray data;
};

// Parses a multipart/form-data body; nullopt when the content type or the body is malformed.
std::optional<QList<MultipartPart>> parseMultipart(const QByteArray &contentType,
                                                   const QByteArray &body);

} // namespace lirano::dev
