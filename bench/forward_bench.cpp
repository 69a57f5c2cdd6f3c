// Port forwards on the user's path against OpenSSH's `ssh -L` to the same
// test sshd (127.0.0.1, needs root as the tests do). Ours is made the way
// the page makes it: the profile, the saved server, the session and the
// forward are all created and started by commands through the dispatcher.
// Both sides forward to the same local servers and are logged in before
// timing. Rounds take turns (ours, ssh -L, ours, ...), each side at least
// five times:
//   - download: the server side sends 256 MiB, the client hashes what came;
//   - upload: the client sends 256 MiB, the server side hashes what came;
//   - 200 short connections: connect, a small exchange, both ends closed.
// Each figure prints its median, spread (min-max) and the ratio to ssh -L.
// Then the relay's cost per connection: threads and resident memory with
// 1,000 idle connections held open through one relay.
//
//   orvane_forward_bench [--runs N] [--mib N] [--connections N]
//                        [--only download|upload|short] [--side ours|theirs]
// `--only` and `--side` run one kind on one side, for tracing it.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../tests/ssh_fixture.h"
#include "../tests/tcp_peers.h"
#include "app/command_table.h"
#include "bench_support.h"
#include "commands/command_dispatcher.h"
#include "core/fatal.h"
#include "core/log.h"

namespace {

using Clock = std::chrono::steady_clock;
using orvane::Json;
using orvane::UniqueFd;
using orvane::bench::require;
using orvane::test::SshServer;

struct Options {
  int runs = 5;
  std::size_t bytes = 256u << 20;
  int connections = 200;
  std::string only;  // empty: everything
  std::string side;  // empty: both
};

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// An order-sensitive hash of a byte stream, whatever pieces it arrives in.
class StreamHash {
 public:
  void update(const char* p, std::size_t n) {
    count_ += n;
    while (fill_ > 0 && n > 0) {
      tail_[fill_++] = *p++;
      --n;
      if (fill_ == 8) {
        mix(load(tail_));
        fill_ = 0;
      }
    }
    for (; n >= 8; p += 8, n -= 8) mix(load(p));
    std::memcpy(tail_, p, n);
    fill_ = n;
  }
  std::uint64_t digest() const {
    StreamHash h = *this;
    std::memset(h.tail_ + h.fill_, 0, 8 - h.fill_);
    h.mix(load(h.tail_));
    h.mix(count_);
    return h.h_;
  }
  std::uint64_t count() const { return count_; }

 private:
  static std::uint64_t load(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
  }
  void mix(std::uint64_t w) {
    h_ = (h_ ^ w) * 0x9E3779B97F4A7C15ull;
    h_ ^= h_ >> 29;
  }
  std::uint64_t h_ = 0x243F6A8885A308D3ull;
  std::uint64_t count_ = 0;
  char tail_[8] = {};
  std::size_t fill_ = 0;
};

// What a transfer sends: 1 MiB blocks of random bytes, each led by its own
// number, so a lost, repeated or reordered block changes the hash.
class Payload {
 public:
  static constexpr std::size_t kBlock = 1u << 20;
  explicit Payload(std::size_t bytes) : bytes_(bytes), block_(kBlock) {
    std::mt19937_64 random(36);
    for (std::size_t i = 0; i < kBlock; i += 8) {
      std::uint64_t w = random();
      std::memcpy(block_.data() + i, &w, 8);
    }
    StreamHash h;
    for (std::size_t i = 0; i * kBlock < bytes_; ++i) h.update(block(i), size_of(i));
    digest_ = h.digest();
  }
  std::size_t blocks() const { return (bytes_ + kBlock - 1) / kBlock; }
  std::size_t size_of(std::size_t i) const { return std::min(kBlock, bytes_ - i * kBlock); }
  // Block i; valid until the next call.
  const char* block(std::size_t i) {
    std::uint64_t n = i;
    std::memcpy(block_.data(), &n, 8);
    return block_.data();
  }
  std::size_t bytes() const { return bytes_; }
  std::uint64_t digest() const { return digest_; }

