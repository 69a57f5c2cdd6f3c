/*
 * Carries every relay connection on one epoll thread, with a second thread used only for host-name
 * look-ups that may block. Accepting threads call add, which queues the socket under the loop's
 * mutex and writes the eventfd. The loop then takes arrivals, resolves numeric hosts at once and
 * queues names for the look-up thread, whose answers come back through the same queue and wake.
 * Each relay moves from LookingUp to Connecting to Copying, with a deadline in a sorted set until
 * it connects. Copying reads once per event, sends at once and keeps only the unsent rest; erasing
 * a relay's map entry in close closes both of its sockets.
 */
#include "port_forwarding/relay_hub.h"

#include <fcntl.h>
#include <netdb.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/app_error.h"
#include "core/log.h"

namespace orvane::port_forwarding {

using console::Symbol;
using Clock = std::chrono::steady_clock;

namespace {

constexpr console::Tag kRelay{"Remote→Local", console::Stream::Out};
// What one read takes from a socket; only what the other side does not
// take at once is kept, per connection.
constexpr std::size_t kScratch = 64u << 10;
constexpr std::uint64_t kWakeKey = 0;  // relay keys are id * 2 + side, ids from 1

// It lives at process level, not per hub, and is atomic because set_connect_limit may run on any
// thread while the loop thread reads it in begin.
std::atomic<std::chrono::milliseconds> connect_limit_now{
    std::chrono::seconds(RelayHub::kConnectLimitSeconds)};

// Frees the list that getaddrinfo returns when an Addresses goes.
struct AddrInfoDeleter {
  void operator()(addrinfo* a) const { ::freeaddrinfo(a); }
};
using Addresses = std::unique_ptr<addrinfo, AddrInfoDeleter>;

std::string os_text(int error) {
  return IoError::from_errno(error).display();
}

// Looks the target up; `numeric_only` answers at once, and an empty list
// when the host is a name.
Result<Addresses> look_up(const RelayTarget& target, bool numeric_only) {
  addrinfo hints{};
  // AF_UNSPEC lets one look-up yield both IPv4 and IPv6 addresses, which try_next_address walks in
  // the resolver's order; the port goes in as decimal text, so 8080 becomes "8080".
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  if (numeric_only) hints.ai_flags = AI_NUMERICHOST;
  addrinfo* found = nullptr;
  int rc = ::getaddrinfo(target.host.c_str(), std::to_string(target.port).c_str(), &hints, &found);
  // With AI_NUMERICHOST, a host name gives EAI_NONAME; it becomes a null Addresses, which begin
  // reads as "send to the look-up thread" rather than as a failure.
  if (numeric_only && rc == EAI_NONAME) return Addresses();
  if (rc != 0) {
    return fail(
        AppError::text("failed to lookup address information: " + std::string(::gai_strerror(rc))));
  }
  return Addresses(found);
}

// One direction of a connection: what was read and not yet written.
struct Direction {
  std::string pending;
  // Set when a read from this direction's source returned 0 bytes.
  bool eof = false;
  // Set once that end has been passed on by shutting down writing on the other socket.
  bool done = false;
  // Counts only bytes that send accepted; the closing line reports it.
  std::uint64_t moved = 0;
};

struct Relay {
  enum class Stage { LookingUp, Connecting, Copying };
  enum Side { kClient = 0, kOnward = 1 };

  std::uint64_t id = 0;
  std::shared_ptr<const RelayTarget> target;
  UniqueFd fds[2];
  std::uint32_t watched[2] = {0, 0};  // the epoll interest of each side; 0: not in the set
  Stage stage = Stage::LookingUp;
  // Covers the look-up and the connect together: it is set in begin and dropped from deadlines in
  // connected.
  Clock::time_point deadline;
  Addresses addresses;
  // A cursor into addresses that each try advances before connecting, so a retry starts at the
  // following entry.
  addrinfo* next_address = nullptr;
  // Kept until a real failure replaces it, so connect_failed shows this text when the list offered
  // no address to try.
  std::string last_error = "could not resolve to any address";
  Direction up;    // client → onward
  Direction down;  // onward → client

  std::string target_text() const { return target->host + ":" + std::to_string(target->port); }
};

}  // namespace

struct RelayHub::Loop {
  UniqueFd epoll;
  UniqueFd wake;

