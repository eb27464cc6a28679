// A VLESS link through the parser and the configuration builder: every link either gives a
// configuration the stand-in engine (which checks like sing-box 1.13) accepts, or is refused
// with at most one "VlessParser error: " console line and no configuration.

#include "config_validator.h"
#include "core/vpn/singbox_config.h"
#include "core/vpn/vless_parser.h"
#include "fuzz_support.h"

#include <QStringList>

using namespace lirano;

namespace {

QStringList g_lines;

void capture(QtMsgType, const QMessageLogContext &, const QString &msg) {
  g_lines << msg;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  qInstallMessageHandler(capture);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QString link = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
  g_lines.clear();
  const auto parsed = VlessParser::parse(link);
  LIRANO_FUZZ_CHECK(g_lines.size() <= (parsed ? 0 : 1), g_lines.join('\n').toStdString());
  for (const QString &line : std::as_const(g_lines))
    LIRANO_FUZZ_CHECK(line.startsWith(QLatin1String("VlessParser error: ")), line.toStdString());

  // The last input byte picks the routing options, so their rules are covered too.
  VpnRoutingOptions options;
  const unsigned pick = size ? data[size - 1] : 0;
  options.bypassRussianDomains = pick & 1;
  options.adBlocking = pick & 2;
  options.strictRoute = pick & 4;
  if (pick & 8)
    options.customBypassDomains = {QStringLiteral(".bypass.example")};
  if (pick & 16)
    options.includedProcesses = {QStringLiteral("browser.exe")};

  g_lines.clear();
  const auto config =
      SingBoxConfigBuilder::build(link, QStringLiteral("lvpn1"), options, std::nullopt,
                                  std::nullopt, BuildSettings::defaults());
  if (!config)
    return 0;
  // What the supervisor writes, read back the way the engine reads its file.
  const QByteArray text = SingBoxConfigBuilder::encodeUtf8(*config);
  const auto file = nlohmann::json::parse(fake::ConfigValidator::stripComments(text.toStdString()),
                                          nullptr, false);
  LIRANO_FUZZ_CHECK(!file.is_discarded(), text.toStdString());
  const auto verdict = fake::ConfigValidator::builtIn().validate(file, "config.json");
  LIRANO_FUZZ_CHECK(verdict.ok, verdict.error + "\nlink: " + link.toStdString());
  return 0;
}
