// Port-forward throughput against OpenSSH's `ssh -L` on the same test sshd
// (127.0.0.1, needs root as the tests do). Both forward the same local port
// kind to the same local servers, both logged in before timing: 256 MiB are
// sent through each (upload: to a server that counts what it got; download:
// from a server that sends it), five runs a side taking turns, medians and
// the throughput ratio ours / ssh -L printed. Then the relay's cost per
// connection: threads and resident memory with 1,000 idle connections held
// open through one relay.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "../tests/ssh_fixture.h"
#include "../tests/tcp_peers.h"
#include "bench_support.h"
#include "commands/port_forward_commands.h"
#include "commands/ssh_commands.h"
#include "core/fatal.h"
#include "core/log.h"

namespace {

using Clock = std::chrono::steady_clock;
using orvane::UniqueFd;
using orvane::bench::require;
using orvane::test::SshServer;

constexpr std::size_t kBytes = 256u << 20;
constexpr int kRuns = 5;

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Serves one transfer per connection: `sink` reads to the end and answers
// the count as 8 bytes; otherwise it sends kBytes and closes.
class TransferServer {
 public:
  explicit TransferServer(bool sink) : sink_(sink), listener_(orvane::test::listen_on(0)) {
    port_ = orvane::test::port_of(listener_.get());
    thread_ = std::thread([this] { run(); });
  }
  ~TransferServer() {
    ::shutdown(listener_.get(), SHUT_RDWR);
    thread_.join();
  }
  int port() const { return port_; }

 private:
  void run() {
    std::vector<char> buf(1 << 20, 'x');
    for (;;) {
      UniqueFd c(::accept(listener_.get(), nullptr, nullptr));
      if (!c) return;
      if (sink_) {
        std::uint64_t total = 0;
        ssize_t n;
        while ((n = ::recv(c.get(), buf.data(), buf.size(), 0)) > 0) total += n;
        orvane::test::send_all(c.get(), std::string_view(reinterpret_cast<char*>(&total), 8));
      } else {
        for (std::size_t sent = 0; sent < kBytes; sent += buf.size()) {
          if (!orvane::test::send_all(c.get(), std::string_view(buf.data(), buf.size()))) break;
        }
      }
    }
  }
  bool sink_;
  UniqueFd listener_;
  int port_ = 0;
  std::thread thread_;
};

// Seconds to send kBytes through `port` and hear that all arrived.
double upload(int port) {
  std::vector<char> buf(1 << 20, 'u');
  auto t = Clock::now();
  auto c = orvane::test::dial(port);
  require(static_cast<bool>(c), "connecting for the upload");
  for (std::size_t sent = 0; sent < kBytes; sent += buf.size()) {
    require(orvane::test::send_all(c.get(), std::string_view(buf.data(), buf.size())), "uploading");
  }
  ::shutdown(c.get(), SHUT_WR);
  std::string count = orvane::test::read_exactly(c.get(), 8);
  double s = seconds_since(t);
  std::uint64_t total = 0;
  if (count.size() == 8) std::memcpy(&total, count.data(), 8);
  require(total == kBytes, "the sink got every byte");
  return s;
}

double download(int port) {
  auto t = Clock::now();
  auto c = orvane::test::dial(port);
  require(static_cast<bool>(c), "connecting for the download");
  std::vector<char> buf(1 << 20);
  std::size_t total = 0;
  ssize_t n;
  while ((n = ::recv(c.get(), buf.data(), buf.size(), 0)) > 0) total += n;
  double s = seconds_since(t);
  require(total == kBytes, "every byte downloaded");
  return s;
}

// `ssh -L` forwarding two local ports to the two servers, logged in and
// listening before it is used.
class OpenSshForward {
 public:
  OpenSshForward(const SshServer& sshd, int up_local, int up_target, int down_local,
                 int down_target) {
    std::string key = (sshd.dir() / "id_ed25519").string();
    std::string port = std::to_string(sshd.port());
    std::string fwd1 = std::to_string(up_local) + ":127.0.0.1:" + std::to_string(up_target);
    std::string fwd2 = std::to_string(down_local) + ":127.0.0.1:" + std::to_string(down_target);
    std::string login = std::string(SshServer::kUser) + "@127.0.0.1";
    pid_ = ::fork();
    if (pid_ == 0) {
      // It ends with the benchmark, and never holds the benchmark's output open.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execlp("ssh", "ssh", "-N", "-q", "-i", key.c_str(), "-o", "StrictHostKeyChecking=no", "-o",
               "UserKnownHostsFile=/dev/null", "-o", "ExitOnForwardFailure=yes", "-p", port.c_str(),
               "-L", fwd1.c_str(), "-L", fwd2.c_str(), login.c_str(), nullptr);
      ::_exit(127);
    }
    for (int i = 0; i < 200; ++i) {
      if (orvane::test::dial(up_local) && orvane::test::dial(down_local)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    require(false, "ssh -L listening");
  }
  // Before the process ends: the client shares its standard output.
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  ~OpenSshForward() { stop(); }

 private:
  pid_t pid_ = -1;
};

// A field of /proc/self/status as a number ("Threads:", "VmRSS:" in KiB).
long status_field(std::string_view field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field)) return std::stol(line.substr(field.size()));
  }
  return -1;
}

