#pragma once

#include "core/util/json.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

namespace lirano {

// A backend answer (or a cached copy of one) that does not have the promised shape: a required
// key missing, a value of another type, a time stamp that does not parse.
class DecodeError : public std::runtime_error {
public:
  explicit DecodeError(const QString &message) : std::runtime_error(message.toStdString()) {}
  QString message() const { return QString::fromUtf8(what()); }
};

// Strict ISO-8601: "YYYY-MM-DD", optionally followed by "T" (or a blank) and "hh:mm[:ss[.f]]"
// and a zone ("Z", "+hh", "+hh:mm", "+hhmm"). Without a zone the time is local time. Anything
// else (other separators, out-of-range fields, trailing text) is rejected.
std::optional<QDateTime> parseIsoTimestamp(const QString &text);
// UTC with milliseconds and "Z", which parseIsoTimestamp reads back exactly.
QString formatIsoTimestamp(const QDateTime &time);

// Readers for one member of a decoded JSON object. A null member counts as absent; a member of
// another type than asked for fails with DecodeError.
namespace wire {

const Json &requireObject(const Json &value, const char *what);

qint64 reqInt(const Json &obj, const char *key);
std::optional<qint64> optInt(const Json &obj, const char *key);
double reqNumber(const Json &obj, const char *key);
QString reqString(const Json &obj, const char *key);
std::optional<QString> optString(const Json &obj, const char *key);
bool reqBool(const Json &obj, const char *key);
std::optional<bool> optBool(const Json &obj, const char *key);
QDateTime reqTime(const Json &obj, const char *key);
std::optional<QDateTime> optTime(const Json &obj, const char *key);
const Json *optObject(const Json &obj, const char *key);
const Json *optArray(const Json &obj, const char *key);

// Decodes every element of a JSON list with `decode`; the first bad element fails the whole list.
template <typename F> auto decodeList(const Json &list, F decode, const char *what) {
  if (!list.is_array())
    throw DecodeError(QStringLiteral("Некорректный ответ сервера: %1 не является списком")
                          .arg(QString::fromUtf8(what)));
  QList<decltype(decode(list.front()))> out;
  out.reserve(qsizetype(list.size()));
  for (const auto &item : list)
    out.push_back(decode(item));
  return out;
}

} // namespace wire
} // namespace lirano
