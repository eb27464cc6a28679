#pragma once

#include "features/devices/device_setup_controller.h"
#include "ui/components/keyed_list_model.h"
#include "ui/session/logic/session_source.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace lirano {

// The set-up screen's state for QML.
struct DeviceSetupSnapshot {
  Q_GADGET
  Q_PROPERTY(bool binding MEMBER binding)
  Q_PROPERTY(bool hasError MEMBER hasError)
  Q_PROPERTY(QString errorText MEMBER errorText)
  Q_PROPERTY(QString deviceName MEMBER deviceName)
  Q_PROPERTY(bool showLimitPanel MEMBER showLimitPanel)
  Q_PROPERTY(QString limitTitle MEMBER limitTitle)
public:
  bool binding = false;
  bool hasError = false;
  QString errorText;
  QString deviceName; // "Определение..." while it is being read
  bool showLimitPanel = false;
  QString limitTitle;
};

// One set-up screen: starts its two loads when created, binds, unbinds, skips, logs out.
class DeviceSetupModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(lirano::DeviceSetupSnapshot state READ state NOTIFY changed)
  Q_PROPERTY(QAbstractListModel *devices READ devices CONSTANT)
  Q_PROPERTY(QVariantList deviceTypes READ deviceTypes CONSTANT)
public:
  explicit DeviceSetupModel(QObject *parent = nullptr);
  ~DeviceSetupModel() override;

  DeviceSetupSnapshot state() const { return m_snapshot; }
  QAbstractListModel *devices() { return &m_devices; }
  // [{code, label}] in the order the type chooser offers them.
  QVariantList deviceTypes() const;

  Q_INVOKABLE void bind(const QString &customName, const QString &deviceType);
  Q_INVOKABLE void unbind(const QString &deviceId);
  Q_INVOKABLE void skip();
  Q_INVOKABLE void logout();

  // Uses these parts instead of the engine's (UI tests).
  void useController(std::unique_ptr<DeviceSetupController> controller);
  DeviceSetupController *controller() const { return m_controller.get(); }

  void classBegin() override {}
  void componentComplete() override;

signals:
  void changed();

private:
  // Never throws: it runs from signals and from calls made by QML.
  void refresh();
  void rebuildSnapshot();

  std::unique_ptr<DeviceSetupController> m_controller;
  QPointer<SessionSource> m_session;
  // The account's bound devices as rows of the limit panel, by device id.
  KeyedListModel m_devices{{"deviceId", "title", "subtitle", "iconName"}};
  DeviceSetupSnapshot m_snapshot;
};

} // namespace lirano