  // Filled by other threads, taken by the loop.
  std::mutex mutex;
  std::vector<std::pair<UniqueFd, std::shared_ptr<const RelayTarget>>> arrived;
  std::vector<std::pair<std::uint64_t, Result<Addresses>>> looked_up;

  // The look-up thread's queue: names may wait on the network.
  std::mutex lookup_mutex;
  std::condition_variable_any lookup_wake;
  std::deque<std::pair<std::uint64_t, std::shared_ptr<const RelayTarget>>> to_look_up;

  // The loop thread's own.
  std::unordered_map<std::uint64_t, std::unique_ptr<Relay>> relays;
  // Ordered by time first, so begin() is the nearest deadline; the id keeps equal times apart.
  std::set<std::pair<Clock::time_point, std::uint64_t>> deadlines;
  std::uint64_t next_id = 1;
  // One read buffer serves all relays: only the loop thread uses it, and each read's bytes are
  // sent or copied into pending before the next read.
  std::vector<char> scratch = std::vector<char>(kScratch);

  // Adds 1 to the eventfd counter, which makes it readable so epoll_wait returns with kWakeKey;
  // several signals before a drain give one wake.
  void signal() {
    std::uint64_t one = 1;
    (void)!::write(wake.get(), &one, sizeof one);
  }

  void run(std::stop_token stop) {
    pthread_setname_np(pthread_self(), "orvane-relays");
    epoll_event events[256];
    while (!stop.stop_requested()) {
      // The timeout is the nearest connect deadline, so expire runs on time even when no I/O
      // arrives.
      int n = ::epoll_wait(epoll.get(), events, 256, timeout_ms());
      // On an error other than EINTR, n is negative and no event is handled; the pause keeps a
      // lasting error from spinning the loop.
      if (n < 0 && errno != EINTR) {
        console::line(kRelay, Symbol::Error, "Relay loop error: " + os_text(errno));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      for (int i = 0; i < n; ++i) {
        std::uint64_t key = events[i].data.u64;
        if (key == kWakeKey) {
          take_arrivals();
          continue;
        }
        // Key 7 is relay 3 (7 / 2) on its onward side (7 % 2 = 1). An event for a relay closed
        // earlier in the same batch finds no entry and is dropped.
        auto it = relays.find(key / 2);
        if (it != relays.end()) ready(*it->second, static_cast<int>(key % 2));
      }
      // Runs after every wait, whether it ended for events, a wake or the timeout.
      expire();
    }
  }

  void look_up_names(std::stop_token stop) {
    pthread_setname_np(pthread_self(), "orvane-lookups");  // at most 15 characters
    for (;;) {
      std::unique_lock lock(lookup_mutex);
      // The wait returns false only when stop is requested with the queue empty, so names already
      // queued are still looked up.
      if (!lookup_wake.wait(lock, stop, [&] { return !to_look_up.empty(); })) return;
      auto [id, target] = std::move(to_look_up.front());
      to_look_up.pop_front();
      // Unlocked before the look-up, which may block on the network, so begin can queue more names
      // meanwhile.
      lock.unlock();
      auto found = look_up(*target, false);
      {
        std::lock_guard done(mutex);
        looked_up.emplace_back(id, std::move(found));
      }
      // The answer travels through the loop's queue and wake, because relays are touched only on
      // the loop thread.
      signal();
    }
  }

  int timeout_ms() const {
    // -1 makes epoll_wait wait without limit when no connect is pending.
    if (deadlines.empty()) return -1;
    auto left = deadlines.begin()->first - Clock::now();
    // Rounded up so the wait does not end just short of the deadline and spin: 0.3 ms left waits 1
    // ms, and a passed deadline gives 0.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::max<decltype(ms)>(ms, 0));
  }

  void take_arrivals() {
    std::uint64_t drained;
    (void)!::read(wake.get(), &drained, sizeof drained);
    decltype(arrived) new_ones;
    decltype(looked_up) answers;
    {
      std::lock_guard lock(mutex);
      // Swapping takes whole batches and releases the mutex before any relay work, so add and the
      // look-up thread wait only for the swap.
      new_ones.swap(arrived);
      answers.swap(looked_up);
    }
    for (auto& [client, target] : new_ones) begin(std::move(client), std::move(target));
    for (auto& [id, found] : answers) {
      auto it = relays.find(id);
      if (it == relays.end()) continue;  // it ran out of time meanwhile
      Relay& r = *it->second;
      if (!found) {
        connect_failed(r, found.error().to_string());
        continue;
      }
      r.addresses = std::move(*found);
      r.next_address = r.addresses.get();
      try_next_address(r);
    }
  }

  void begin(UniqueFd client, std::shared_ptr<const RelayTarget> target) {
    auto owned = std::make_unique<Relay>();
    Relay& r = *owned;
    r.id = next_id++;
    r.target = std::move(target);
    r.fds[Relay::kClient] = std::move(client);
    ::fcntl(r.fds[Relay::kClient].get(), F_SETFL,
            ::fcntl(r.fds[Relay::kClient].get(), F_GETFL) | O_NONBLOCK);
    // The deadline starts here, so a name look-up counts toward the connect limit.
    r.deadline = Clock::now() + connect_limit_now.load();
    relays.emplace(r.id, std::move(owned));
    deadlines.emplace(r.deadline, r.id);
    auto numeric = look_up(*r.target, true);
    if (!numeric) {
      connect_failed(r, numeric.error().to_string());
    } else if (*numeric) {
      r.addresses = std::move(*numeric);
      r.next_address = r.addresses.get();
      try_next_address(r);
    } else {
      {
        std::lock_guard lock(lookup_mutex);
        to_look_up.emplace_back(r.id, r.target);
      }
      lookup_wake.notify_one();
    }
  }

  // Connects to the next address the target resolved to; the last failure
  // is the connection's when none is left.
  void try_next_address(Relay& r) {
    // Set before trying, so ready treats the onward socket's writability as the connect's
    // completion.
    r.stage = Relay::Stage::Connecting;
    while (addrinfo* a = r.next_address) {
      // Advanced first, so every continue here, and a retry from ready, moves on to the next
      // entry.
      r.next_address = a->ai_next;
      UniqueFd fd(
          ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol));
      if (!fd) {
        r.last_error = os_text(errno);
        continue;
      }
      // A non-blocking connect may finish at once; copying then starts without a wait.
      if (::connect(fd.get(), a->ai_addr, a->ai_addrlen) == 0) {
        r.fds[Relay::kOnward] = std::move(fd);
        connected(r);
        return;
      }
      // EINPROGRESS means the result comes later as writability; any other error moves on to the
      // next address.
      if (errno != EINPROGRESS) {
        r.last_error = os_text(errno);
        continue;
      }
      r.fds[Relay::kOnward] = std::move(fd);
      if (auto watching = watch(r, Relay::kOnward, EPOLLOUT); !watching) {
        r.last_error = watching.error().to_string();
        r.fds[Relay::kOnward].reset();
        continue;
      }
      return;
    }
    // Reached when no socket is in flight: every address failed, or none was listed.
    connect_failed(r, r.last_error);
  }

