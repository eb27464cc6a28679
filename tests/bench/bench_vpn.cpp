// The VPN engine's hot paths before every start: reading a link, and building the sing-box
// configuration from server-supplied domain lists of realistic and extreme size.

#include "core/storage/pref_keys.h"
#include "core/storage/preference_store.h"
#include "core/vpn/singbox_config.h"
#include "core/vpn/vless_parser.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace lirano;

namespace {

const QString kLink =
    QStringLiteral("vless://0b8f2e34-1c2d-4e5f-8a9b-0c1d2e3f4a5b@203.0.113.7:443?encryption=none"
                   "&security=reality&sni=www.microsoft.com&fp=chrome"
                   "&pbk=Gbc5ztIRB5XYFqaZWHhrVszGEBsgjHol6dAZWXiUTRU&sid=ab12cd34&type=tcp&spx=%2F"
                   "#%D0%9D%D0%B8%D0%B4%D0%B5%D1%80%D0%BB%D0%B0%D0%BD%D0%B4%D1%8B%20%231");

// {"version": 1, "domains": [...count...], "regex": [...]} as the settings controller caches it.
QString cacheText(int count, const char *zone) {
  Json domains = Json::array();
  for (int i = 0; i < count; ++i)
    domains.push_back("service-" + std::to_string(i) + "." + zone);
  Json regex = Json::array({R"(^ads[0-9]+\.example\.com$)", R"(^.*\.tracker\.example$)"});
  return dumpJson(Json{{"version", 1}, {"domains", domains}, {"regex", regex}});
}

BuildSettings settings() {
  BuildSettings s = BuildSettings::defaults();
  s.controlAddress = QStringLiteral("127.0.0.1:9090");
  return s;
}

void BM_ParseLink(benchmark::State &state) {
  for (auto _ : state) {
    auto parsed = VlessParser::parse(kLink);
    benchmark::DoNotOptimize(parsed);
  }
}
BENCHMARK(BM_ParseLink);

void BM_PrepareAndParseLink(benchmark::State &state) {
  for (auto _ : state) {
    auto parsed = VlessParser::parse(SingBoxConfigBuilder::prepareLink(kLink));
    benchmark::DoNotOptimize(parsed);
  }
}
BENCHMARK(BM_PrepareAndParseLink);

// The whole step of a start: both caches read from the store and decoded, the configuration
// built and encoded as the file text. range(0) = domains in each cached list.
void BM_BuildConfigFromCaches(benchmark::State &state) {
  QTemporaryDir dir;
  PreferenceStore store(dir.filePath(QStringLiteral("preferences.json")));
  store.setString(keys::bypassRuDomainsCache, cacheText(int(state.range(0)), "ru"));
  store.setString(keys::adblockDomainsCache, cacheText(int(state.range(0)), "ads.example"));
  VpnRoutingOptions options;
  options.adBlocking = true;
  options.customBypassDomains = {QStringLiteral(".corp.example")};
  const BuildSettings s = settings();
  size_t bytes = 0;
  for (auto _ : state) {
    const auto config =
        SingBoxConfigBuilder::buildFromStore(kLink, QStringLiteral("lvpn42"), options, store, s);
    const QByteArray text = SingBoxConfigBuilder::encodeUtf8(*config);
    bytes = size_t(text.size());
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["config_bytes"] = double(bytes);
}
BENCHMARK(BM_BuildConfigFromCaches)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The builder alone with pre-decoded lists.
void BM_BuildConfigOnly(benchmark::State &state) {
  const auto ru = SingBoxConfigBuilder::parseCachedList(cacheText(int(state.range(0)), "ru"));
  const auto ads =
      SingBoxConfigBuilder::parseCachedList(cacheText(int(state.range(0)), "ads.example"));
  VpnRoutingOptions options;
  options.adBlocking = true;
  const BuildSettings s = settings();
  for (auto _ : state) {
    auto config = SingBoxConfigBuilder::build(kLink, QStringLiteral("lvpn42"), options, ru, ads, s);
    benchmark::DoNotOptimize(config);
  }
}
BENCHMARK(BM_BuildConfigOnly)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Without caches: the built-in lists.
void BM_BuildConfigBuiltInLists(benchmark::State &state) {
  VpnRoutingOptions options;
  options.adBlocking = true;
  const BuildSettings s = settings();
  for (auto _ : state) {
    auto config = SingBoxConfigBuilder::build(kLink, QStringLiteral("lvpn42"), options,
                                              std::nullopt, std::nullopt, s);
    benchmark::DoNotOptimize(config);
  }
}
BENCHMARK(BM_BuildConfigBuiltInLists);

VpnRoutingOptions customDomains(int count) {
  VpnRoutingOptions options;
  options.bypassRussianDomains = false;
  for (int i = 0; i < count; ++i)
    options.customBypassDomains << QStringLiteral("host-%1.custom.example").arg(i);
  return options;
}

// The user's own bypass list at an extreme size: the configuration built and streamed to the
// file the way the engine writes it before a start (beside the old file, synced, renamed over
// it). range(0) = custom domains.
void BM_BuildAndWriteConfigCustomDomains(benchmark::State &state) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("sing-box-config.json"));
  const VpnRoutingOptions options = customDomains(int(state.range(0)));
  const BuildSettings s = settings();
  for (auto _ : state) {
    const auto result = SingBoxConfigBuilder::writeFile(path, kLink, QStringLiteral("lvpn42"),
                                                        options, std::nullopt, std::nullopt, s);
    if (!result.written()) {
      state.SkipWithError("cannot write the configuration");
      return;
    }
  }
  state.counters["config_bytes"] = double(QFileInfo(path).size());
}
BENCHMARK(BM_BuildAndWriteConfigCustomDomains)
    ->Arg(100000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same through a whole document and its dump in memory, for comparison.
void BM_BuildDumpAndWriteConfigCustomDomains(benchmark::State &state) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("sing-box-config.json"));
  const VpnRoutingOptions options = customDomains(int(state.range(0)));
  const BuildSettings s = settings();
  for (auto _ : state) {
    const auto config = SingBoxConfigBuilder::build(kLink, QStringLiteral("lvpn42"), options,
                                                    std::nullopt, std::nullopt, s);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
      state.SkipWithError("cannot write the configuration");
      return;
    }
    file.write(SingBoxConfigBuilder::encodeUtf8(*config));
    if (!file.commit()) {
      state.SkipWithError("cannot commit the configuration");
      return;
    }
  }
  state.counters["config_bytes"] = double(QFileInfo(path).size());
}
BENCHMARK(BM_BuildDumpAndWriteConfigCustomDomains)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
