// Unlocking a profile: `authenticate` runs two Argon2id computations (verify,
// then derive the key). Reports the time per call, the process's peak memory,
// and how much of it the hashing added (one run needs ~19 MiB; the two runs
// of a call are sequential, so the peak stays at one).
//
// A flood of wrong `verify_master_password` calls, 300 at once, each on a
// thread of its own as command tasks are: reports how much the process's
// peak memory grew (password hashes run two at a time, so it stays near two
// runs' worth) and the checks per second.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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

void BM_ConcurrentWrongChecks(benchmark::State& state) {
  constexpr int kChecks = 300;
  orvane::bench::BenchProfile bench;
  for (auto _ : state) {
    if (!orvane::bench::reset_high_water())
      state.SkipWithError("cannot reset the peak memory figure");
    long before = orvane::bench::high_water_kib();
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> callers;
    callers.reserve(kChecks);
    for (int i = 0; i < kChecks; ++i) {
      callers.emplace_back([&bench, i] {
        auto ok = orvane::commands::verify_master_password(
            bench.state(), orvane::SecretString("Wrong1guess" + std::to_string(i)));
        if (!ok || *ok) std::abort();
      });
    }
    for (auto& t : callers) t.join();
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["peak_growth_MiB"] =
        static_cast<double>(orvane::bench::high_water_kib() - before) / 1024.0;
    state.counters["checks_per_s"] = kChecks / seconds;
  }
}
BENCHMARK(BM_ConcurrentWrongChecks)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
