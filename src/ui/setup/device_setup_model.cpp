/*
 * Connects the device setup screen to a DeviceSetupController, with the session as a fallback for
 * skipping and logging out. Controller and session changes both lead to refresh(), which rebuilds
 * the snapshot and the separate device list model. Operations called from QML run inside tryOrLog
 * under the SETUP log name. A controller may be supplied before the component completes; otherwise
 * componentComplete makes one if the engine has the parts.
 */
#include "device_setup_model.h"

#include "core/logging/log.h"
#include "core/logging/try_or_log.h"
#include "ui/session/app_ui_context.h"
#include "ui/setup/logic/setup_texts.h"

#include <QQmlEngine>

namespace lirano {

namespace {

// Calls from QML end here, whatever goes wrong inside; the tasks they start belong to the
// controller's task scope.
FailureLog setupFailures() {
  return {&lcUi, QStringLiteral("SETUP")};
}

QList<KeyedListModel::Row> deviceRows(const QList<Device> &devices) {
  QList<KeyedListModel::Row> rows;
  for (const Device &d : devices) {
    // One malformed device costs its own row only.
    try {
      // The fields go by position: id, title, server name, icon. Missing values become empty
      // strings. The row is complete before it is appended, so an exception leaves no partial row
      // behind.
      rows << KeyedListModel::Row{
          d.deviceId().value_or(QString()),
          deviceRowTitle(d.customName().value_or(QString()), d.deviceName().value_or(QString())),
          d.serverName().value_or(QString()), setupDeviceIcon(d.deviceType().value_or(QString()))};
    } catch (const std::exception &e) {
      qCWarning(lcUi).noquote() << "SETUP: device row skipped:" << e.what();
    }
  }
  return rows;
}

} // namespace

// Gives QML a snapshot with the placeholder device name before a controller exists.
DeviceSetupModel::DeviceSetupModel(QObject *parent) : QObject(parent) {
  refresh();
}

DeviceSetupModel::~DeviceSetupModel() = default;

QVariantList DeviceSetupModel::deviceTypes() const {
  QVariantList list;
  for (const auto &choice : deviceTypeChoices())
    list.append(QVariantMap{{QStringLiteral("code"), choice.code},
                            {QStringLiteral("label"), choice.label}});
  return list;
}

// Stores the controller before connecting, since the connection needs the owned object. It does
// not start it: componentComplete does, so supply a controller before then.
void DeviceSetupModel::useController(std::unique_ptr<DeviceSetupController> controller) {
  m_controller = std::move(controller);
  connect(m_controller.get(), &NotifierBase::changed, this, &DeviceSetupModel::refresh);
  refresh();
}

void DeviceSetupModel::componentComplete() {
  auto *context = UiContext::of(qmlEngine(this));
  // Kept even when there is a controller; skip() and logout() turn to it when there is none.
  m_session = &context->session();
  connect(m_session, &SessionSource::changed, this, &DeviceSetupModel::refresh);
  if (!m_controller) {
    if (auto deps = screenDeps(this, &UiContext::setup))
      useController(std::make_unique<DeviceSetupController>(std::move(deps->controller)));
  }
  // Started only after its changed signal is connected, so changes made during the start reach the
  // screen.
  if (m_controller)
    tryOrLog(setupFailures(), "start", [this] { m_controller->start(); });
  refresh();
}

// If rebuilding throws before the snapshot is stored, the previous one stays and changed() is not
// emitted.
void DeviceSetupModel::refresh() {
  tryOrLog(setupFailures(), "refresh", [this] { rebuildSnapshot(); });
}

void DeviceSetupModel::rebuildSnapshot() {
  DeviceSetupSnapshot s;
  if (m_controller) {
    const auto &state = m_controller->state();
    s.binding = state.binding;
    s.hasError = state.errorText.has_value();
    s.errorText = state.errorText.value_or(QString());
    s.deviceName = state.deviceName;
    s.showLimitPanel = m_controller->showLimitPanel();
    // Counts all bound devices, including one whose row was skipped as malformed, so the title may
    // show more than the list.
    s.limitTitle = deviceLimitTitle(int(state.boundDevices.size()), m_controller->limit());
    // The rows go to their own model, not into the snapshot; without a controller that model is
    // left as it was.
    m_devices.reset(deviceRows(state.boundDevices));
  }
  // Covers both a missing controller and one that does not know the name yet.
  if (s.deviceName.isEmpty())
    s.deviceName = QStringLiteral("Определение...");
  m_snapshot = s;
  emit changed();
}

void DeviceSetupModel::bind(const QString &customName, const QString &deviceType) {
  // The lambda borrows both arguments by reference, so it must finish before bind() returns.
  tryOrLog(setupFailures(), "binding", [&] {
    if (m_controller)
      m_controller->bind(customName, deviceType);
  });
}

void DeviceSetupModel::unbind(const QString &deviceId) {
  tryOrLog(setupFailures(), "unbinding", [&] {
    if (m_controller)
      m_controller->unbind(deviceId);
  });
}

// The controller comes first; the session is asked only when there is no controller, so the user
// can still leave the screen. logout() follows the same order.
void DeviceSetupModel::skip() {
  tryOrLog(setupFailures(), "skipping", [this] {
    if (m_controller)
      m_controller->skipBinding();
    else if (m_session)
      m_session->skipBinding();
  });
}

void DeviceSetupModel::logout() {
  tryOrLog(setupFailures(), "logout", [this] {
    if (m_controller)
      m_controller->logout();
    else if (m_session)
      m_session->logout();
  });
}

} // namespace lirano