  void connected(Relay& r) {
    r.stage = Relay::Stage::Copying;
    // The deadline guards only the connect, so an open connection may stay idle.
    deadlines.erase({r.deadline, r.id});
    r.addresses.reset();
    r.next_address = nullptr;
    console::line(kRelay, Symbol::Ok, "Connected to local " + r.target_text());
    // after_io sets the first interest: both sides are readable, since nothing is pending yet.
    after_io(r);
  }

  void connect_failed(Relay& r, const std::string& error) {
    console::line(kRelay, Symbol::Error,
                  "Failed to connect to local " + r.target_text() + ": " + error);
    // close erases the relay, so r must not be used after this call.
    close(r);
  }

  void expire() {
    auto now = Clock::now();
    while (!deadlines.empty() && deadlines.begin()->first <= now) {
      std::uint64_t id = deadlines.begin()->second;
      deadlines.erase(deadlines.begin());
      auto it = relays.find(id);
      if (it != relays.end()) connect_failed(*it->second, os_text(ETIMEDOUT));
    }
  }

  // Sets a side's epoll interest; a side nobody waits on leaves the set, so
  // its hang-up cannot spin the loop.
  Result<void> watch(Relay& r, int side, std::uint32_t events) {
    std::uint32_t& now = r.watched[side];
    if (now == events) return {};
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = r.id * 2 + static_cast<std::uint64_t>(side);
    // 0 removes the fd, a side not yet in the set is added, and otherwise its mask is replaced;
    // EPOLLIN to EPOLLIN|EPOLLOUT modifies.
    int op = events == 0 ? EPOLL_CTL_DEL : now == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
    if (::epoll_ctl(epoll.get(), op, r.fds[side].get(), &ev) != 0)
      return fail(AppError::text(os_text(errno)));
    // Recorded only on success, so watched follows what epoll accepted.
    now = events;
    return {};
  }

