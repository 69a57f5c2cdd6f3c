// SSH terminal benchmarks against the test sshd on 127.0.0.1 (needs root, as
// the tests do). Prints times and ratios:
//  - terminal output throughput of the back end alone (channel to output
//    chunks), for 16 MiB of text, against the OpenSSH client writing the
//    same stream through a remote terminal to /dev/null, login excluded
//    (bench/terminal_bench.py measures the whole path to the screen);
//  - the input-echo round trip while a bulk channel streams on the same
//    connection, against the same round trip on an idle connection.
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "../tests/ssh_fixture.h"
#include "bench_support.h"
#include "commands/server_commands.h"
#include "commands/ssh_commands.h"
#include "core/fatal.h"

namespace {

using Clock = std::chrono::steady_clock;
using orvane::test::SshServer;

// Counts the bytes of the output events and remembers the newest text.
class CountingShell : public orvane::Shell {
 public:
  std::atomic<std::size_t> bytes{0};
  std::mutex mutex;
  std::string tail;

  void emit(const std::string&, const std::string&) override {}
  // Output arrives as stream chunks, as the window's shell takes them.
  void emit_stream_bytes(const std::string& event, std::string_view chunk) override {
    if (event.rfind("ssh-output-", 0) != 0) return;
    bytes += chunk.size();
    if (chunk.size() < 4096) {  // small chunks carry the echoes
      std::lock_guard lock(mutex);
      tail += chunk;
      if (tail.size() > 65536) tail.erase(0, tail.size() - 65536);
    }
  }
  orvane::Expected<std::filesystem::path, std::string> app_data_dir() override {
    return orvane::fail(std::string("unknown path"));
  }
  bool on_window_event(std::string_view, std::function<void(orvane::WindowEvent)>) override {
    return false;
  }
  bool saw(const std::string& text) {
    std::lock_guard lock(mutex);
    return tail.find(text) != std::string::npos;
  }
};

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

}  // namespace

int main() {
  auto& sshd = SshServer::shared();
  auto shell = std::make_shared<CountingShell>();
  orvane::bench::BenchProfile bench(shell);
  auto app = bench.app;
  auto& state = bench.state();
  std::string server_id = orvane::bench::unlock_and_add_test_server(bench, sshd);
  auto send = [&](const std::string& id, const std::string& text) {
    if (!orvane::commands::ssh_send_input(id, std::vector<std::uint8_t>(text.begin(), text.end()),
                                          *bench.profile()->ssh_manager)) {
      std::fprintf(stderr, "sending failed\n");
    }
  };

  // 1. Throughput.
  constexpr std::size_t kBytes = 16 * 1024 * 1024;
  auto id = orvane::commands::ssh_connect(server_id, app, state);
  if (!id) return 1;
  send(*id, "stty raw -echo\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::size_t before = shell->bytes;
  auto start = Clock::now();
  const std::string text_stream =
      "yes 'The quick brown fox jumps over the lazy dog 0123456789' | head -c " +
      std::to_string(kBytes);
  send(*id, text_stream + "\n");
  while (shell->bytes - before < kBytes && seconds_since(start) < 120) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  double ours = seconds_since(start);
  std::string key = (sshd.dir() / "id_ed25519").string();
  // OpenSSH's client through a remote terminal too, its login timed apart
  // and taken off, as ours is timed from the command on.
  auto openssh_run = [&](const std::string& command) {
    std::string ssh_cmd = "ssh -tt -q -i " + key +
                          " -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -p " +
                          std::to_string(sshd.port()) + " " + SshServer::kUser + "@127.0.0.1 \"" +
                          command + "\" > /dev/null < /dev/null";
    auto t = Clock::now();
    if (std::system(ssh_cmd.c_str()) != 0) std::fprintf(stderr, "ssh failed\n");
    return seconds_since(t);
  };
  double openssh = openssh_run("stty raw -echo; " + text_stream) - openssh_run("true");
  std::printf(
      "terminal throughput, back end only (channel to events), 16 MiB of text: ours %.3f s "
      "(%.1f MiB/s), ssh -tt to /dev/null %.3f s (login excluded); throughput ratio ours/ssh "
      "%.2f\n",
      ours, 16 / ours, openssh, openssh / ours);

  // 2. Echo round trip, idle and with a bulk channel streaming.
  auto round_trips = [&](const std::string& session, int count) {
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
      std::string marker = "mark" + std::to_string(i) + "x" + std::to_string(rand());
      auto t = Clock::now();
      send(session, "echo " + marker + "\n");
      while (!shell->saw(marker) && seconds_since(t) < 10) std::this_thread::yield();
      times.push_back(seconds_since(t) * 1000);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() * 99 / 100];
  };
  auto echo_id = orvane::commands::ssh_connect(server_id, app, state);
  if (!echo_id) return 1;
  send(*echo_id, "\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  double idle = round_trips(*echo_id, 100);
  auto session = (*orvane::active_profile::get_active(state))->ssh_manager->session(*echo_id);
  auto bulk = (*session)->handle->open_session_channel();
  if (!bulk || !(*bulk)->request_exec("cat /dev/zero")) return 1;
  std::atomic<bool> draining{true};
  std::thread drain([&] {
    while (draining) (*bulk)->inbox().next_for(std::chrono::milliseconds(50));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  double busy = round_trips(*echo_id, 100);
  draining = false;
  drain.join();
  std::printf(
      "echo round trip (p99 of 100): idle %.2f ms, with a bulk channel %.2f ms; "
      "ratio busy/idle %.2f\n",
      idle, busy, busy / idle);
  std::filesystem::remove_all(bench.dir);
  std::fflush(stdout);
  orvane::process_exit(0);  // sessions end with the process
}