// Accepts connections and holds them open and unread, on one thread.
class HoldingServer {
 public:
  HoldingServer() : listener_(orvane::test::listen_on(0, "127.0.0.1", 4096)) {
    port_ = orvane::test::port_of(listener_.get());
    thread_ = std::thread([this] {
      for (;;) {
        UniqueFd c(::accept(listener_.get(), nullptr, nullptr));
        if (!c) return;
        held_.push_back(std::move(c));
        ++accepted_;
      }
    });
  }
  ~HoldingServer() {
    ::shutdown(listener_.get(), SHUT_RDWR);
    thread_.join();
  }
  int port() const { return port_; }
  int accepted() const { return accepted_; }

 private:
  UniqueFd listener_;
  int port_ = 0;
  std::atomic<int> accepted_{0};
  std::vector<UniqueFd> held_;
  std::thread thread_;
};

// Threads and resident memory that 1,000 idle connections through one
// relay add to the process (its clients and the server they reach included).
void relay_cost(orvane::AppState& state, const std::string& server_id) {
  using namespace orvane;
  constexpr int kIdle = 1000;
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;  // four descriptors a connection in this one process
  ::setrlimit(RLIMIT_NOFILE, &files);
  console::set_sink([](console::Stream, std::string_view) {});
  HoldingServer held;
  int port = test::unused_port();
  auto made = commands::port_forward_create(
      "", server_id,
      {"bench relay", "remote-to-local", static_cast<std::uint16_t>(port), "127.0.0.1",
       static_cast<std::uint16_t>(held.port()), false, false});
  require(static_cast<bool>(made), "port_forward_create (relay)");
  require(static_cast<bool>(commands::port_forward_start(state, "", server_id, made->id)),
          "port_forward_start (relay)");
  auto wait_for = [&](int count) {
    for (int i = 0; i < 3000 && held.accepted() < count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    require(held.accepted() >= count, "every relay connection reached the server");
  };
  // One connection first: the relays' loop is running before the count.
  std::vector<UniqueFd> clients;
  clients.push_back(test::dial(port));
  wait_for(1);
  long threads_before = status_field("Threads:"), rss_before = status_field("VmRSS:");
  for (int i = 0; i < kIdle; ++i) {
    clients.push_back(test::dial(port));
    require(static_cast<bool>(clients.back()), "connecting through the relay");
  }
  wait_for(kIdle + 1);
  long threads_after = status_field("Threads:"), rss_after = status_field("VmRSS:");
  require(static_cast<bool>(commands::port_forward_stop(server_id, made->id)), "stop (relay)");
  // The sink stays: the held connections close, each with its line, as the process ends.
  std::printf(
      "relay, %d idle connections: threads %ld -> %ld (%.3f a connection), resident memory "
      "%.1f -> %.1f MiB (%.1f KiB a connection, clients and server included)\n",
      kIdle, threads_before, threads_after,
      static_cast<double>(threads_after - threads_before) / kIdle, rss_before / 1024.0,
      rss_after / 1024.0, static_cast<double>(rss_after - rss_before) / kIdle);
}

}  // namespace

int main() {
  using namespace orvane;
  auto& sshd = SshServer::shared();
  bench::BenchProfile bench;
  auto& state = bench.state();
  std::string server_id = bench::unlock_and_add_test_server(bench, sshd);
  auto session = commands::ssh_connect(server_id, bench.app, state);
  require(static_cast<bool>(session), "ssh_connect");

  TransferServer sink(true), source(false);
  auto start_tunnel = [&](int target) {
    int port = test::unused_port();
    auto made = commands::port_forward_create(
        "", server_id,
        {"bench", "local-to-remote", static_cast<std::uint16_t>(port), "127.0.0.1",
         static_cast<std::uint16_t>(target), false, false});
    require(static_cast<bool>(made), "port_forward_create");
    require(static_cast<bool>(commands::port_forward_start(state, *session, server_id, made->id)),
            "port_forward_start");
    return port;
  };
  int ours_up = start_tunnel(sink.port());
  int ours_down = start_tunnel(source.port());
  int theirs_up = test::unused_port(), theirs_down = test::unused_port();
  OpenSshForward openssh(sshd, theirs_up, sink.port(), theirs_down, source.port());

  std::vector<double> up_ours, up_theirs, down_ours, down_theirs;
  for (int i = 0; i < kRuns; ++i) {
    up_ours.push_back(upload(ours_up));
    up_theirs.push_back(upload(theirs_up));
    down_ours.push_back(download(ours_down));
    down_theirs.push_back(download(theirs_down));
  }
  auto report = [](const char* what, std::vector<double> ours, std::vector<double> theirs) {
    double a = bench::median(std::move(ours)), b = bench::median(std::move(theirs));
    std::printf(
        "%s 256 MiB through a tunnel: ours %.3f s (%.0f MiB/s), ssh -L %.3f s (%.0f MiB/s); "
        "throughput ratio ours/ssh -L %.2f (medians of %d)\n",
        what, a, 256 / a, b, 256 / b, b / a, kRuns);
  };
  report("upload", up_ours, up_theirs);
  report("download", down_ours, down_theirs);
  openssh.stop();
  relay_cost(state, server_id);
  std::fflush(stdout);
  orvane::process_exit(0);  // sessions and forwards end with the process
}
