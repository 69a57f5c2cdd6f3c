// Shared fixtures: a recording shell, temporary folders and a way to run one
// call through the dispatcher and wait for its answer.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/command_table.h"
#include "state/active_profile.h"
#include "state/app_state.h"

namespace orvane::test {

// The race checker runs code several times slower and keeps shadow memory
// beside the process's own: bounds on peak memory do not hold under it, and
// bounds on time need more room.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kRaceChecked = true;
#else
inline constexpr bool kRaceChecked = false;
#endif

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orvane-test-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// HOME set to a path for the owner's life, then given back, so a later test
// of the same process never inherits a home folder that is gone.
class ScopedHome {
 public:
  explicit ScopedHome(const std::filesystem::path& home) {
    if (const char* old = std::getenv("HOME")) old_ = old;
    ::setenv("HOME", home.c_str(), 1);
  }
  ~ScopedHome() { old_ ? ::setenv("HOME", old_->c_str(), 1) : ::unsetenv("HOME"); }
  ScopedHome(const ScopedHome&) = delete;
  ScopedHome& operator=(const ScopedHome&) = delete;

 private:
  std::optional<std::string> old_;
};

// The permission bits of a path, not following a link.
inline unsigned mode_of(const std::filesystem::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return 07777;
  return st.st_mode & 07777;
}

// The process's umask for the length of a test: what a user's session has.
struct Umask {
  mode_t old;
  explicit Umask(mode_t m) : old(::umask(m)) {}
  ~Umask() { ::umask(old); }
};

class FakeShell : public Shell {
 public:
  struct Event {
    std::string name;
    std::string payload_json;
  };

  Result<std::filesystem::path> data_dir = fail(AppError::text("unknown path"));
  bool has_main_window = false;
  std::function<void(WindowEvent)> main_window_handler;

  void emit(SendKey /*key*/, const std::string& event, const std::string& payload_json) override {
    std::lock_guard lock(mutex_);
    events_.push_back({event, payload_json});
  }
  Result<std::filesystem::path> app_data_dir() override { return data_dir; }

  // Set before a stream opens, the fake page acknowledges nothing by itself:
  // the test does it through `gates`.
  bool acknowledges = false;
  StreamGates gates;
  std::shared_ptr<StreamGate> open_stream(const std::string& event) override {
    return acknowledges ? gates.open(event) : nullptr;
  }
  void close_stream(const std::string& event) override { gates.close(event); }
  // The fake page takes each chunk the moment it is sent.
  void emit_stream_bytes(SendKey key, const std::string& event, std::string_view bytes) override {
    Shell::emit_stream_bytes(key, event, bytes);
    if (auto gate = gates.find(event)) gate->delivered(bytes.size());
  }
  void emit_stream_text(SendKey key, const std::string& event, const std::string& text_json,
                        std::uint64_t units) override {
    Shell::emit_stream_text(key, event, text_json, units);
    if (auto gate = gates.find(event)) gate->delivered(units);
  }
  bool on_window_event(std::string_view label, std::function<void(WindowEvent)> handler) override {
    if (label != "main" || !has_main_window) return false;
    main_window_handler = std::move(handler);
    return true;
  }
  void quit() override { quit_asked = true; }
  bool quit_asked = false;
  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

// The application held as the program's owner holds it: its tasks end
// first, so the last reference is this one and the app's end runs here (a
// task may not end the pool it runs on).
struct OwnedApp {
  std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
  AppHandle app = std::make_shared<App>(shell);

  OwnedApp() = default;
  ~OwnedApp() { app->tasks().shut_down(); }
  OwnedApp(const OwnedApp&) = delete;
  OwnedApp& operator=(const OwnedApp&) = delete;
};

// An application whose state was set up in a fresh data directory.
struct TestApp {
  TempDir dir;  // first, so it goes after the app
  OwnedApp owned;
  std::shared_ptr<FakeShell>& shell = owned.shell;
  AppHandle& app = owned.app;

  TestApp() {
    auto r = state::init_app_state(*app, dir.path());
    if (!r) std::abort();
  }
  state::AppState& state() { return *app->state<state::AppState>(); }
};

struct Delivered {
  Answer answer;
  std::thread::id answered_on;
  bool answered_before_return = false;
};

// Runs one call through `dispatch` over `table` and waits for its answer.
inline Delivered call_table(std::span<const commands::CommandEntry> table, const AppHandle& app,
                            std::string name, Json args) {
  auto promise = std::make_shared<std::promise<Delivered>>();
  auto future = promise->get_future();
  auto returned = std::make_shared<std::atomic<bool>>(false);
  CommandCall call{
      std::move(name), std::move(args), app, Resolver([promise, returned](Answer a) {
        promise->set_value({std::move(a), std::this_thread::get_id(), !returned->load()});
      })};
  deliver_call(std::move(call), table);
  returned->store(true);
  // Only a guard against a call that never answers: the largest calls (a
  // million-entry listing) take tens of seconds on a busy machine or under a
  // sanitizer.
  if (future.wait_for(std::chrono::seconds(180)) != std::future_status::ready) std::abort();
  return future.get();
}

// The same over the program's own table, as the shell delivers it.
inline Answer call(const AppHandle& app, std::string name, Json args = Json::object()) {
  return call_table(app::command_table(), app, std::move(name), std::move(args)).answer;
}

// Runs a call in the background; nothing when it has not answered within
// `limit`, a guard against a hang where the program's own limits should
// have ended the call (it goes on in the background).
inline std::optional<Answer> answer_within(const AppHandle& app, std::string name, Json args,
                                           std::chrono::seconds limit) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  deliver_call(CommandCall{std::move(name), std::move(args), app,
                           Resolver([promise](const Answer& a) { promise->set_value(a); })},
               app::command_table());
  if (future.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return future.get();
}

// The growth of the process's peak memory since it was made: the peak is
// reset to the present size first.
class PeakMemory {
 public:
  PeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
    start_kib_ = status_kib("VmRSS:");
  }
  long growth_mib() const { return (status_kib("VmHWM:") - start_kib_) / 1024; }

 private:
  static long status_kib(std::string_view field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with(field)) return std::stol(line.substr(field.size()));
    }
    return -1;
  }
  long start_kib_ = 0;
};

// Creates a profile through the dispatcher and, unless told otherwise, unlocks it.
inline void open_profile(const AppHandle& app, bool unlock = true,
                         const std::string& password = "Abcdefgh1") {
  auto created = call(app, "create_profile",
                      {{"displayName", "Test"}, {"password", password}, {"migrateLegacy", false}});
  if (!created.ok) std::abort();
  if (unlock && call(app, "authenticate", {{"password", password}}).json != "true") std::abort();
}

// The open profile's database, for looking at what a command stored.
inline db::Pool& profile_db(const AppHandle& app) {
  return *(*app->state<state::AppState>()->active_profile->read())->db;
}

inline Answer ok(std::string json) {
  return {true, std::move(json), std::nullopt};
}
inline Answer err(std::string_view text) {
  return Answer::error(text);
}

}  // namespace orvane::test

namespace orvane {
inline bool operator==(const Answer& a, const Answer& b) {
  return a.ok == b.ok && a.json_text() == b.json_text();
}
inline std::ostream& operator<<(std::ostream& os, const Answer& a) {
  return os << (a.ok ? "resolve " : "reject ") << a.json_text();
}
}  // namespace orvane
