#pragma once

#include "ui/settings/logic/settings_screen_deps.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace lirano {

// The per-process screen's state for QML. `predefined` holds maps {key, label, selected} of the
// table entries matching the search; `running` maps {name, selected} of the running processes
// matching it.
struct ProcessTunnelSnapshot {
  Q_GADGET
  Q_PROPERTY(int mode MEMBER mode)
  Q_PROPERTY(bool editing MEMBER editing)
  Q_PROPERTY(QString disabledText MEMBER disabledText)
  Q_PROPERTY(QString caption MEMBER caption)
  Q_PROPERTY(QStringList apps MEMBER apps)
  Q_PROPERTY(QString emptyText MEMBER emptyText)
  Q_PROPERTY(bool searching MEMBER searching)
  Q_PROPERTY(QVariantList predefined MEMBER predefined)
  Q_PROPERTY(QVariantList running MEMBER running)
  Q_PROPERTY(bool runningAvailable MEMBER runningAvailable)
  Q_PROPERTY(bool runningLoading MEMBER runningLoading)
  Q_PROPERTY(QString runningEmptyText MEMBER runningEmptyText)
public:
  int mode = 0;
  bool editing = false; // exclude or include: the editor is shown
  QString disabledText;
  QString caption;
  QStringList apps;
  QString emptyText; // "Нет процессов" when the list is empty
  bool searching = false;
  QVariantList predefined;
  QVariantList running;
  bool runningAvailable = false;
  bool runningLoading = false;
  QString runningEmptyText;
};

// One per-process screen: mode, manual input, search over the predefined table and the running
// processes, removal; every change is saved at once through the settings controller.
class ProcessTunnelModel : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(lirano::ProcessTunnelSnapshot state READ state NOTIFY changed)
public:
  explicit ProcessTunnelModel(QObject *parent = nullptr);

  ProcessTunnelSnapshot state() const { return m_snapshot; }

  Q_INVOKABLE void setMode(int mode);
  // The search field changed.
  Q_INVOKABLE void setSearch(const QString &typed);
  // A typed name; true when the field is to be cleared.
  Q_INVOKABLE bool addManual(const QString &typed);
  // A predefined or running chip: appended unless already listed.
  Q_INVOKABLE void choose(const QString &name);
  Q_INVOKABLE void remove(const QString &name);
  // Reads the running processes again (done when the screen opens).
  Q_INVOKABLE void refreshRunning();
  // "Применить": the reminder to show as the screen closes.
  Q_INVOKABLE QString appliedMessage() const;
  static constexpr int appliedMessageMs = 3000;

  // Uses these parts instead of the engine's (tests).
  void use(SettingsScreenDeps deps);

  void classBegin() override {}
  void componentComplete() override;

signals:
  void changed();

private:
  void refresh();
  QStringList apps() const;

  std::optional<SettingsScreenDeps> m_deps;
  ProcessTunnelSnapshot m_snapshot;
  QString m_query;
  QStringList m_running;
  bool m_runningLoading = false;
  int m_runningRead = 0; // the newest read; an older one that ends later is dropped
};

} // namespace lirano
