// The region list's latency fan-out: every region's ping host probed at once over TCP, then
// the list sorted by latency, as the home screen does after loading the regions. 50 regions,
// all answering on one loopback listener.

#include "core/models/region_info.h"
#include "features/home/home_notifier.h"
#include "features/home/home_rules.h"
#include "features/home/tcp_probe.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QTcpServer>

#include <benchmark/benchmark.h>

#include <vector>

using namespace lirano;

namespace {

QCoreApplication &app() {
  static int argc = 1;
  static char name[] = "bench_regions";
  static char *argv[] = {name, nullptr};
  static QCoreApplication instance(argc, argv);
  return instance;
}

QCoro::Task<> measure(Clock &clock, RegionInfo *region) {
  const auto target = home::pingTarget(region->pingHost);
  const home::TcpProbeResult r =
      co_await home::tcpProbe(clock, target->host, target->port, HomeNotifier::kPingLimit);
  region->pingMs = r.ok ? int(r.elapsedMs) : -1;
}

QCoro::Task<QList<RegionInfo>> fanOut(Clock &clock, QList<RegionInfo> regions) {
  std::vector<QCoro::Task<>> probes;
  probes.reserve(size_t(regions.size()));
  for (RegionInfo &region : regions)
    probes.push_back(measure(clock, &region)); // each runs up to its connect at once
  for (auto &probe : probes)
    co_await probe;
  co_return home::sortedByLatency(std::move(regions));
}

void BM_RegionLatencyFanOut(benchmark::State &state) {
  app();
  QTcpServer listener;
  if (!listener.listen(QHostAddress::LocalHost)) {
    state.SkipWithError("no loopback listener");
    return;
  }
  // Accepted connections are dropped at once; the probe only needs the connect.
  QObject::connect(&listener, &QTcpServer::newConnection, &listener, [&listener] {
    while (QTcpSocket *s = listener.nextPendingConnection())
      s->deleteLater();
  });
  QList<RegionInfo> regions;
  for (int i = 0; i < int(state.range(0)); ++i) {
    RegionInfo r;
    r.code = QStringLiteral("r%1").arg(i);
    r.pingHost = QStringLiteral("127.0.0.1:%1").arg(listener.serverPort());
    regions << r;
  }
  Clock &clock = Clock::system();
  int reached = 0;
  for (auto _ : state) {
    const QList<RegionInfo> sorted = QCoro::waitFor(fanOut(clock, regions));
    reached = int(std::count_if(sorted.begin(), sorted.end(),
                                [](const RegionInfo &r) { return r.pingMs.value_or(-1) >= 0; }));
    benchmark::DoNotOptimize(sorted.constData());
  }
  state.counters["reached"] = reached;
}
BENCHMARK(BM_RegionLatencyFanOut)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
