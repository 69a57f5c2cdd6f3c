// SSH terminal benchmarks against the test sshd on 127.0.0.1 (needs root, as
// the tests do). Prints times and ratios:
//  - terminal output throughput, channel to events, for 16 MiB, against the
//    OpenSSH client writing the same stream to /dev/null;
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

  void emit(const std::string& event, const std::string& payload) override {
    if (event.rfind("ssh-output-", 0) != 0) return;
    std::size_t n = payload.size() > 2 ? std::count(payload.begin(), payload.end(), ',') + 1 : 0;
    bytes += n;
    if (n < 4096) {  // small events carry the echoes; decode them
      std::lock_guard lock(mutex);
      for (const auto& b : orvane::Json::parse(payload)) tail += static_cast<char>(b.get<int>());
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
                                          state)) {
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
  send(*id, "head -c " + std::to_string(kBytes) + " /dev/zero\n");
  while (shell->bytes - before < kBytes && seconds_since(start) < 120) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  double ours = seconds_since(start);
  std::string key = (sshd.dir() / "id_ed25519").string();
  std::string ssh_cmd = "ssh -q -i " + key +
                        " -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -p " +
                        std::to_string(sshd.port()) + " " + SshServer::kUser +
                        "@127.0.0.1 'head -c " + std::to_string(kBytes) + " /dev/zero' > /dev/null";
  start = Clock::now();
  if (std::system(ssh_cmd.c_str()) != 0) return 1;
  double openssh = seconds_since(start);
  std::printf(
      "terminal throughput, 16 MiB: ours %.3f s (%.1f MiB/s), ssh to /dev/null %.3f s; "
      "ratio ours/ssh %.2f\n",
      ours, 16 / ours, openssh, ours / openssh);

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
    return times[times.size() / 2];
  };
  auto echo_id = orvane::commands::ssh_connect(server_id, app, state);
  if (!echo_id) return 1;
  send(*echo_id, "\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  double idle = round_trips(*echo_id, 20);
  auto session = (*orvane::active_profile::get_active(state))->ssh_manager->session(*echo_id);
  auto bulk = (*session)->handle->open_session_channel();
  if (!bulk || !(*bulk)->request_exec("cat /dev/zero")) return 1;
  std::atomic<bool> draining{true};
  std::thread drain([&] {
    while (draining) (*bulk)->inbox().next_for(std::chrono::milliseconds(50));
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  double busy = round_trips(*echo_id, 20);
  draining = false;
  drain.join();
  std::printf(
      "echo round trip (median of 20): idle %.2f ms, with a bulk channel %.2f ms; "
      "ratio busy/idle %.2f\n",
      idle, busy, busy / idle);
  std::filesystem::remove_all(bench.dir);
  std::fflush(stdout);
  orvane::process_exit(0);  // sessions end with the process
}
