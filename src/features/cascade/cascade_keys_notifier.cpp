/*
 * Fills the cascade state from the stored cache at construction and from the backend on demand.
 * Callers enter through ensureKeys, which lets one run proceed while others wait on its latch.
 * That run waits for the cache, asks the backend, polls while the answer is empty, asks for
 * creation last, then publishes the result and stores it. These coroutines may outlive the
 * notifier, so they hold shared latches and local references, and test a QPointer before touching
 * members again.
 */
#include "features/cascade/cascade_keys_notifier.h"

#include "core/api/api_client.h"
#include "core/async/latch.h"
#include "core/logging/log.h"
#include "core/models/json_decode.h"
#include "core/storage/pref_keys.h"
#include "core/storage/secure_storage.h"
#include "core/util/device_fingerprint.h"
#include "features/common/failure_texts.h"

#include <QPointer>

namespace lirano {

namespace {

// The "countries" of an answer; empty while the backend is still provisioning.
qsizetype countryCount(const Json &answer) {
  // The throw lands in run()'s catch and ends as an error; returning 0 instead would start the
  // polling meant for an empty list.
  if (!answer.is_object())
    throw DecodeError(QStringLiteral("Некорректный ответ сервера: ключи каскада не объект"));
  const Json *countries = wire::optArray(answer, "countries");
  return countries ? qsizetype(countries->size()) : 0;
}

void log(const QString &line) {
  qCInfo(lcCascade).noquote() << line;
}

} // namespace

QString CascadeKeysNotifier::keptPreviousError() {
  return QStringLiteral("Не удалось получить конфигурацию. Старая конфигурация сохранена.");
}

CascadeKeysNotifier::CascadeKeysNotifier(CascadeDeps deps, QObject *parent)
    : StateNotifier<CascadeState>(CascadeState{}, parent), m_deps(deps),
      m_cacheLoaded(std::make_shared<Latch>()) {
  // The task is dropped, not awaited: a QCoro task starts at once and carries on by itself.
  // m_cacheLoaded must exist by now, because loadCache copies it.
  loadCache();
}

CascadeKeysNotifier::~CascadeKeysNotifier() = default;

QCoro::Task<> CascadeKeysNotifier::cacheLoaded() {
  // The local copy keeps the latch alive for a waiter when the notifier is destroyed meanwhile.
  std::shared_ptr<Latch> latch = m_cacheLoaded;
  co_await latch->wait();
}

QCoro::Task<> CascadeKeysNotifier::loadCache() {
  QPointer<CascadeKeysNotifier> self(this);
  std::shared_ptr<Latch> loaded = m_cacheLoaded;
  Clock &clock = m_deps.clock;
  try {
    // The scrambled named entry; a plain preference entry of the same name is its older form.
    const auto text = co_await m_deps.secure.readEntry(keys::cascadeKeysCache);
    if (self && text && !text->isEmpty()) {
      const auto json = parseJson(*text);
      if (!json)
        throw DecodeError(QStringLiteral("кэш не является JSON"));
      CascadeKeys cached = CascadeKeys::fromJson(*json, clock.now());
      setState(state().copyWith({.keys = std::move(cached)}));
    }
  } catch (const std::exception &e) {
    log(QStringLiteral("CascadeKeys: cache load failed: %1").arg(failureMessage(e)));
  }
  // Reached after a good load, an unusable cache or the notifier's end alike; otherwise run()
  // would wait here for good.
  loaded->open();
}

QCoro::Task<> CascadeKeysNotifier::ensureKeys(bool forceRefresh) {
  // No suspension lies between this test and setting m_run, so two callers on one thread cannot
  // both start a run.
  if (m_run) {
    std::shared_ptr<Latch> running = m_run;
    co_await running->wait();
    co_return;
  }
  QPointer<CascadeKeysNotifier> self(this);
  auto ended = std::make_shared<Latch>();
  m_run = ended;
  co_await run(forceRefresh);
  // Cleared before open(), so a waiter resumed by it already finds isRunning() false.
  if (self && m_run == ended)
    m_run.reset();
  ended->open();
}

void CascadeKeysNotifier::requestKeys(bool forceRefresh) {
  ensureKeys(forceRefresh);
}

QCoro::Task<> CascadeKeysNotifier::run(bool forceRefresh) {
  QPointer<CascadeKeysNotifier> self(this);
  ApiClient &api = m_deps.api;
  SecureStorage &secure = m_deps.secure;
  DeviceFingerprint &fingerprint = m_deps.fingerprint;
  Clock &clock = m_deps.clock;

  // Waiting first lets cached keys answer the request without a fetch, and keeps a late cache load
  // from overwriting fetched keys.
  co_await cacheLoaded();
  if (!self)
    co_return;
  if (!forceRefresh && state().keys && !state().keys->countries.isEmpty())
    co_return;

  setState(state().copyWith({.isLoading = true, .clearError = true}));
  std::optional<QString> failure;
  try {
    const DeviceInfo device = co_await fingerprint.getDeviceInfo();
    Json answer = co_await api.getCascadeKeys(device.deviceId);
    if (countryCount(answer) == 0) {
      log(QStringLiteral("CascadeKeys: list empty, polling for background provision"));
      for (int attempt = 1; attempt <= maxPolls; ++attempt) {
        co_await clock.sleep(pollInterval);
        if (!self)
          co_return;
        answer = co_await api.getCascadeKeys(device.deviceId);
        if (countryCount(answer) > 0) {
          // The interval is in milliseconds: attempt 4 gives 4 * (3000 / 1000) = 12. Time spent in
          // the requests is not counted.
          const qint64 seconds = attempt * (pollInterval.count() / 1000);
          log(QStringLiteral("CascadeKeys: ready after ~%1s").arg(seconds));
          break;
        }
      }
    }
    if (countryCount(answer) == 0) {
      log(QStringLiteral("CascadeKeys: still empty after polling, calling /cascade/create"));
      answer = co_await api.createCascadeKeys(device.deviceId, device.deviceName);
    }
    if (!self)
      co_return;
    if (countryCount(answer) == 0) {
      log(QStringLiteral("CascadeKeys: refresh ended empty, keeping previous cache"));
      setState(state().copyWith({.isLoading = false, .error = keptPreviousError()}));
      co_return;
    }
    const QDateTime now = clock.now();
    // Set before decoding, so the local time replaces any value the server sent.
    answer["fetched_at"] = toStd(now.toString(Qt::ISODateWithMs));
    CascadeKeys fetched = CascadeKeys::fromJson(answer, now);
    // Must be taken before fetched is moved into the state.
    const Json cacheForm = fetched.toJson();
    setState(state().copyWith({.keys = std::move(fetched), .isLoading = false}));
    // Not waited for; a failed write only costs the next start a fetch.
    secure.writeEntry(keys::cascadeKeysCache, dumpJson(cacheForm));
  } catch (const std::exception &e) {
    failure = failureMessage(e);
  }
  if (failure && self) {
    log(QStringLiteral("CascadeKeys: fetch failed: %1").arg(*failure));
    // No keys are passed, so copyWith keeps the earlier set next to the error.
    setState(state().copyWith({.isLoading = false, .error = *failure}));
  }
}

} // namespace lirano
