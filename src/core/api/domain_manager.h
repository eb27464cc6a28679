#pragma once

#include "core/api/http_transport.h"
#include "core/async/clock.h"
#include "core/storage/preference_store.h"
#include "core/util/build_settings.h"
#include "core/util/test_probe.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

namespace lirano {

// Chooses the backend endpoint the program talks to: remembers the choice across runs
// ("working_api_domain"), re-checks a remembered primary in the background, probes the primary
// every 300 seconds while a fallback chosen at start-up is in use, and finds another endpoint
// after a connection failure. One instance serves the whole process (the registry owns it);
// every ApiClient reads its effective endpoint on each request.
class DomainManager : public QObject {
  Q_OBJECT
public:
  static constexpr std::chrono::seconds kPrimaryCheckPeriod{300};
  static constexpr std::chrono::seconds kProbeTimeout{3};

  // `network` is shared when given; otherwise the manager makes its own.
  DomainManager(PreferenceStore &store, Clock &clock, QString primary, QString fallback,
                QNetworkAccessManager *network = nullptr, QObject *parent = nullptr);
  DomainManager(PreferenceStore &store, Clock &clock, const BuildSettings &settings,
                QNetworkAccessManager *network = nullptr, QObject *parent = nullptr);
  ~DomainManager() override;

  // Start-up choice; always yields an endpoint (the primary when nothing answered).
  QCoro::Task<QString> init();
  // Another working endpoint after a connection failure; absent when none differs from the
  // current one.
  QCoro::Task<std::optional<QString>> switchToNext();
  // Back to the primary if it answers; true when the primary is (now) current.
  QCoro::Task<bool> restorePrimary() { return _tryRestorePrimary(); }

  QString effectiveEndpoint() const;
  std::optional<QString> currentEndpoint() const { return m_current; }
  QString primary() const { return m_builtIn.value(0); }
  QStringList builtInEndpoints() const { return m_builtIn; }
  // Built-in list followed by "api_domain_list", duplicates removed (first occurrence kept).
  QStringList candidateList() const;
  bool isPrimaryCheckActive() const;
  bool isVerifying() const { return m_verifying > 0; }
  bool isClosing() const { return m_closing; }

signals:
  void endpointChanged(const QString &endpoint);
  void verificationFinished();

private:
  friend struct TestProbe<DomainManager>;

  QCoro::Task<bool> _tryRestorePrimary();
  // Liveness probe: GET "{endpoint}/health" answered with status 200.
  QCoro::Task<bool> _ping(QString endpoint);
  // First live entry, probing one after another.
  QCoro::Task<std::optional<QString>> _findWorking(QStringList list);
  // Re-checks the current endpoint and moves to another live one if it is dead.
  QCoro::Task<> _verifyInBackground();
  // (Re)arms the 300-second primary check while the current endpoint is not the primary.
  void _startPrimaryCheck();
  void setCurrent(const QString &endpoint, bool remember);
  void stopPrimaryCheck();

  PreferenceStore &m_store;
  Clock &m_clock;
  QStringList m_builtIn;
  std::unique_ptr<QNetworkAccessManager> m_ownNetwork;
  HttpTransport m_transport;
  std::optional<QString> m_current;
  std::unique_ptr<ClockTimer> m_primaryCheck;
  int m_verifying = 0;
  bool m_closing = false;
};

} // namespace lirano
