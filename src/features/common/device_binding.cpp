/*
 * Reads the computer's identity, asks the backend to bind it and folds success, refusal and other
 * failures into one BindOutcome. Classifying a refused request is left to classifyBindFailure, so
 * that rule stays in one place.
 */
#include "features/common/device_binding.h"

#include "core/api/api_client.h"
#include "core/util/device_fingerprint.h"

#include <stdexcept>

namespace lirano {

QCoro::Task<BindOutcome> bindThisComputer(ApiClient &api, DeviceFingerprint &fingerprint,
                                          QString customName, QString deviceType) {
  BindOutcome outcome;
  try {
    const DeviceInfo info = co_await fingerprint.getDeviceInfo();
    // Stored before the checks and the request, so a later failure still reports the id.
    outcome.deviceId = info.deviceId;
    if (info.deviceId.isEmpty() || info.deviceName.isEmpty())
      throw std::runtime_error("не удалось определить устройство");
    // Named before the co_await: GCC 12 destroys a conditional's temporary there twice, which
    // took the typed name's shared text from under the name field.
    std::optional<QString> name;
    if (const QString trimmed = customName.trimmed(); !trimmed.isEmpty())
      name = trimmed;
    co_await api.bindDevice(info.deviceId, info.deviceName, std::move(deviceType), std::move(name));
    outcome.result = BindOutcome::Result::bound;
  } catch (const ApiFailure &f) {
    // Kept for BindOutcome::failure(), which rethrows it to find the cause.
    outcome.error = std::current_exception();
    const BindFailure failure = BindFailure::of(f);
    switch (classifyBindFailure(failure)) {
    case BindFailureHandling::treatAsBound:
      outcome.result = BindOutcome::Result::bound;
      // A bound outcome carries no error, even when it came from a 400.
      outcome.error = nullptr;
      break;
    case BindFailureHandling::limitReached:
      outcome.result = BindOutcome::Result::limitReached;
      break;
    case BindFailureHandling::showError:
      outcome.result = BindOutcome::Result::failed;
      break;
    }
  } catch (...) {
    // Also takes the missing identity thrown above and failures of reading it.
    outcome.error = std::current_exception();
    outcome.result = BindOutcome::Result::failed;
  }
  co_return outcome;
}

} // namespace lirano
