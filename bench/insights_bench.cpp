// One full metrics poll of the insights dashboard (the four commands, each on
// its own exec channel of an open session, in-process) against the test sshd
// on 127.0.0.1 (needs root, as the tests do), and the same four commands
// run by OpenSSH's client, logged in once (its shell fed through a pipe,
// each poll timed until a mark after the commands' output), taking turns
// poll by poll, 100 each. Prints each side's median, spread and p99, and
// beside them what the machine itself spends: the four command texts in turn
// by the local shell and top alone (it waits 150 ms for its sample, the
// floor of a poll), taken in the same turns, and one empty command over
// SSH (the cost of a channel). Both sides' memory totals are checked
// against this machine's own (the server is local). The same poll as the
// dashboard makes it, through the page, is bench/insights_page_bench.py.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "../tests/ssh_fixture.h"
#include "bench_support.h"
#include "commands/insights_commands.h"
#include "commands/ssh_commands.h"

namespace {

using Clock = std::chrono::steady_clock;
using orvane::bench::require;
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
  std::printf("%-36s median %7.1f ms (%.1f-%.1f)   p99 %7.1f ms\n", what, percentile(ms, 0.5),
              *std::min_element(ms.begin(), ms.end()), *std::max_element(ms.begin(), ms.end()),
              percentile(ms, 0.99));
}

std::uint64_t machine_memory_bytes() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t kib = 0;
  meminfo >> key >> kib;
  require(key == "MemTotal:", "MemTotal");
  return kib * 1024;
}

}  // namespace

int main() {
  auto& sshd = SshServer::shared();
  orvane::bench::BenchProfile bench;
  auto& state = bench.state();
  std::string server_id = orvane::bench::unlock_and_add_test_server(bench, sshd);
  auto session = orvane::commands::ssh_connect(server_id, bench.app, state);
  require(session.has_value(), "ssh_connect");
  auto& insights = *bench.profile()->insights;
  const std::uint64_t memory = machine_memory_bytes();

  auto ours = [&] {
    auto t = Clock::now();
    auto m = orvane::commands::insights_get_current_metrics(*session, insights);
    const double ms = ms_since(t);
    require(m && m->memory_total == memory && m->cpu_percent >= 0 && m->cpu_percent <= 100,
            "our metrics poll answers this machine's figures");
    return ms;
  };

  const std::string top =
      "top -bn1 2>/dev/null | grep 'Cpu(s)' | sed 's/.*, *\\([0-9.]*\\)%* id.*/\\1/' | awk "
      "'{print 100 - $1}'";
  const std::string four = top +
                           "; free -b 2>/dev/null | grep Mem | awk '{print $3, $2}'; "
                           "free -b 2>/dev/null | grep Swap | awk '{print $3, $2}'; "
                           "cat /proc/net/dev 2>/dev/null | grep -E 'eth0|ens|enp' | awk '{print "
                           "$2, $10}'";
  orvane::bench::PipedChild ssh(
      {"ssh", "-T", "-q", "-i", (sshd.dir() / "id_ed25519").string(), "-o",
       "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR",
       "-p", std::to_string(sshd.port()), std::string(SshServer::kUser) + "@127.0.0.1", "sh"});
  require(ssh.write("echo READY-$((6*7))\n") && ssh.read_until("READY-42\n"), "ssh login");
  auto theirs = [&] {
    std::string out;
    auto t = Clock::now();
    require(ssh.write(four + "; echo END-$((6*7))\n") && ssh.read_until("END-42\n", &out),
            "ssh's poll");
    const double ms = ms_since(t);
    std::istringstream lines(out);
    double cpu = -1;
    std::uint64_t used = 0, total = 0;
    lines >> cpu >> used >> total;
    require(total == memory && cpu >= 0 && cpu <= 100, "ssh's poll answers this machine's figures");
    return ms;
  };
  auto local = [&](const std::string& script) {
    const std::string quiet = "{ " + script + "; } >/dev/null";
    return [quiet] {
      auto t = Clock::now();
      require(std::system(quiet.c_str()) == 0, "the local commands");
      return ms_since(t);
    };
  };
  auto local_four = local(four);
  auto local_top = local(top);

  // One poll of each first, so the rates have an earlier reading as in the dashboard.
  ours();
  theirs();
  std::vector<double> polls, openssh, in_turn, top_alone;
  for (int i = 0; i < kPolls; ++i) {
    polls.push_back(ours());
    openssh.push_back(theirs());
    in_turn.push_back(local_four());
    top_alone.push_back(local_top());
  }
  ssh.end("exit\n");
  std::vector<double> empty;
  for (int i = 0; i < kPolls; ++i) {
    auto t = Clock::now();
    require(insights.execute_command(*session, "true").has_value(), "true");
    empty.push_back(ms_since(t));
  }

  std::printf(
      "insights metrics poll, in-process (the window's figure: bench/insights_page_bench.py), %d "
      "polls a side in turn, memory totals checked (target: p99 under 250 ms)\n",
      kPolls);
  print("ours, over SSH (4 channels)", polls);
  print("ssh, the four in turn (logged in)", openssh);
  std::printf("ratio of medians ssh/ours %.2f\n",
              percentile(openssh, 0.5) / percentile(polls, 0.5));
  print("the four in turn, local shell", in_turn);
  print("top alone, local shell", top_alone);
  print("one empty command over SSH", empty);
  std::fflush(stdout);
  orvane::process_exit(0);
}
