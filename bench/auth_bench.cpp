// Unlocking a profile: `authenticate` runs two Argon2id computations (verify,
// then derive the key). Reports the time per call, the process's peak memory,
// and how much of it the hashing added (one run needs ~19 MiB; the two runs
// of a call are sequential, so the peak stays at one).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "bench_support.h"

namespace {

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void BM_Authenticate(benchmark::State& state) {
  long baseline = peak_rss_kib();  // before any Argon2 run
  orvane::bench::BenchProfile bench;
  for (auto _ : state) {
    auto ok = orvane::commands::authenticate(
        orvane::SecretString(std::string(orvane::bench::kPassword)), bench.state());
    if (!ok || !*ok) state.SkipWithError("authenticate failed");
  }
  state.counters["peak_rss_MiB"] = static_cast<double>(peak_rss_kib()) / 1024.0;
  state.counters["argon2_peak_MiB"] = static_cast<double>(peak_rss_kib() - baseline) / 1024.0;
}
BENCHMARK(BM_Authenticate)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