 private:
  std::size_t bytes_;
  std::vector<char> block_;
  std::uint64_t digest_ = 0;
};

bool send_payload(int fd, Payload& payload) {
  for (std::size_t i = 0; i < payload.blocks(); ++i) {
    if (!orvane::test::send_all(fd, std::string_view(payload.block(i), payload.size_of(i)))) {
      return false;
    }
  }
  return true;
}

StreamHash receive_to_end(int fd) {
  StreamHash h;
  std::vector<char> buf(1 << 20);
  ssize_t n;
  while ((n = ::recv(fd, buf.data(), buf.size(), 0)) > 0) {
    h.update(buf.data(), static_cast<std::size_t>(n));
  }
  return h;
}

// The server side: one connection at a time, each served by `serve`.
class TargetServer {
 public:
  explicit TargetServer(std::function<void(int)> serve)
      : serve_(std::move(serve)), listener_(orvane::test::listen_on(0)) {
    port_ = orvane::test::port_of(listener_.get());
    thread_ = std::thread([this] {
      for (;;) {
        UniqueFd c(::accept(listener_.get(), nullptr, nullptr));
        if (!c) return;
        serve_(c.get());
      }
    });
  }
  ~TargetServer() {
    ::shutdown(listener_.get(), SHUT_RDWR);
    thread_.join();
  }
  int port() const { return port_; }

 private:
  std::function<void(int)> serve_;
  UniqueFd listener_;
  int port_ = 0;
  std::thread thread_;
};

// Sends the payload through `port`; the server side answers the count and
// hash of what it got once the client's end of stream reached it.
double upload(int port, Payload& payload) {
  auto t = Clock::now();
  auto c = orvane::test::dial(port);
  require(static_cast<bool>(c), "connecting for the upload");
  require(send_payload(c.get(), payload), "uploading");
  ::shutdown(c.get(), SHUT_WR);
  std::string answer = orvane::test::read_exactly(c.get(), 16);
  double s = seconds_since(t);
  require(answer.size() == 16, "the server side answered the upload's hash");
  std::uint64_t got[2];
  std::memcpy(got, answer.data(), 16);
  require(got[0] == payload.bytes(), "the server side got every uploaded byte");
  require(got[1] == payload.digest(), "the server side's hash of the upload matches");
  return s;
}

double download(int port, const Payload& payload) {
  auto t = Clock::now();
  auto c = orvane::test::dial(port);
  require(static_cast<bool>(c), "connecting for the download");
  StreamHash h = receive_to_end(c.get());
  double s = seconds_since(t);
  require(h.count() == payload.bytes(), "every byte downloaded");
  require(h.digest() == payload.digest(), "the download's hash matches");
  return s;
}

// Seconds for each of `count` connections: connect, 64 bytes there and
// back, the client's end of stream, the server's close seen by the client.
std::vector<double> short_connections(int port, int count) {
  std::vector<double> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    std::string message = orvane::test::pattern(64, static_cast<unsigned>(i + 1));
    auto t = Clock::now();
    auto c = orvane::test::dial(port);
    require(static_cast<bool>(c), "connecting for a short exchange");
    require(orvane::test::send_all(c.get(), message), "sending the short message");
    require(orvane::test::read_exactly(c.get(), 64) == message, "the short answer matches");
    ::shutdown(c.get(), SHUT_WR);
    require(orvane::test::read_to_end(c.get()).empty(), "the server side closed");
    c.reset();
    out.push_back(seconds_since(t));
  }
  return out;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  auto at = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(at, v.size() - 1)];
}

