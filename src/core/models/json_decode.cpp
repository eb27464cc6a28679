/*
 * Turns JSON members and ISO time text into Qt values and rejects what does not fit. A required
 * member is looked up through required(), which throws when it is absent or null; an optional one
 * through member(), which gives a null pointer instead. Where a type has both forms, they share
 * one converter, so the type rules and messages stay the same. Times are first read as strings,
 * then parsed, and an empty parse result becomes a DecodeError.
 */
#include "core/models/json_decode.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <limits>

namespace lirano {

std::optional<QDateTime> parseIsoTimestamp(const QString &text) {
  // Groups 1 to 3 hold the date, 4 to 7 the time and its fraction, 8 the zone. The zone sits
  // inside the optional time part, so a date alone cannot carry one.
  static const QRegularExpression re(QStringLiteral(
      R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,9}))?)?(Z|z|[+-]\d{2}(?::?\d{2})?)?)?$)"));
  const auto m = re.match(text);
  if (!m.hasMatch())
    return std::nullopt;
  const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
  // The pattern checks digits only: "2025-02-30" matches it and is turned away here.
  if (!date.isValid())
    return std::nullopt;
  int hour = 0, minute = 0, second = 0, msec = 0;
  // A date without a time means midnight, local time.
  if (m.hasCaptured(4)) {
    hour = m.captured(4).toInt();
    minute = m.captured(5).toInt();
    second = m.hasCaptured(6) ? m.captured(6).toInt() : 0;
    // Cut or padded to three digits, not rounded: ".5" gives 500 and ".1239" gives 123.
    if (m.hasCaptured(7))
      msec = m.captured(7).left(3).leftJustified(3, QLatin1Char('0')).toInt();
  }
  // A leap second written as ":60" is rejected too.
  if (hour > 23 || minute > 59 || second > 59)
    return std::nullopt;
  const QTime time(hour, minute, second, msec);
  const QString zone = m.captured(8);
  if (zone.isEmpty())
    return QDateTime(date, time); // no zone: local time
  if (zone == QLatin1String("Z") || zone == QLatin1String("z"))
    return QDateTime(date, time, QTimeZone::utc());
  // "+05:30" becomes digits "0530", hence 5 and 30 and an offset of 19800 seconds; "-03" has no
  // minutes and gives -10800.
  const int sign = zone.front() == QLatin1Char('-') ? -1 : 1;
  QString digits = zone.mid(1);
  digits.remove(QLatin1Char(':'));
  const int zh = digits.left(2).toInt();
  const int zm = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
  if (zh > 23 || zm > 59)
    return std::nullopt;
  return QDateTime(date, time, QTimeZone(sign * (zh * 3600 + zm * 60)));
}

QString formatIsoTimestamp(const QDateTime &time) {
  return time.toUTC().toString(Qt::ISODateWithMs);
}

namespace wire {
namespace {

[[noreturn]] void fail(const char *key, const char *problem) {
  throw DecodeError(QStringLiteral("Некорректный ответ сервера: поле \"%1\" %2")
                        .arg(QString::fromUtf8(key), QString::fromUtf8(problem)));
}

const Json *member(const Json &obj, const char *key) {
  // The returned pointer refers into obj, so it holds only while obj lives unchanged.
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null())
    return nullptr;
  return &*it;
}

const Json &required(const Json &obj, const char *key) {
  const Json *v = member(obj, key);
  if (!v)
    fail(key, "отсутствует");
  return *v;
}

qint64 asInt(const Json &v, const char *key) {
  // Unsigned values are checked first because is_number_integer() is true for them as well, and a
  // plain read of 9223372036854775808 as qint64 would not keep its value.
  if (v.is_number_unsigned()) {
    if (v.get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
      fail(key, "вне допустимого диапазона");
    return qint64(v.get<quint64>());
  }
  // A number with a fraction part fails even when it is whole, such as 5.0.
  if (!v.is_number_integer())
    fail(key, "должно быть целым числом");
  return v.get<qint64>();
}

QString asString(const Json &v, const char *key) {
  if (!v.is_string())
    fail(key, "должно быть строкой");
  return QString::fromStdString(v.get<std::string>());
}

bool asBool(const Json &v, const char *key) {
  if (!v.is_boolean())
    fail(key, "должно быть логическим значением");
  return v.get<bool>();
}

QDateTime asTime(const Json &v, const char *key) {
  auto t = parseIsoTimestamp(asString(v, key));
  if (!t)
    fail(key, "содержит неверную дату");
  return *t;
}

} // namespace

const Json &requireObject(const Json &value, const char *what) {
  if (!value.is_object())
    throw DecodeError(QStringLiteral("Некорректный ответ сервера: %1 не является объектом")
                          .arg(QString::fromUtf8(what)));
  return value;
}

qint64 reqInt(const Json &obj, const char *key) {
  return asInt(required(obj, key), key);
}
std::optional<qint64> optInt(const Json &obj, const char *key) {
  const Json *v = member(obj, key);
  return v ? std::optional(asInt(*v, key)) : std::nullopt;
}

double reqNumber(const Json &obj, const char *key) {
  const Json &v = required(obj, key);
  // Integers pass as well as fractions, and both come back as double.
  if (!v.is_number())
    fail(key, "должно быть числом");
  return v.get<double>();
}

QString reqString(const Json &obj, const char *key) {
  return asString(required(obj, key), key);
}
std::optional<QString> optString(const Json &obj, const char *key) {
  const Json *v = member(obj, key);
  return v ? std::optional(asString(*v, key)) : std::nullopt;
}

bool reqBool(const Json &obj, const char *key) {
  return asBool(required(obj, key), key);
}
std::optional<bool> optBool(const Json &obj, const char *key) {
  const Json *v = member(obj, key);
  return v ? std::optional(asBool(*v, key)) : std::nullopt;
}

QDateTime reqTime(const Json &obj, const char *key) {
  return asTime(required(obj, key), key);
}
std::optional<QDateTime> optTime(const Json &obj, const char *key) {
  const Json *v = member(obj, key);
  return v ? std::optional(asTime(*v, key)) : std::nullopt;
}

const Json *optObject(const Json &obj, const char *key) {
  const Json *v = member(obj, key);
  // Absent or null gives a null pointer, which callers must check before use; only a present value
  // of another type throws.
  if (v && !v->is_object())
    fail(key, "должно быть объектом");
  return v;
}

const Json *optArray(const Json &obj, const char *key) {
  const Json *v = member(obj, key);
  if (v && !v->is_array())
    fail(key, "должно быть списком");
  return v;
}

} // namespace wire
} // namespace lirano