  void ready(Relay& r, int side) {
    if (r.stage == Relay::Stage::Connecting) {
      // While connecting, only the onward socket is in the set.
      if (side != Relay::kOnward) return;
      int error = 0;
      socklen_t len = sizeof error;
      ::getsockopt(r.fds[side].get(), SOL_SOCKET, SO_ERROR, &error, &len);
      if (error == 0) {
        connected(r);
        return;
      }
      r.last_error = os_text(error);
      (void)watch(r, side, 0);
      r.fds[side].reset();
      try_next_address(r);
      return;
    }
    if (r.stage != Relay::Stage::Copying) return;
    // The direction read from this side, and the one written to it.
    Direction& from_here = side == Relay::kClient ? r.up : r.down;
    Direction& to_here = side == Relay::kClient ? r.down : r.up;
    int here = r.fds[side].get();
    int there = r.fds[1 - side].get();
    std::optional<std::string> error;
    // Interest, not the event's flags, decides the work: a hang-up or error event still leads into
    // recv or send, which report it.
    if (r.watched[side] & EPOLLIN) error = read(from_here, here, there);
    // Skipped after a read error, so the relay closes on the first failure.
    if (!error && (r.watched[side] & EPOLLOUT)) error = flush(to_here, here);
    if (error) {
      console::line(kRelay, Symbol::Error, "Transfer error: " + *error);
      close(r);
      return;
    }
    after_io(r);
  }

  // Reads once and writes what it can at once; only the rest is kept.
  std::optional<std::string> read(Direction& d, int from, int to) {
    // A single recv per event: interest is level-triggered, so more data wakes the loop again and
    // one busy relay does not hold up the rest.
    ssize_t n = ::recv(from, scratch.data(), scratch.size(), 0);
    if (n == 0) {
      d.eof = true;
      return std::nullopt;
    }
    if (n < 0) {
      // No data after all, or an interrupt: this is not an error, and the interest fires again.
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return std::nullopt;
      return os_text(errno);
    }
    std::string_view bytes(scratch.data(), static_cast<std::size_t>(n));
    auto error = send_some(d, to, bytes);
    // pending is empty whenever this side is read, since after_io asks for EPOLLIN only then. If
    // 64 KiB is read and 40 KiB sent, 24 KiB is kept, and reading stops until it drains.
    if (!bytes.empty()) d.pending.assign(bytes);
    return error;
  }

  std::optional<std::string> flush(Direction& d, int to) {
    std::string_view bytes(d.pending);
    auto error = send_some(d, to, bytes);
    if (bytes.empty()) {
      // Swapping with an empty string frees the capacity, which clear would keep.
      std::string().swap(d.pending);  // an idle connection keeps no buffer
    } else {
      // Drops the sent prefix: with 24 KiB pending and 10 KiB sent, 14 KiB stays.
      d.pending.erase(0, d.pending.size() - bytes.size());
    }
    return error;
  }

  // Sends from the front of `bytes` until the socket takes no more.
  static std::optional<std::string> send_some(Direction& d, int to, std::string_view& bytes) {
    while (!bytes.empty()) {
      // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error here, instead of a SIGPIPE
      // to the process.
      ssize_t n = ::send(to, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
        d.moved += static_cast<std::uint64_t>(n);
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // The socket buffer is full; the rest stays in bytes for the caller to keep.
        return std::nullopt;
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        // A send of 0 bytes for non-empty data would repeat forever, so it ends the relay as an
        // error.
        return n < 0 ? os_text(errno) : std::string("write zero");
      }
    }
    return std::nullopt;
  }

