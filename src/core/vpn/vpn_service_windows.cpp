#include "core/vpn/vpn_service_windows.h"

#include "core/async/wait_gate.h"
#include "core/logging/log.h"
#include "core/platform/service_host.h"
#include "core/storage/preference_store.h"
#include "core/vpn/singbox_output.h"
#include "core/vpn/vless_parser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QScopeGuard>

namespace lirano {

// One launch of sing-box: its interface, its start confirmation and what became of it.
struct VpnServiceWindows::Launch {
  quint64 id = 0;
  QString interfaceName;
  QString link; // what it runs; never logged
  WaitGate confirmation;
  Clock::Busy awaitingOutput; // real I/O: the child has not yet said "started" nor ended
  bool exited = false;
  int exitCode = -1;
  bool watching = false; // the exit watcher is attached
};

namespace {

// sing-box's own line once every service is up; its earlier "pre-started" line comes before the
// control address and the interface are opened and proves nothing.
const QString kStartedMarker = QStringLiteral("sing-box started");

QString boolText(bool v) {
  return v ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

VpnServiceWindows::VpnServiceWindows(Clock &clock, SystemCommands &system, PreferenceStore &store,
                                     Paths paths, BuildSettings settings, QObject *parent)
    : VpnServiceWindows(clock, system, std::move(paths), std::move(settings), parent) {
  m_store = &store;
}

VpnServiceWindows::VpnServiceWindows(Clock &clock, SystemCommands &system, Paths paths,
                                     BuildSettings settings, QObject *parent)
    : VpnEngine(parent), m_clock(clock), m_system(system), m_paths(std::move(paths)),
      m_settings(std::move(settings)),
      m_healthLog(m_paths.diagnosticLogDir.isEmpty() ? QString() : m_paths.healthLogFile(),
                  FileLog::Stamp::MilliOptUs, clock),
      m_counter(int(clock.epochMs() % 10000)) {}

VpnServiceWindows::~VpnServiceWindows() {
  if (m_healthTimer)
    m_healthTimer->stop();
  // A child still held is ended by its own destructor.
}

QString VpnServiceWindows::configFilePath() const {
  return QDir(m_paths.appDataDir).filePath(QStringLiteral("sing-box-config.json"));
}

std::optional<QString> VpnServiceWindows::runningLink() const {
  if (!m_isRunning || !m_launch)
    return std::nullopt;
  return m_launch->link;
}

std::optional<qint64> VpnServiceWindows::pid() const {
  if (!m_process)
    return std::nullopt;
  return m_process->pid();
}

void VpnServiceWindows::_hlog(const QString &message) const {
  if (!m_healthLog.filePath().isEmpty())
    m_healthLog.write(message);
  emit const_cast<VpnServiceWindows *>(this)->healthLine(message);
}

// ---- configuration ----

std::optional<CachedDomainList> VpnServiceWindows::_getCachedDomainList(const QString &key) const {
  if (!m_store)
    return std::nullopt;
  return SingBoxConfigBuilder::readCachedList(*m_store, key);
}

std::optional<Json> VpnServiceWindows::_generateConfig(const QString &link,
                                                       const QString &interfaceName) const {
  if (m_lists)
    return SingBoxConfigBuilder::build(
        link, interfaceName, m_routingOptions,
        m_routingOptions.bypassRussianDomains ? m_lists->bypassRu : std::nullopt,
        m_routingOptions.adBlocking ? m_lists->adblock : std::nullopt, m_settings);
  if (!m_store)
    return SingBoxConfigBuilder::build(link, interfaceName, m_routingOptions, std::nullopt,
                                       std::nullopt, m_settings);
  return SingBoxConfigBuilder::buildFromStore(link, interfaceName, m_routingOptions, *m_store,
                                              m_settings);
}

SingBoxConfigBuilder::FileResult
VpnServiceWindows::writeConfig(const QString &link, const QString &interfaceName) const {
  QDir().mkpath(m_paths.appDataDir);
  // Streamed straight to the file (the user's lists can hold 100,000 names), owner-only, beside
  // the old file and renamed over it: a crash never leaves half a configuration.
  const QString path = configFilePath();
  if (m_lists)
    return SingBoxConfigBuilder::writeFile(
        path, link, interfaceName, m_routingOptions,
        m_routingOptions.bypassRussianDomains ? m_lists->bypassRu : std::nullopt,
        m_routingOptions.adBlocking ? m_lists->adblock : std::nullopt, m_settings);
  if (!m_store)
    return SingBoxConfigBuilder::writeFile(path, link, interfaceName, m_routingOptions,
                                           std::nullopt, std::nullopt, m_settings);
  return SingBoxConfigBuilder::writeFileFromStore(path, link, interfaceName, m_routingOptions,
                                                  *m_store, m_settings);
}

// ---- executable and interfaces ----

QCoro::Task<std::optional<QString>> VpnServiceWindows::_findSingBoxPath() {
  // The engine runs with the tunnel's rights (elevated on Windows), so it is taken only from the
  // program's own folder, which only its installer writes, or from the system's search. The
  // per-user data folder and paths relative to the current directory are not looked at: any
  // program of the user could plant an executable there.
  if (!m_paths.executableDir.isEmpty()) {
    const QFileInfo own(QDir(m_paths.executableDir).filePath(m_system.singBoxExecutable()));
    if (own.isAbsolute() && own.isFile())
      co_return QDir::toNativeSeparators(own.absoluteFilePath());
  }
  const auto found = co_await m_system.searchSingBox();
  co_return found;
}

void VpnServiceWindows::_cleanupOldTun(const QString &name) {
  // Not cancelled by stop(): the old interface goes away whatever happens next.
  m_clock.singleShot(kOldTunCleanupDelay, this, [this, name] { disableOldTun(name); });
}

QCoro::Task<> VpnServiceWindows::disableOldTun(QString name) {
  QPointer<VpnServiceWindows> self(this);
  const ProcessResult r = co_await m_system.disableInterface(name);
  if (self && r.started)
    _hlog(QStringLiteral("CLEANUP: disabled old TUN %1").arg(name));
}

QCoro::Task<> VpnServiceWindows::_cleanupTunImmediately(QString name) {
  QPointer<VpnServiceWindows> self(this);
  SystemCommands &system = m_system;
  const ProcessResult r = co_await system.disableInterface(name);
  if (self) {
    if (r.started)
      _hlog(QStringLiteral("CLEANUP-IMMEDIATE: disabled TUN %1").arg(name));
    else
      _hlog(QStringLiteral("CLEANUP-IMMEDIATE: failed %1: %2").arg(name, r.error));
  }
  co_await system.flushDestinationCache();
}

QCoro::Task<> VpnServiceWindows::resolveTarget(QString link) {
  const auto parsed = VlessParser::parse(link);
  if (!parsed)
    co_return;
  QPointer<VpnServiceWindows> self(this);
  const QString host = parsed->server;
  WaitGate resolved;
  QHostInfo info;
  {
    auto busy = m_clock.busy();
    QHostInfo::lookupHost(host, &resolved, [&](const QHostInfo &answer) {
      info = answer;
      resolved.open(true);
    });
    co_await resolved.wait();
  }
  if (!self)
    co_return;
  const auto addresses = info.addresses();
  m_targetAddress = addresses.isEmpty() ? host : addresses.first().toString();
  m_targetPort = parsed->port;
  qCInfo(lcVpn).noquote() << QStringLiteral("WIN-HEALTH: VPN target resolved: %1 → %2:%3")
                                 .arg(host, *m_targetAddress)
                                 .arg(m_targetPort);
}

// ---- start and stop ----

QCoro::Task<> VpnServiceWindows::start(QString link) {
  QPointer<VpnServiceWindows> self(this);
  if (m_isRunning) {
    _hlog(QStringLiteral("START: already running, skipping"));
    co_return;
  }
  _hlog(QStringLiteral("START: begin"));
  // A stop, or a newer start, while this one has not launched sing-box yet ends it here: a
  // stop finds no process to end, so the launch must not happen after it. Taken before
  // "starting" goes out: a listener may stop (a sign-out) inside that very event.
  const StartTicket ticket{m_stopSerial, ++m_startSerial};
  ++m_pendingStarts;
  auto pendingDone = qScopeGuard([this, self] {
    if (self)
      --m_pendingStarts;
  });
  emit statusEvent(QStringLiteral("starting"));
  if (!self)
    co_return;

  const QString oldName = interfaceName(m_counter);
  ++m_counter;
  const QString newName = interfaceName(m_counter);
  const std::optional<QString> path = co_await prepareLaunch(link, oldName, newName, ticket);
  if (!self || !path)
    co_return;
  const std::shared_ptr<Launch> launch = launchEngine(*path, newName, link);
  if (!launch)
    co_return;
  co_await confirmLaunch(launch);
}

bool VpnServiceWindows::overtaken(const StartTicket &ticket) {
  if (m_stopSerial == ticket.stopsBefore && m_startSerial == ticket.serial)
    return false;
  _hlog(QStringLiteral("START: cancelled before launch"));
  return true;
}

QCoro::Task<std::optional<QString>> VpnServiceWindows::prepareLaunch(QString link, QString oldName,
                                                                     QString newName,
                                                                     StartTicket ticket) {
  QPointer<VpnServiceWindows> self(this);
  _hlog(QStringLiteral("START: killing leftovers, new TUN=%1").arg(newName));
  co_await m_system.killAllSingBox();
  if (!self)
    co_return std::nullopt;
  _cleanupOldTun(oldName);
  if (overtaken(ticket))
    co_return std::nullopt;

  co_await resolveTarget(link);
  if (!self || overtaken(ticket))
    co_return std::nullopt;

  const auto written = writeConfig(link, newName);
  if (!written.linkParsed) {
    emit statusEvent(QStringLiteral("error:Failed to parse VLESS URI"));
    co_return std::nullopt;
  }
  if (!written.error.isEmpty()) {
    const QString writeError =
        QStringLiteral("Failed to write sing-box configuration: %1").arg(written.error);
    _hlog(QStringLiteral("START: ") + writeError);
    emit statusEvent(QStringLiteral("error:") + writeError);
    co_return std::nullopt;
  }

  auto path = co_await _findSingBoxPath();
  if (!self || overtaken(ticket))
    co_return std::nullopt;
  if (!path) {
    _hlog(QStringLiteral("START: sing-box.exe not found!"));
    emit statusEvent(QStringLiteral("error:sing-box.exe not found"));
  }
  co_return path;
}

std::shared_ptr<VpnServiceWindows::Launch>
VpnServiceWindows::launchEngine(const QString &path, const QString &newName, const QString &link) {
  _hlog(QStringLiteral("START: launching sing-box from %1").arg(path));
  // The cache file sing-box keeps goes to its working directory: the data folder, not
  // wherever the client happens to run.
  const SpawnSpec spec{
      path,
      {QStringLiteral("run"), QStringLiteral("-c"), QDir::toNativeSeparators(configFilePath())},
      m_paths.appDataDir};
  QString spawnError;
  auto child = m_system.runner().spawn(spec, &spawnError);
  if (!child) {
    // Nothing runs, so the supervisor stays idle and the next start is not refused.
    if (spawnError.isEmpty())
      spawnError = QStringLiteral("sing-box could not be started");
    _hlog(QStringLiteral("START: launch failed: %1").arg(spawnError));
    emit statusEvent(QStringLiteral("error:") + spawnError);
    return nullptr;
  }
  if (m_process)
    forgetProcess(); // the ended process of an abnormal exit

  auto launch = std::make_shared<Launch>();
  launch->id = ++m_launchSerial;
  launch->interfaceName = newName;
  launch->link = link;
  launch->awaitingOutput = m_clock.busy();
  m_process = std::move(child);
  // The engine never outlives whoever supervises it (the service).
  endWithThisProcess(m_process->pid());
  m_launch = launch;
  m_isRunning = true;
  m_startMonoMs = m_clock.monotonicMs();
  _hlog(QStringLiteral("START: process started, pid=%1").arg(m_process->pid()));
  watchOutput(launch);
  return launch;
}

void VpnServiceWindows::watchOutput(const std::shared_ptr<Launch> &launch) {
  ChildProcess *proc = m_process.get();
  const auto onChunk = [launch](const QString &chunk) {
    if (chunk.contains(kStartedMarker)) {
      launch->awaitingOutput.release();
      launch->confirmation.open(true);
    }
  };
  // Only lifecycle, warning and error lines are kept: connection lines name the sites visited.
  connect(proc, &ChildProcess::stdoutChunk, this, [onChunk](const QString &chunk) {
    if (const QString kept = singbox_output::healthLogText(chunk); !kept.isEmpty())
      qCInfo(lcVpn).noquote() << QStringLiteral("sing-box stdout: ") + kept;
    onChunk(chunk);
  });
  connect(proc, &ChildProcess::stderrChunk, this, [this, onChunk](const QString &chunk) {
    if (const QString kept = singbox_output::healthLogText(chunk); !kept.isEmpty())
      _hlog(QStringLiteral("sing-box err: ") + kept);
    onChunk(chunk);
  });
  connect(proc, &ChildProcess::finished, this, [this, launch](int exitCode, bool) {
    launch->exited = true;
    launch->exitCode = exitCode;
    launch->awaitingOutput.release();
    launch->confirmation.open(false); // no need to wait out the confirmation limit
    if (launch->watching)
      onProcessExit(launch);
  });
}

QCoro::Task<> VpnServiceWindows::confirmLaunch(std::shared_ptr<Launch> launch) {
  QPointer<VpnServiceWindows> self(this);
  const bool confirmed = co_await launch->confirmation.wait(m_clock, kStartConfirmLimit);
  launch->awaitingOutput.release();
  if (!self)
    co_return;
  if (m_launch != launch || !m_isRunning) {
    // Stopped while waiting (the stop may still be finishing: its request ended the process,
    // which also ends this wait): announcing "started" now would contradict "stopped".
    _hlog(QStringLiteral("START: stopped before confirmation"));
    co_return;
  }
  if (!confirmed && launch->exited) {
    // It ended before saying it started (a configuration it refused, an interface it could not
    // make): a failed start, not a tunnel that died, so no "started" and no fallback round.
    _hlog(QStringLiteral("START: sing-box exited before starting, code=%1").arg(launch->exitCode));
    m_isRunning = false;
    m_startMonoMs.reset();
    forgetProcess();
    co_await _cleanupTunImmediately(launch->interfaceName);
    if (!self)
      co_return;
    emit statusEvent(QStringLiteral("error:sing-box exited with code %1").arg(launch->exitCode));
    co_return;
  }
  _hlog(confirmed ? QStringLiteral("START: sing-box confirmed started via output")
                  : QStringLiteral("START: timeout waiting for started confirmation, proceeding "
                                   "anyway"));
  emit statusEvent(QStringLiteral("started"));

  launch->watching = true;
  if (launch->exited)
    onProcessExit(launch);

  // Not cancelled by stop(): a monitor started for a stopped tunnel only idles.
  m_clock.singleShot(kHealthStartDelay, this, [this] { _startHealthChecker(); });
}

void VpnServiceWindows::onProcessExit(std::shared_ptr<Launch> launch) {
  exitWatcher(launch->exitCode, launch->id, launch->interfaceName);
}

void VpnServiceWindows::forgetProcess() {
  m_launch.reset();
  if (!m_process)
    return;
  // Deleted from the event loop: this may run inside one of the child's own signals.
  ChildProcess *proc = m_process.release();
  proc->setParent(this);
  proc->deleteLater();
}

QCoro::Task<> VpnServiceWindows::stop() {
  QPointer<VpnServiceWindows> self(this);
  ++m_stopSerial; // a start that has not launched yet gives up
  _hlog(QStringLiteral("STOP: begin, isRunning=%1, pid=%2")
            .arg(boolText(m_isRunning),
                 m_process ? QString::number(m_process->pid()) : QStringLiteral("null")));
  _stopHealthChecker();

  if (m_process) {
    const auto launch = m_launch;
    ChildProcess *proc = m_process.get();
    const qint64 pid = proc->pid();
    // Before the request to end: the exit watcher reads this as a normal shutdown.
    emit statusEvent(QStringLiteral("stopping"));
    m_isRunning = false;

    bool exited = launch->exited || !proc->isRunning();
    bool asked = true;
    if (!exited) {
      WaitGate gone;
      connect(proc, &ChildProcess::finished, &gone, [&gone] { gone.open(true); });
      asked = proc->requestStop();
      if (asked) {
        auto busy = m_clock.busy();
        exited = co_await gone.wait(m_clock, kStopGrace);
        if (!self)
          co_return;
      }
    }
    if (exited) {
      _hlog(QStringLiteral("STOP: graceful exit"));
    } else {
      // Nothing to wait for when the request to end could not be sent.
      _hlog(asked ? QStringLiteral("STOP: graceful timeout, force-killing")
                  : QStringLiteral("STOP: the request to end could not be sent, force-killing"));
      co_await m_system.forceKill(pid);
      if (!self)
        co_return;
    }
    _hlog(QStringLiteral("STOP: done"));
    // A start still waiting for the child's word gives up now: the end of a killed child may
    // never be seen (it is let go below), and the wait holds virtual time in the meantime.
    launch->awaitingOutput.release();
    launch->confirmation.open(false);
    if (m_launch == launch)
      forgetProcess();
    m_startMonoMs.reset();
    emit statusEvent(QStringLiteral("stopped"));
  }

  // No engine runs now: the configuration (it holds the key's uuid) has no reason to stay.
  if (!m_process)
    QFile::remove(configFilePath());
  co_await _cleanupTunImmediately(currentInterfaceName());
}

} // namespace lirano
