#pragma once

#include "http_exchange.h"

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace lirano::dev {

// Collects field errors of a JSON body and turns them into one 422 answer.
class FieldErrors {
public:
  void add(const QString &field, const QString &msg) { m_items.append({field, msg}); }
  bool empty() const { return m_items.isEmpty(); }
  HttpAnswer answer(const QString &where = QStringLiteral("body")) const;

  // Required (or optional) text member; a wrong type is an error either way.
  std::optional<QString> text(const QJsonObject &body, const QString &field, bool required = true);

private:
  QList<QPair<QString, QString>> m_items;
};

} // namespace lirano::dev
