// One full metrics poll of the insights dashboard (the four commands, each on
// its own exec channel of an open session) against the test sshd on
// 127.0.0.1 (needs root, as the tests do), 100 times. Prints the median and
// p99 latency, and beside them what the machine itself spends: the four
// command texts run in turn by the local shell, top alone (it waits 150 ms
// for its sample, the floor of a poll), and one empty command over SSH (the
// cost of a channel).
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "../tests/ssh_fixture.h"
#include "bench_support.h"
#include "commands/insights_commands.h"
#include "commands/ssh_commands.h"

namespace {

using Clock = std::chrono::steady_clock;
using orvane::test::SshServer;

constexpr int kPolls = 100;

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

void print(const char* what, const std::vector<double>& ms) {
  std::printf("%-34s median %7.1f ms   p99 %7.1f ms   max %7.1f ms\n", what, percentile(ms, 0.5),
              percentile(ms, 0.99), *std::max_element(ms.begin(), ms.end()));
}

}  // namespace

int main() {
  auto& sshd = SshServer::shared();
  orvane::bench::BenchProfile bench;
  auto& state = bench.state();
  std::string server_id = orvane::bench::unlock_and_add_test_server(bench, sshd);
  auto session = orvane::commands::ssh_connect(server_id, bench.app, state);
  orvane::bench::require(session.has_value(), "ssh_connect");
  auto& insights = *bench.profile()->insights;

  // One poll first, so the rates have an earlier reading as in the dashboard.
  auto first = orvane::commands::insights_get_current_metrics(*session, insights);
  orvane::bench::require(first && first->memory_total > 0, "a metrics poll");

  std::vector<double> polls;
  for (int i = 0; i < kPolls; ++i) {
    auto t = Clock::now();
    auto m = orvane::commands::insights_get_current_metrics(*session, insights);
    polls.push_back(ms_since(t));
    orvane::bench::require(m && m->memory_total > 0, "a metrics poll");
  }

  std::vector<double> empty;
  for (int i = 0; i < kPolls; ++i) {
    auto t = Clock::now();
    orvane::bench::require(insights.execute_command(*session, "true").has_value(), "true");
    empty.push_back(ms_since(t));
  }

  const char* top =
      "top -bn1 2>/dev/null | grep 'Cpu(s)' | sed 's/.*, *\\([0-9.]*\\)%* id.*/\\1/' | awk "
      "'{print 100 - $1}' >/dev/null";
  std::string all = std::string(top) +
                    "; free -b 2>/dev/null | grep Mem | awk '{print $3, $2}' >/dev/null; "
                    "free -b 2>/dev/null | grep Swap | awk '{print $3, $2}' >/dev/null; "
                    "cat /proc/net/dev 2>/dev/null | grep -E 'eth0|ens|enp' | awk '{print $2, "
                    "$10}' >/dev/null";
  auto local = [&](const std::string& script) {
    std::vector<double> ms;
    for (int i = 0; i < kPolls; ++i) {
      auto t = Clock::now();
      orvane::bench::require(std::system(script.c_str()) == 0, "the local commands");
      ms.push_back(ms_since(t));
    }
    return ms;
  };
  auto in_turn = local(all);
  auto top_alone = local(top);

  std::printf("insights metrics poll, %d runs (target: p99 under 250 ms)\n", kPolls);
  print("poll over SSH (4 channels)", polls);
  print("the four in turn, local shell", in_turn);
  print("top alone, local shell", top_alone);
  print("one empty command over SSH", empty);
  std::fflush(stdout);
  orvane::process_exit(0);
}
