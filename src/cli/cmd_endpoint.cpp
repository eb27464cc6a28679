// lirano-cli endpoint: runs the start-up endpoint choice with this user's preference store and
// prints the chosen backend endpoint (the DOMAIN lines go to standard error).

#include "cli/cli_command.h"
#include "core/api/domain_manager.h"
#include "core/platform/paths.h"
#include "core/storage/preference_store.h"
#include "core/util/build_settings.h"

#include <QCoroSignal>

namespace lirano::cli {
namespace {

QCoro::Task<int> runEndpoint(QStringList args) {
  if (!args.isEmpty()) {
    err() << "usage: lirano-cli endpoint\n";
    co_return 2;
  }
  const Paths paths = Paths::detect();
  paths.ensureFolders();
  PreferenceStore store(paths.preferencesFile());
  DomainManager domains(store, Clock::system(), BuildSettings::fromEnvironment());

  const QString chosen = co_await domains.init();
  out() << chosen << "\n";
  out().flush();
  // A remembered primary is re-checked in the background; show where that check lands too.
  if (domains.isVerifying()) {
    co_await qCoro(&domains, &DomainManager::verificationFinished);
    if (domains.effectiveEndpoint() != chosen)
      out() << "after background check: " << domains.effectiveEndpoint() << "\n";
  }
  co_return 0;
}

} // namespace

LIRANO_CLI_COMMAND(
    endpoint, "endpoint",
    QStringLiteral("choose the backend endpoint as the app does at start and print it"),
    runEndpoint);

} // namespace lirano::cli