  // Passes ends of stream on once everything before them has gone, then
  // watches each side for what its directions wait on.
  void after_io(Relay& r) {
    for (int side : {Relay::kClient, Relay::kOnward}) {
      Direction& d = side == Relay::kClient ? r.up : r.down;
      // End of stream crosses only after its data: a client that closed with 2 KiB still pending
      // leaves the onward socket writable until those bytes are sent.
      if (d.eof && d.pending.empty() && !d.done) {
        ::shutdown(r.fds[1 - side].get(), SHUT_WR);
        d.done = true;
      }
    }
    if (r.up.done && r.down.done) {
      // up.moved counts bytes from the accepted client, labelled remote; down.moved counts bytes
      // from the local target.
      console::line(kRelay, Symbol::Connect,
                    "Connection closed. Transferred: " + std::to_string(r.up.moved) +
                        " bytes from remote, " + std::to_string(r.down.moved) +
                        " bytes from local");
      close(r);
      return;
    }
    for (int side : {Relay::kClient, Relay::kOnward}) {
      const Direction& from_here = side == Relay::kClient ? r.up : r.down;
      const Direction& to_here = side == Relay::kClient ? r.down : r.up;
      std::uint32_t events = 0;
      // This is the backpressure: a side is read only while its direction is open and empty, so
      // each direction holds at most one read's leftover, kScratch bytes.
      if (!from_here.eof && from_here.pending.empty()) events |= EPOLLIN;
      if (!to_here.pending.empty()) events |= EPOLLOUT;
      if (auto watching = watch(r, side, events); !watching) {
        console::line(kRelay, Symbol::Error, "Transfer error: " + watching.error().to_string());
        close(r);
        return;
      }
    }
  }

  void close(Relay& r) {
    for (int side : {Relay::kClient, Relay::kOnward}) {
      if (r.watched[side]) ::epoll_ctl(epoll.get(), EPOLL_CTL_DEL, r.fds[side].get(), nullptr);
    }
    // Erasing by value does nothing when connected has already dropped the deadline.
    deadlines.erase({r.deadline, r.id});
    relays.erase(r.id);  // closes both sockets
  }
};

RelayHub::RelayHub(std::unique_ptr<Loop> loop) : loop_(std::move(loop)) {}

RelayHub::~RelayHub() {
  // The look-up thread's wait ends with its stop; the loop's needs a wake.
  loop_thread_.request_stop();
  look_up_thread_.request_stop();
  // The check matters because signal writes to wake. The jthreads join after this body, the loop
  // thread first since it is declared last.
  if (loop_->wake) loop_->signal();
}

Result<std::shared_ptr<RelayHub>> RelayHub::start() {
  auto loop = std::make_unique<Loop>();
  loop->epoll = UniqueFd(::epoll_create1(EPOLL_CLOEXEC));
  // The eventfd is non-blocking so that take_arrivals' drain never waits.
  loop->wake = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  // If either fd is missing, start fails, and UniqueFd closes the other.
  if (!loop->epoll || !loop->wake) return fail(AppError::text(os_text(errno)));
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = kWakeKey;
  if (::epoll_ctl(loop->epoll.get(), EPOLL_CTL_ADD, loop->wake.get(), &ev) != 0) {
    return fail(AppError::text(os_text(errno)));
  }
  // Built with new because the constructor is private.
  std::shared_ptr<RelayHub> hub(new RelayHub(std::move(loop)));
  // Out of threads: this start fails, and a thread that did start is
  // stopped and joined as the hub goes.
  Loop* l = hub->loop_.get();
  try {
    // l stays valid for both threads: the hub owns the loop, and both threads join before loop_ is
    // destroyed.
    hub->look_up_thread_ = std::jthread([l](std::stop_token stop) { l->look_up_names(stop); });
    hub->loop_thread_ = std::jthread([l](std::stop_token stop) { l->run(stop); });
  } catch (const std::system_error& e) {
    return fail(AppError::text(std::string(e.what())));
  }
  return hub;
}

std::chrono::milliseconds RelayHub::connect_limit() {
  return connect_limit_now.load();
}

void RelayHub::set_connect_limit(std::chrono::milliseconds limit) {
  connect_limit_now.store(limit);
}

// Runs on an accepting thread; it only queues and wakes the loop.
void RelayHub::add(UniqueFd client, std::shared_ptr<const RelayTarget> target) {
  {
    std::lock_guard lock(loop_->mutex);
    loop_->arrived.emplace_back(std::move(client), std::move(target));
  }
  loop_->signal();
}

}  // namespace orvane::port_forwarding
