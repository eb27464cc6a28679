#pragma once

#include "features/common/failure_texts.h"

#include <QCoroTask>
#include <QString>

#include <exception>

namespace lirano {

class ApiClient;
class DeviceFingerprint;

// How binding this computer ended.
struct BindOutcome {
  enum class Result {
    bound,        // bound now, or already (a 400 naming no limit)
    limitReached, // refused with 400: the account has no free slot
    failed,       // anything else: identity, network, another status
  };
  Result result = Result::failed;
  QString deviceId;         // this computer's id, when it was read
  std::exception_ptr error; // what refused it (limitReached, failed)

  bool bound() const { return result == Result::bound; }
  BindFailure failure() const { return BindFailure::of(error); }
};

// Binds this computer to the signed-in account: reads its identity (a missing id or name is a
// failure) and asks the backend; a name of blanks sends none. The backend answers 400 both
// when this computer is bound already, which counts as bound, and when no slot is free (the
// detail names the limit), which does not. Never throws.
QCoro::Task<BindOutcome> bindThisComputer(ApiClient &api, DeviceFingerprint &fingerprint,
                                          QString customName, QString deviceType);

} // namespace lirano
