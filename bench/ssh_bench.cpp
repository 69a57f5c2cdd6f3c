// SSH terminal benchmarks against the test sshd on 127.0.0.1 (needs root, as
// the tests do). Prints each side's median and spread and the ratios:
//  - terminal output throughput of the back end alone (channel to output
//    chunks, in-process), for 16 MiB of text, against the OpenSSH client
//    (`ssh -tt`, logged in once, its shell fed through a pipe) reading the
//    same stream through a remote terminal. Both are timed from the command
//    until the stream's closing mark arrives, login excluded from both; they
//    take turns round by round, and each run's stream is compared with the
//    expected bytes on both sides. bench/terminal_bench.py measures the
//    path the user sees, channel to pixels in the window;
//  - the input-echo round trip on an idle connection and while a bulk
//    channel streams on the same connection, the two taken in turn.
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "../tests/ssh_fixture.h"
#include "bench_support.h"
#include "commands/server_commands.h"
#include "commands/ssh_commands.h"
#include "core/fatal.h"

namespace {

using Clock = std::chrono::steady_clock;
using orvane::bench::require;
using orvane::test::SshServer;

constexpr int kRuns = 5;
constexpr std::size_t kBytes = 16 * 1024 * 1024;
constexpr const char* kLine = "The quick brown fox jumps over the lazy dog 0123456789";
// The marks are typed as arithmetic, so a terminal's echo of the command
// never shows them.
constexpr std::string_view kBegin = "BEGIN-42\n", kEnd = "END-42";

// Records the output events of one session (as the window's shell takes
// them, stream chunks) and when the stream's closing mark came.
class RecordingShell : public orvane::Shell {
 public:
  void emit(orvane::SendKey, const std::string&, const std::string&) override {}
  void emit_stream_bytes(orvane::SendKey, const std::string& event,
                         std::string_view chunk) override {
    if (event.rfind("ssh-output-", 0) != 0) return;
    std::lock_guard lock(mutex_);
    const std::size_t from = text_.size() > kEnd.size() ? text_.size() - kEnd.size() : 0;
    text_ += chunk;
    if (!ended_ && text_.find(kEnd, from) != std::string::npos) {
      ended_ = true;
      end_ = Clock::now();
    }
  }
  orvane::Result<std::filesystem::path> app_data_dir() override {
    return orvane::fail(orvane::AppError::text("unknown path"));
  }
  bool on_window_event(std::string_view, std::function<void(orvane::WindowEvent)>) override {
    return false;
  }
  void reset() {
    std::lock_guard lock(mutex_);
    text_.clear();
    ended_ = false;
  }
  std::optional<Clock::time_point> ended() {
    std::lock_guard lock(mutex_);
    return ended_ ? std::optional(end_) : std::nullopt;
  }
  bool saw(std::string_view text) {
    std::lock_guard lock(mutex_);
    return text_.find(text) != std::string::npos;
  }
  std::string text() {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  std::mutex mutex_;
  std::string text_;
  bool ended_ = false;
  Clock::time_point end_;
};

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// The bytes between the marks equal the stream the command writes.
bool stream_intact(const std::string& output, const std::string& expected) {
  const auto begin = output.find(kBegin);
  if (begin == std::string::npos) return false;
  const auto from = begin + kBegin.size();
  const auto end = output.find(kEnd, from);
  return end != std::string::npos && std::string_view(output).substr(from, end - from) == expected;
}

}  // namespace

int main() {
  auto& sshd = SshServer::shared();
  auto shell = std::make_shared<RecordingShell>();
  orvane::bench::BenchProfile bench(shell);
  auto app = bench.app;
  auto& state = bench.state();
  std::string server_id = orvane::bench::unlock_and_add_test_server(bench, sshd);
  auto send = [&](const std::string& id, const std::string& text) {
    require(
        orvane::commands::ssh_send_input(id, std::vector<std::uint8_t>(text.begin(), text.end()),
                                         *bench.profile()->ssh_manager)
            .has_value(),
        "sending input");
  };

  // 1. Throughput.
  std::string expected;
  for (const std::string line = std::string(kLine) + "\n"; expected.size() < kBytes;) {
    expected += line;
  }
  expected.resize(kBytes);
  const std::string command = std::string("echo BEGIN-$((6*7)); yes '") + kLine + "' | head -c " +
                              std::to_string(kBytes) + "; echo END-$((6*7))\n";
  auto id = orvane::commands::ssh_connect(server_id, app, state);
  require(id.has_value(), "ssh_connect");
  send(*id, "stty raw -echo\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto ours = [&] {
    shell->reset();
    auto start = Clock::now();
    send(*id, command);
    std::optional<Clock::time_point> end;
    while (!(end = shell->ended()) && seconds_since(start) < 120) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    require(end.has_value(), "our stream's end");
    require(stream_intact(shell->text(), expected), "our stream's bytes");
    return std::chrono::duration<double>(*end - start).count();
  };
  orvane::bench::PipedChild ssh(
      {"ssh", "-tt", "-q", "-i", (sshd.dir() / "id_ed25519").string(), "-o",
       "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR",
       "-p", std::to_string(sshd.port()), std::string(SshServer::kUser) + "@127.0.0.1"});
  require(ssh.write("stty raw -echo; echo READY-$((6*7))\n") && ssh.read_until("READY-42"),
          "ssh login");
  auto theirs = [&] {
    std::string out;
    auto start = Clock::now();
    require(ssh.write(command) && ssh.read_until(kEnd, &out), "ssh's stream");
    const double s = seconds_since(start);
    require(stream_intact(out, expected), "ssh's stream's bytes");
    return s;
  };
  ours();  // each side once before the timed runs
  theirs();
  auto sides = orvane::bench::alternate(kRuns, ours, theirs);
  ssh.end("exit\n");
  std::printf(
      "terminal throughput, 16 MiB of text, in-process (channel to output events; the window's "
      "figure: bench/terminal_bench.py), login excluded, %d rounds in turn, bytes checked:\n",
      kRuns);
  orvane::bench::print_sides("  seconds:", "ours", "ssh -tt", sides);
  std::printf("  MiB/s: ours %.1f, ssh -tt %.1f\n", 16 / orvane::bench::median(sides.ours),
              16 / orvane::bench::median(sides.peer));

  // 2. Echo round trip, idle and with a bulk channel streaming, in turn.
  auto echo_id = orvane::commands::ssh_connect(server_id, app, state);
  require(echo_id.has_value(), "ssh_connect");
  send(*echo_id, "\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int mark = 0;
  auto round_trips = [&](std::vector<double>& times, int count) {
    for (int i = 0; i < count; ++i) {
      std::string marker = "mark" + std::to_string(mark++) + "x" + std::to_string(rand());
      auto t = Clock::now();
      send(*echo_id, "echo " + marker + "\n");
      while (!shell->saw(marker) && seconds_since(t) < 10) std::this_thread::yield();
      require(shell->saw(marker), "the echo");
      times.push_back(seconds_since(t) * 1000);
    }
  };
  auto session =
      (*orvane::state::active_profile::get_active(state))->ssh_manager->session(*echo_id);
  require(session.has_value(), "the echo session");
  std::vector<double> idle, busy;
  std::vector<double> idle_p99, busy_p99;
  auto p99 = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() * 99 / 100];
  };
  for (int round = 0; round < kRuns; ++round) {
    shell->reset();
    std::vector<double> a, b;
    round_trips(a, 40);
    {
      auto bulk = (*session)->handle->open_session_channel();
      require(bulk && (*bulk)->request_exec("cat /dev/zero").has_value(), "the bulk channel");
      std::atomic<bool> draining{true};
      std::thread drain([&] {
        while (draining) (*bulk)->inbox().next_for(std::chrono::milliseconds(50));
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      shell->reset();
      round_trips(b, 40);
      draining = false;
      drain.join();
    }  // the bulk channel closes here
    idle_p99.push_back(p99(a));
    busy_p99.push_back(p99(b));
    idle.insert(idle.end(), a.begin(), a.end());
    busy.insert(busy.end(), b.begin(), b.end());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  std::printf(
      "echo round trip, %d rounds of 40 each, idle and with a bulk channel in turn (ms):\n"
      "  idle: median %.2f, p99 of all %.2f, round p99s %s\n"
      "  busy: median %.2f, p99 of all %.2f, round p99s %s\n"
      "  ratio busy/idle of the p99s %.2f\n",
      kRuns, orvane::bench::median(idle), p99(idle), orvane::bench::spread(idle_p99, 1, 2).c_str(),
      orvane::bench::median(busy), p99(busy), orvane::bench::spread(busy_p99, 1, 2).c_str(),
      p99(busy) / p99(idle));
  std::fflush(stdout);
  orvane::process_exit(0);  // sessions end with the process
}
