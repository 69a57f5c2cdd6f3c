// What the benchmarks share: a shell that ignores everything, and a fresh
// profile in a temporary folder.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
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
  void emit(SendKey, const std::string&, const std::string&) override {}
  Result<std::filesystem::path> app_data_dir() override {
    return fail(AppError::text("unknown path"));
  }
  bool on_window_event(std::string_view, std::function<void(WindowEvent)>) override {
    return false;
  }
};

// The peer programs still running (PipedChild), ended with a failed run.
inline std::vector<pid_t>& running_peers() {
  static std::vector<pid_t> pids;
  return pids;
}

// Ends the benchmark with `what` when a step failed.
inline void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "failed: %s\n", what);
    for (pid_t pid : running_peers()) ::kill(pid, SIGTERM);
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

// The times of two sides taken in turn, round by round: ours, peer, ours,
// peer, ... so that the machine's load falls on both alike.
struct Sides {
  std::vector<double> ours, peer;
};

inline Sides alternate(int runs, const std::function<double()>& ours,
                       const std::function<double()>& peer) {
  Sides sides;
  for (int i = 0; i < runs; ++i) {
    sides.ours.push_back(ours());
    sides.peer.push_back(peer());
  }
  return sides;
}

// "median (min-max)" of `v`, each value scaled by `scale` first.
inline std::string spread(const std::vector<double>& v, double scale = 1, int digits = 3) {
  if (v.empty()) return "no runs";
  char text[96];
  std::snprintf(text, sizeof text, "%.*f (%.*f-%.*f)", digits, median(v) * scale, digits,
                *std::min_element(v.begin(), v.end()) * scale, digits,
                *std::max_element(v.begin(), v.end()) * scale);
  return text;
}

// One line for two sides' times in seconds: each side's median and spread,
// and the ratio of medians peer / ours (above 1: ours is faster).
inline void print_sides(const char* what, const char* ours_name, const char* peer_name,
                        const Sides& sides) {
  std::printf("%-26s %s %s s, %s %s s; ratio %s/ours %.2f (%zu runs a side)\n", what, ours_name,
              spread(sides.ours).c_str(), peer_name, spread(sides.peer).c_str(), peer_name,
              median(sides.peer) / median(sides.ours), sides.ours.size());
  std::fflush(stdout);
}

// A peer program started from an argument vector with its standard input and
// output on pipes, so that it is timed after its login, command by command;
// ended (end()) when dropped.
class PipedChild {
 public:
  explicit PipedChild(const std::vector<std::string>& argv) {
    ::signal(SIGPIPE, SIG_IGN);  // a peer that died is an error, not the end of the run
    int in[2], out[2];
    require(::pipe2(in, O_CLOEXEC) == 0 && ::pipe2(out, O_CLOEXEC) == 0, "pipe");
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const int spawned = ::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
    if (spawned != 0) {
      std::fprintf(stderr, "failed: cannot start %s (is it installed?)\n", argv[0].c_str());
      orvane::process_exit(1);
    }
    running_peers().push_back(pid_);
  }
  PipedChild(const PipedChild&) = delete;
  PipedChild& operator=(const PipedChild&) = delete;
  ~PipedChild() { end(); }

  // Writes `last_words` (an `exit` for a shell on a terminal, which takes no
  // end of input), closes the input and waits for the program; one that has
  // not ended after five seconds is ended. Call it before process_exit,
  // which runs no destructors.
  void end(std::string_view last_words = {}) {
    if (pid_ < 0) return;
    if (!last_words.empty()) write(last_words);
    ::close(to_);
    ::close(from_);  // a program still writing gets EPIPE
    int status = 0;
    for (int i = 0; i < 500 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) ::usleep(10000);
    if (::waitpid(pid_, &status, WNOHANG) == 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, &status, 0);
    }
    std::erase(running_peers(), pid_);
    pid_ = -1;
  }

  bool write(std::string_view text) {
    while (!text.empty()) {
      const ssize_t n = ::write(to_, text.data(), text.size());
      if (n <= 0) return false;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Reads until `mark` has come; false when the output ended first. What
  // came is appended to `seen` when given, else only its tail is kept.
  bool read_until(std::string_view mark, std::string* seen = nullptr) {
    std::string tail;
    char buffer[1 << 16];
    for (;;) {
      const ssize_t n = ::read(from_, buffer, sizeof buffer);
      if (n <= 0) return false;
      std::string_view got(buffer, static_cast<std::size_t>(n));
      if (seen) seen->append(got);
      tail.append(got);
      if (tail.find(mark) != std::string::npos) return true;
      if (tail.size() > mark.size()) tail.erase(0, tail.size() - mark.size());
    }
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
};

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
    if (!state::init_app_state(*app, dir)) std::abort();
    if (!commands::create_profile("Bench", SecretString(std::string(kPassword)), false,
                                  *app->state<state::AppState>())) {
      std::abort();
    }
  }
  ~BenchProfile() {
    app->tasks().shut_down();  // the last holder of the app is this one
    std::filesystem::remove_all(dir);
  }
  state::AppState& state() { return *app->state<state::AppState>(); }
  std::shared_ptr<const state::ActiveProfile> profile() {
    return *state::active_profile::get_active(state());
  }
};

// Unlocks the profile and saves the test sshd as a server; answers its id.
template <typename Bench, typename Sshd>
std::string unlock_and_add_test_server(Bench& bench, const Sshd& sshd) {
  auto& state = bench.state();
  if (!commands::authenticate(SecretString(std::string(kPassword)), state)) std::abort();
  server_manager::ServerInput input{"bench",
                                    "127.0.0.1",
                                    static_cast<std::uint16_t>(sshd.port()),
                                    Sshd::kUser,
                                    server_manager::AuthType::Password,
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
