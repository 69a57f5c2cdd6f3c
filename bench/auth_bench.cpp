// Unlocking a profile: `authenticate` runs two Argon2id computations (verify,
// then derive the key). Reports the time per call, the process's peak memory,
// and how much of it the hashing added (one run needs ~19 MiB; the two runs
// of a call are sequential, so the peak stays at one).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>

#include "active_profile/active_profile.h"
#include "app_state/app_state.h"
#include "commands/profile_commands.h"

namespace {

long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

class NullShell : public orvane::Shell {
 public:
  void emit(const std::string&, const std::string&) override {}
  orvane::Expected<std::filesystem::path, std::string> app_data_dir() override {
    return orvane::fail(std::string("unknown path"));
  }
  bool on_window_event(std::string_view, std::function<void(orvane::WindowEvent)>) override {
    return false;
  }
};

void BM_Authenticate(benchmark::State& state) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "orvane-bench-XXXXXX").string();
  std::filesystem::path dir = ::mkdtemp(tmpl.data());
  long baseline = peak_rss_kib();  // before any Argon2 run
  orvane::App app(std::make_shared<NullShell>());
  if (!orvane::init_app_state(app, dir)) std::abort();
  auto& app_state = *app.state();
  auto created = orvane::commands::create_profile(
      "Bench", orvane::SecretString(std::string("Bench1password")), false, app_state);
  if (!created) std::abort();

  for (auto _ : state) {
    auto ok = orvane::commands::authenticate(orvane::SecretString(std::string("Bench1password")),
                                             app_state);
    if (!ok || !*ok) state.SkipWithError("authenticate failed");
  }
  state.counters["peak_rss_MiB"] = static_cast<double>(peak_rss_kib()) / 1024.0;
  state.counters["argon2_peak_MiB"] = static_cast<double>(peak_rss_kib() - baseline) / 1024.0;
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_Authenticate)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
