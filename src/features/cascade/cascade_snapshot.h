#pragma once

#include "features/cascade/cascade_state.h"

#include <QDateTime>
#include <QObject>
#include <QVariantList>

namespace lirano {

// The cascade store as QML sees it (CascadeKeysNotifier.snapshot). Countries are maps with
// "country", "label", "emoji" and "relayCount"; connection keys never reach QML.
struct CascadeSnapshot {
  Q_GADGET
  Q_PROPERTY(bool hasKeys MEMBER hasKeys)
  Q_PROPERTY(QVariantList countries MEMBER countries)
  Q_PROPERTY(QDateTime fetchedAt MEMBER fetchedAt)
  Q_PROPERTY(bool isLoading MEMBER isLoading)
  Q_PROPERTY(QString error MEMBER error)
  Q_PROPERTY(bool hasError MEMBER hasError)
public:
  bool hasKeys = false;
  QVariantList countries;
  QDateTime fetchedAt;
  bool isLoading = false;
  QString error;
  bool hasError = false;

  static CascadeSnapshot of(const CascadeState &state);
};

} // namespace lirano
