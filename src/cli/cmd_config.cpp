// lirano-cli config: prints the sing-box configuration the client would write for a link and a
// set of routing options (given as flags, or the ones saved by the settings screens), with the
// domain-list caches of this user's preference store.

#include "cli/cli_command.h"
#include "core/platform/paths.h"
#include "core/storage/preference_store.h"
#include "core/util/build_settings.h"
#include "core/vpn/saved_routing_settings.h"
#include "core/vpn/singbox_config.h"

namespace lirano::cli {
namespace {

const char *const kUsage =
    "usage: lirano-cli config --link LINK [--interface NAME] [--no-bypass-ru]\n"
    "         [--bypass-domain D]... [--block-domain D]... [--ad-blocking] [--strict-route]\n"
    "         [--exclude-process P]... [--include-process P]...\n"
    "       lirano-cli config --link LINK [--interface NAME] --saved\n"
    "  --saved  the routing choices saved in the preference store instead of the flags\n";

// Returns the exit code, so a caller can end with `co_return usageError(...)`.
int usageError(const QString &message) {
  // The message never repeats an argument's value: it may be a VLESS link.
  err() << "config: " << message << "\n" << kUsage;
  return 2;
}

QCoro::Task<int> runConfig(QStringList args) {
  std::optional<QString> link;
  QString interfaceName = QStringLiteral("lvpn0");
  VpnRoutingOptions options;
  bool saved = false;
  bool routingFlags = false;

  // Options come as "--name value" or "--name=value", in any order. The first wrong one ends the
  // run, before the store is opened.
  for (qsizetype i = 0; i < args.size(); ++i) {
    QString name = args[i];
    std::optional<QString> inlineValue;
    if (const qsizetype eq = name.indexOf(u'='); name.startsWith(QLatin1String("--")) && eq > 0) {
      inlineValue = name.mid(eq + 1);
      name.truncate(eq);
    }
    // Call this at most once per option: without an inline value it moves `i` on to the next
    // argument, which the loop then skips. That argument is taken whatever it looks like, even if
    // it starts with "--". An inline value may be empty ("--link=") and still counts as given.
    const auto value = [&]() -> std::optional<QString> {
      if (inlineValue)
        return inlineValue;
      if (i + 1 < args.size())
        return args[++i];
      return std::nullopt;
    };
    // A switch takes no value: "--saved=yes" is refused and the target keeps its old setting.
    const auto flag = [&](bool &target, bool setTo) {
      if (inlineValue)
        return false;
      target = setTo;
      return true;
    };

    bool ok = true;
    // Help ends the run at once, so the arguments after it are not checked.
    if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
      out() << kUsage;
      co_return 0;
    } else if (name == QLatin1String("--link")) {
      link = value();
      ok = link.has_value();
    } else if (name == QLatin1String("--interface")) {
      const auto v = value();
      ok = v && !v->isEmpty();
      if (ok)
        interfaceName = *v;
    } else if (name == QLatin1String("--saved")) {
      ok = flag(saved, true);
    } else if (name == QLatin1String("--no-bypass-ru")) {
      ok = flag(options.bypassRussianDomains, false);
      routingFlags = true;
    } else if (name == QLatin1String("--ad-blocking")) {
      ok = flag(options.adBlocking, true);
      routingFlags = true;
    } else if (name == QLatin1String("--strict-route")) {
      ok = flag(options.strictRoute, true);
      routingFlags = true;
    } else if (name == QLatin1String("--bypass-domain") ||
               name == QLatin1String("--block-domain") ||
               name == QLatin1String("--exclude-process") ||
               name == QLatin1String("--include-process")) {
      const auto v = value();
      ok = v.has_value();
      routingFlags = true;
      if (ok) {
        // Picks the list by option name. Repeating an option appends, so the entries keep their
        // command-line order and duplicates stay.
        QStringList &list = name == QLatin1String("--bypass-domain")  ? options.customBypassDomains
                            : name == QLatin1String("--block-domain") ? options.blockedDomains
                            : name == QLatin1String("--exclude-process")
                                ? options.excludedProcesses
                                : options.includedProcesses;
        list << *v;
      }
    } else if (name.startsWith(QLatin1String("--"))) {
      // The name was already cut at "=", so "--foo=abc" is reported as "--foo" without its value.
      // A stray argument below is not repeated at all, since it could be the link.
      co_return usageError(QStringLiteral("unknown option %1").arg(name));
    } else {
      co_return usageError(QStringLiteral("unexpected argument"));
    }
    if (!ok)
      co_return usageError(QStringLiteral("%1 needs a value").arg(name));
  }
  if (!link)
    co_return usageError(QStringLiteral("--link is required"));
  // Saved choices replace `options` as a whole further down, which would silently drop the flags.
  // The check waits until the loop is done, so it doesn't matter which came first.
  if (saved && routingFlags)
    co_return usageError(QStringLiteral("--saved takes no routing options"));

  const BuildSettings settings = BuildSettings::fromEnvironment();
  const PreferenceStore store(Paths::detect().preferencesFile());
  if (saved)
    options = toRoutingOptions(savedRoutingSettings(store));
  // The store is passed even when the options came from flags, because the domain-list caches are
  // read from it.
  const auto config =
      SingBoxConfigBuilder::buildFromStore(*link, interfaceName, options, store, settings);
  if (!config) {
    err() << "error:Failed to parse VLESS URI\n";
    co_return 2;
  }
  // Byte for byte the text of sing-box-config.json.
  out() << SingBoxConfigBuilder::encode(*config);
  co_return 0;
}

} // namespace

LIRANO_CLI_COMMAND(config, "config",
                   QStringLiteral("print the sing-box configuration for a VLESS link "
                                  "(config --help for the options)"),
                   runConfig);

} // namespace lirano::cli
