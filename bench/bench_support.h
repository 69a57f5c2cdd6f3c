// What the benchmarks share: a shell that ignores everything, and a fresh
// profile in a temporary folder.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/profile_commands.h"
#include "commands/server_commands.h"
#include "core/fatal.h"
#include "state/active_profile.h"
#include "state/app_state.h"

namespace orvane::bench {

class NullShell : public Shell {
 public:
  void emit(const std::string&, const std::string&) override {}
  Expected<std::filesystem::path, std::string> app_data_dir() override {
    return fail(std::string("unknown path"));
  }
  bool on_window_event(std::string_view, std::function<void(WindowEvent)>) override {
    return false;
  }
};

// Ends the benchmark with `what` when a step failed.
inline void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "failed: %s\n", what);
    orvane::process_exit(1);
  }
}

// The time `work` takes, in seconds. Written data that one side left in
// the page cache would otherwise go to disk during the next timed run,
// which is often the other side's: it goes before every run instead.
inline double seconds_after_sync(const std::function<void()>& work) {
  ::sync();
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs a shell command; a failure ends the benchmark.
inline void run_command(const std::string& command) {
  require(std::system(command.c_str()) == 0, command.c_str());
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The process's peak resident memory since the last reset, in KiB.
inline long high_water_kib() {
  std::ifstream status("/proc/self/status");
  constexpr std::string_view field = "VmHWM:";
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field)) return std::stol(line.substr(field.size()));
  }
  return -1;
}

// "5" makes the high-water mark the current resident size.
inline bool reset_high_water() {
  std::ofstream clear("/proc/self/clear_refs");
  return static_cast<bool>(clear << "5" << std::flush);
}

// A folder under the system's temporary folder, removed with its contents when dropped.
class TempDirectory {
 public:
  explicit TempDirectory(const std::string& prefix) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    require(::mkdtemp(tmpl.data()) != nullptr, "mkdtemp");
    path_ = tmpl;
  }
  ~TempDirectory() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline constexpr const char* kPassword = "Bench1password";

// A created (locked) profile, removed with its folder when dropped.
struct BenchProfile {
  std::filesystem::path dir;
  AppHandle app;

  explicit BenchProfile(std::shared_ptr<Shell> shell = std::make_shared<NullShell>())
      : app(std::make_shared<App>(std::move(shell))) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orvane-bench-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
    if (!init_app_state(*app, dir)) std::abort();
    if (!commands::create_profile("Bench", SecretString(std::string(kPassword)), false,
                                  *app->state<AppState>())) {
      std::abort();
    }
  }
  ~BenchProfile() { std::filesystem::remove_all(dir); }
  AppState& state() { return *app->state<AppState>(); }
  std::shared_ptr<const ActiveProfile> profile() { return *active_profile::get_active(state()); }
};

// Unlocks the profile and saves the test sshd as a server; answers its id.
template <typename Bench, typename Sshd>
std::string unlock_and_add_test_server(Bench& bench, const Sshd& sshd) {
  auto& state = bench.state();
  if (!commands::authenticate(SecretString(std::string(kPassword)), state)) std::abort();
  ServerInput input{"bench",
                    "127.0.0.1",
                    static_cast<std::uint16_t>(sshd.port()),
                    Sshd::kUser,
                    AuthType::Password,
                    "ssh",
                    std::nullopt,
                    std::string(Sshd::kPassword),
                    std::nullopt,
                    std::nullopt};
  auto server = commands::create_server(input, *bench.profile()->server_manager);
  if (!server) std::abort();
  return server->id;
}

}  // namespace orvane::bench