// `ssh -L` forwarding local ports to the servers, logged in and listening
// before it is used.
class OpenSshForward {
 public:
  OpenSshForward(const SshServer& sshd, const std::vector<std::pair<int, int>>& forwards) {
    std::string key = (sshd.dir() / "id_ed25519").string();
    std::string port = std::to_string(sshd.port());
    std::vector<std::string> args = {"ssh",
                                     "-N",
                                     "-q",
                                     "-i",
                                     key,
                                     "-o",
                                     "StrictHostKeyChecking=no",
                                     "-o",
                                     "UserKnownHostsFile=/dev/null",
                                     "-o",
                                     "ExitOnForwardFailure=yes",
                                     "-p",
                                     port};
    for (auto [local, target] : forwards) {
      args.push_back("-L");
      args.push_back(std::to_string(local) + ":127.0.0.1:" + std::to_string(target));
    }
    args.push_back(std::string(SshServer::kUser) + "@127.0.0.1");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      // It ends with the benchmark, and never holds the benchmark's output open.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execvp("ssh", argv.data());
      ::_exit(127);
    }
    for (int i = 0; i < 200; ++i) {
      bool all = true;
      for (auto [local, _] : forwards) all = all && orvane::test::dial(local);
      if (all) return;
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
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// The page's path: a command by name through the dispatcher.
orvane::Answer call(const orvane::AppHandle& app, const std::string& name, Json args) {
  std::promise<orvane::Answer> promise;
  auto future = promise.get_future();
  orvane::commands::deliver_call(orvane::CommandCall{name, std::move(args), app,
                                                     orvane::Resolver([&promise](orvane::Answer a) {
                                                       promise.set_value(std::move(a));
                                                     })},
                                 orvane::app::command_table());
  return future.get();
}

Json call_ok(const orvane::AppHandle& app, const std::string& name, Json args) {
  auto answer = call(app, name, std::move(args));
  if (!answer.ok) std::fprintf(stderr, "%s: %s\n", name.c_str(), answer.json_text().c_str());
  require(answer.ok, name.c_str());
  return Json::parse(answer.json);
}

// A forward made and started by the page's commands; answers its local port.
int start_forward(const orvane::AppHandle& app, const std::string& session_id,
                  const std::string& server_id, const std::string& type, int target) {
  int port = orvane::test::unused_port();
  Json input = {{"name", "bench"},           {"type", type},         {"localPort", port},
                {"remoteHost", "127.0.0.1"}, {"remotePort", target}, {"autoStart", false},
                {"autoReconnect", false}};
  Json made = call_ok(app, "port_forward_create",
                      {{"sessionId", session_id}, {"serverId", server_id}, {"input", input}});
  call_ok(app, "port_forward_start",
          {{"sessionId", session_id}, {"serverId", server_id}, {"forwardId", made["id"]}});
  return port;
}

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
void relay_cost(const orvane::AppHandle& app, const std::string& server_id) {
  constexpr int kIdle = 1000;
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;  // four descriptors a connection in this one process
  ::setrlimit(RLIMIT_NOFILE, &files);
  HoldingServer held;
  int port = start_forward(app, "", server_id, "remote-to-local", held.port());
  auto wait_for = [&](int count) {
    for (int i = 0; i < 3000 && held.accepted() < count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    require(held.accepted() >= count, "every relay connection reached the server");
  };
  // One connection first: the relays' loop is running before the count.
  std::vector<UniqueFd> clients;
  clients.push_back(orvane::test::dial(port));
  wait_for(1);
  long threads_before = status_field("Threads:"), rss_before = status_field("VmRSS:");
  for (int i = 0; i < kIdle; ++i) {
    clients.push_back(orvane::test::dial(port));
    require(static_cast<bool>(clients.back()), "connecting through the relay");
  }
  wait_for(kIdle + 1);
  long threads_after = status_field("Threads:"), rss_after = status_field("VmRSS:");
  // The sink stays: the held connections close, each with its line, as the process ends.
  std::printf(
      "relay, %d idle connections: threads %ld -> %ld (%.3f a connection), resident memory "
      "%.1f -> %.1f MiB (%.1f KiB a connection, clients and server included)\n",
      kIdle, threads_before, threads_after,
      static_cast<double>(threads_after - threads_before) / kIdle, rss_before / 1024.0,
      rss_after / 1024.0, static_cast<double>(rss_after - rss_before) / kIdle);
}

void print_load(const char* when) {
  double load[3] = {0, 0, 0};
  ::getloadavg(load, 3);
  std::printf("load %s: %.2f %.2f %.2f (%ld cores)\n", when, load[0], load[1], load[2],
              ::sysconf(_SC_NPROCESSORS_ONLN));
}

struct Figures {
  std::vector<double> ours, theirs;
};

void report_transfer(const char* what, const Figures& f, std::size_t bytes) {
  double mib = static_cast<double>(bytes) / (1 << 20);
  auto [omin, omax] = std::minmax_element(f.ours.begin(), f.ours.end());
  auto [tmin, tmax] = std::minmax_element(f.theirs.begin(), f.theirs.end());
  double a = orvane::bench::median(f.ours), b = orvane::bench::median(f.theirs);
  std::printf(
      "%s %.0f MiB: ours %.3f s (%.3f-%.3f, %.0f MiB/s), ssh -L %.3f s (%.3f-%.3f, %.0f MiB/s); "
      "throughput ours/ssh -L %.2f (medians of %zu; hashes checked)\n",
      what, mib, a, *omin, *omax, mib / a, b, *tmin, *tmax, mib / b, b / a, f.ours.size());
}

void report_short(const Figures& f, int per_round, const std::vector<double>& ours_p99,
                  const std::vector<double>& theirs_p99) {
  auto ms = [](double s) { return s * 1000; };
  double om = percentile(f.ours, 0.5), tm = percentile(f.theirs, 0.5);
  double o99 = percentile(f.ours, 0.99), t99 = percentile(f.theirs, 0.99);
  auto [op_min, op_max] = std::minmax_element(ours_p99.begin(), ours_p99.end());
  auto [tp_min, tp_max] = std::minmax_element(theirs_p99.begin(), theirs_p99.end());
  std::printf(
      "%d short connections a round (connect, 64 bytes each way, close): ours median %.2f ms p99 "
      "%.2f ms (rounds' p99 %.2f-%.2f), ssh -L median %.2f ms p99 %.2f ms (rounds' p99 "
      "%.2f-%.2f); p99 ours/ssh -L %.2f, median %.2f (%zu rounds)\n",
      per_round, ms(om), ms(o99), ms(*op_min), ms(*op_max), ms(tm), ms(t99), ms(*tp_min),
      ms(*tp_max), o99 / t99, om / tm, ours_p99.size());
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i], value = argv[i + 1];
    if (flag == "--runs") {
      o.runs = std::max(1, std::atoi(value.c_str()));
    } else if (flag == "--mib") {
      o.bytes = static_cast<std::size_t>(std::max(1, std::atoi(value.c_str()))) << 20;
    } else if (flag == "--connections") {
      o.connections = std::max(1, std::atoi(value.c_str()));
    } else if (flag == "--only") {
      o.only = value;
    } else if (flag == "--side") {
      o.side = value;
    } else {
      std::fprintf(stderr, "unknown flag %s\n", flag.c_str());
      orvane::process_exit(2);
    }
  }
  if (argc % 2 == 0) {
    std::fprintf(stderr, "every flag takes a value\n");
    orvane::process_exit(2);
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orvane;
  Options options = parse(argc, argv);
  auto& sshd = SshServer::shared();
  console::set_sink([](console::Stream, std::string_view) {});
  bench::TempDirectory home("orvane-forward-bench");
  ::setenv("HOME", home.path().c_str(), 1);  // no known_hosts of the machine's
  auto app = std::make_shared<App>(std::make_shared<bench::NullShell>());
  require(static_cast<bool>(state::init_app_state(*app, home.path())), "init_app_state");
  call_ok(app, "create_profile",
          {{"displayName", "Bench"}, {"password", bench::kPassword}, {"migrateLegacy", false}});
  require(call_ok(app, "authenticate", {{"password", bench::kPassword}}) == true, "authenticate");
  Json server = {{"name", "bench"},
                 {"host", "127.0.0.1"},
                 {"port", sshd.port()},
                 {"username", SshServer::kUser},
                 {"authType", "password"},
                 {"protocol", "ssh"},
                 {"password", SshServer::kPassword}};
  std::string server_id = call_ok(app, "create_server", {{"server", server}})["id"];
  std::string session_id = call_ok(app, "ssh_connect", {{"serverId", server_id}});

  Payload payload(options.bytes);
  Payload served(options.bytes);  // the server side's own copy: blocks are written as they go
  TargetServer source([&](int fd) { send_payload(fd, served); });
  TargetServer sink([](int fd) {
    StreamHash h = receive_to_end(fd);
    std::uint64_t answer[2] = {h.count(), h.digest()};
    orvane::test::send_all(fd, std::string_view(reinterpret_cast<char*>(answer), 16));
  });
  TargetServer echo([](int fd) {
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) {
      if (!orvane::test::send_all(fd, std::string_view(buf, static_cast<std::size_t>(n)))) break;
    }
  });

  int ours_down = start_forward(app, session_id, server_id, "local-to-remote", source.port());
  int ours_up = start_forward(app, session_id, server_id, "local-to-remote", sink.port());
  int ours_short = start_forward(app, session_id, server_id, "local-to-remote", echo.port());
  int theirs_down = test::unused_port(), theirs_up = test::unused_port(),
      theirs_short = test::unused_port();
  OpenSshForward openssh(
      sshd, {{theirs_down, source.port()}, {theirs_up, sink.port()}, {theirs_short, echo.port()}});

  bool ours = options.side != "theirs", theirs = options.side != "ours";
  auto wanted = [&](const char* kind) { return options.only.empty() || options.only == kind; };
  std::printf("ours: pid %d; ssh -L: pid %d\n", ::getpid(), openssh.pid());
  print_load("before");
  std::fflush(stdout);
  Figures down, up, quick;
  std::vector<double> ours_p99, theirs_p99;
  for (int i = 0; i < options.runs; ++i) {
    // The first side of each kind takes turns too, so neither always goes first.
    bool ours_first = i % 2 == 0;
    for (int turn = 0; turn < 2; ++turn) {
      bool this_is_ours = (turn == 0) == ours_first;
      if (this_is_ours ? !ours : !theirs) continue;
      auto keep = [&](Figures& f, double s) { (this_is_ours ? f.ours : f.theirs).push_back(s); };
      if (wanted("download")) keep(down, download(this_is_ours ? ours_down : theirs_down, payload));
      if (wanted("upload")) keep(up, upload(this_is_ours ? ours_up : theirs_up, payload));
      if (wanted("short")) {
        auto times =
            short_connections(this_is_ours ? ours_short : theirs_short, options.connections);
        (this_is_ours ? ours_p99 : theirs_p99).push_back(percentile(times, 0.99));
        auto& all = this_is_ours ? quick.ours : quick.theirs;
        all.insert(all.end(), times.begin(), times.end());
      }
    }
  }
  if (ours && theirs) {
    if (wanted("download")) report_transfer("download", down, payload.bytes());
    if (wanted("upload")) report_transfer("upload", up, payload.bytes());
    if (wanted("short")) report_short(quick, options.connections, ours_p99, theirs_p99);
  }
  print_load("after");
  openssh.stop();
  if (options.only.empty() && ours && theirs) relay_cost(app, server_id);
  std::fflush(stdout);
  orvane::process_exit(0);  // sessions and forwards end with the process
}
