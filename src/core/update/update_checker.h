#pragma once

#include "core/util/build_settings.h"
#include "core/util/json.h"
#include "core/util/test_probe.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace lirano {

class ApiClient;

// Result of the version check.
struct UpdateInfo {
  QString currentVersion;
  QString latestVersion;
  QString downloadUrl;
  QString changelog;
  bool isMandatory = false;
};

// Asks the backend ("/app/version", member "windows") which version is current and which is
// the oldest still supported, and compares them with the running program.
class UpdateChecker {
public:
  // `runningVersion`: the program's dotted version; by default the build's (the CMake project
  // version).
  explicit UpdateChecker(ApiClient &api,
                         QString runningVersion = BuildSettings::defaults().version);

  // Absent when up to date, when the answer has no "windows" member, or on any failure (which
  // is only printed to the console).
  QCoro::Task<std::optional<UpdateInfo>> check();

  // The decision for one answer; throws DecodeError when the answer has the wrong shape.
  static std::optional<UpdateInfo> evaluate(const QString &running, const Json &answer);

private:
  friend struct TestProbe<UpdateChecker>;

  // -1, 0 or 1; pieces that are not plain integers count as 0, missing pieces as 0.
  static int _compareVersions(const QString &a, const QString &b);

  ApiClient &m_api;
  QString m_running;
};

} // namespace lirano
