// The window's link with the page channel: only a peer that first sends the
// secret is heard, its messages (and the start of a new document) arrive
// whole and in order however the bytes are split, and a peer that breaks the
// framing is dropped. Frames sent go to the known peer in order, its replies
// come back, and losing it says so. Whatever other local processes do to the
// socket, it holds a few descriptors, never spins, and hears the page channel.
#include "shell/call_socket.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/unique_fd.h"
#include "page_channel/page_wire.h"

namespace orvane {
namespace {

using shell::CallSocket;

struct Heard {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> texts;  // messages, new pages and replies in order
  int lost = 0;
  std::deque<std::string> outbox;  // frames' bodies waiting for the socket
  std::size_t taken = 0;           // bodies the socket took

  CallSocket::Handlers handlers() {
    return {
        [this](std::string text) { note(std::move(text)); }, [this] { note("<new page>"); },
        [this](std::string_view reply) { note("<reply " + std::string(reply.substr(1)) + ">"); },
        [this] {
          std::lock_guard lock(mutex);
          ++lost;
          changed.notify_all();
        },
        [this](std::string& frames) {
          std::lock_guard lock(mutex);
          for (; !outbox.empty(); outbox.pop_front(), ++taken) {
            page_wire::append_frame(frames, outbox.front());
          }
        }};
  }
  // Queues a frame for the socket to take once a peer is known.
  void send(CallSocket& link, std::string body) {
    {
      std::lock_guard lock(mutex);
      outbox.push_back(std::move(body));
    }
    link.outbound_waiting();
  }
  std::size_t taken_so_far() {
    std::lock_guard lock(mutex);
    return taken;
  }
  void note(std::string text) {
    std::lock_guard lock(mutex);
    texts.push_back(std::move(text));
    changed.notify_all();
  }
  std::vector<std::string> wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(5), [&] { return texts.size() >= count; });
    return texts;
  }
  int wait_lost(int count) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(5), [&] { return lost >= count; });
    return lost;
  }
};

// Connects `fd` to the socket's abstract name; true when it did.
bool reach(int fd, const CallSocket& socket) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, socket.name().data(), socket.name().size());
  auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + socket.name().size());
  return connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
}

UniqueFd connect_to(const CallSocket& socket) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  EXPECT_TRUE(reach(fd.get(), socket));
  return fd;
}

std::string frame(const std::string& text) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((text.size() >> (8 * i)) & 0xFF);
  return out + text;
}

void send_all(int fd, const std::string& bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return;
    at += static_cast<std::size_t>(n);
  }
}

// A peer that sent the secret and a message, once the socket has heard it.
UniqueFd known_peer(CallSocket& link, Heard& heard) {
  UniqueFd fd = connect_to(link);
  const std::size_t before = heard.wait_for(0).size();
  send_all(fd.get(), frame(link.secret()) + frame("{}"));
  EXPECT_EQ(heard.wait_for(before + 1).size(), before + 1);
  return fd;
}

// Reads `size` bytes, or fewer if the other end closes.
std::string read_bytes(int fd, std::size_t size) {
  std::string out(size, '\0');
  std::size_t at = 0;
  while (at < size) {
    ssize_t n = read(fd, out.data() + at, size - at);
    if (n <= 0) break;
    at += static_cast<std::size_t>(n);
  }
  out.resize(at);
  return out;
}

// True when the socket's other end has closed it within `guard`: read gives
// its end or an error, neither a byte nor the guard's timeout.
bool closed_by_peer(int fd, std::chrono::seconds guard = std::chrono::seconds(5)) {
  char c;
  timeval wait{static_cast<time_t>(guard.count()), 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  const ssize_t n = read(fd, &c, 1);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

TEST(CallSocket, AKnownPeersMessagesArriveWholeAndInOrder) {
  Heard heard;
  auto socket = CallSocket::open(heard.handlers());
  ASSERT_TRUE(socket);
  UniqueFd fd = connect_to(**socket);
  const std::string big(1u << 20, 'b');
  std::string bytes = frame((*socket)->secret()) + frame("{\"id\":1}") + frame("") + frame(big) +
                      frame("{\"id\":2}");
  // Split anywhere, even inside a length.
  for (std::size_t at = 0; at < bytes.size(); at += 3001) {
    send_all(fd.get(), bytes.substr(at, 3001));
  }
  EXPECT_EQ(heard.wait_for(4),
            (std::vector<std::string>{"{\"id\":1}", "<new page>", big, "{\"id\":2}"}));
  EXPECT_TRUE((*socket)->connected());
}

TEST(CallSocket, APeerThatBreaksTheRulesIsDroppedUnheard) {
  const std::string too_long(4, '\xff');
  struct Case {
    const char* name;
    bool known;         // sends the secret first
    std::string bytes;  // then these
  };
  const Case cases[] = {
      {"a wrong secret", false, frame("not the secret") + frame("{\"id\":1}")},
      {"no secret, straight to a call", false, frame("{\"id\":1}")},
      {"a frame longer than any message", true, too_long + "x"},
      {"a first frame longer than the secret", false, frame(std::string(100, 's'))},
  };
  for (const Case& c : cases) {
    Heard heard;
    auto socket = CallSocket::open(heard.handlers());
    ASSERT_TRUE(socket);
    UniqueFd fd = connect_to(**socket);
    send_all(fd.get(), (c.known ? frame((*socket)->secret()) : std::string()) + c.bytes);
    EXPECT_TRUE(closed_by_peer(fd.get())) << c.name;
    EXPECT_TRUE(heard.wait_for(0).empty()) << c.name;
  }
}

// Frames are taken only for a peer that sent the secret (until then they
// wait), and reach it whole and in order, however little it reads at a
// time; its replies come back in order with its messages. When it goes, what
// was sent will have no reply, and the socket says so once; what is queued
// then waits for the next peer that is known.
TEST(CallSocket, FramesGoToTheKnownPeerAndItsRepliesComeBack) {
  Heard heard;
  auto socket = CallSocket::open(heard.handlers());
  ASSERT_TRUE(socket);
  CallSocket& link = **socket;
  heard.send(link, "P no peer yet");
  UniqueFd fd = connect_to(link);
  heard.send(link, "P the secret has not come");
  send_all(fd.get(), frame(link.secret()) + frame("{\"id\":1}"));
  ASSERT_EQ(heard.wait_for(1).size(), 1u);
  const std::string big(3u << 20, 'p');  // more than the socket holds
  heard.send(link, "R records");
  heard.send(link, big);
  heard.send(link, "");
  const std::string expected = frame("P no peer yet") + frame("P the secret has not come") +
                               frame("R records") + frame(big) + frame("");
  EXPECT_TRUE(read_bytes(fd.get(), expected.size()) == expected) << "frames lost or reordered";

  send_all(fd.get(), frame(page_wire::reply(1)) + frame("{\"id\":2}"));
  EXPECT_EQ(heard.wait_for(3),
            (std::vector<std::string>{"{\"id\":1}", "<reply " + page_wire::reply(1).substr(1) + ">",
                                      "{\"id\":2}"}));

  fd.reset();
  EXPECT_EQ(heard.wait_lost(1), 1);
  heard.send(link, "P the peer is gone");
  UniqueFd next = connect_to(link);
  send_all(next.get(), frame(link.secret()) + frame("{\"id\":3}"));
  ASSERT_EQ(heard.wait_for(4).size(), 4u);
  heard.send(link, "P to the new peer");
  const std::string after = frame("P the peer is gone") + frame("P to the new peer");
  EXPECT_EQ(read_bytes(next.get(), after.size()), after);
  EXPECT_EQ(heard.wait_lost(1), 1);
}

// A peer that goes partway through a large frame takes the rest of it along:
// the next peer's frames arrive whole, from their first byte.
TEST(CallSocket, APeerLostInsideALargeFrameLeavesTheNextOneWhole) {
  Heard heard;
  auto socket = CallSocket::open(heard.handlers());
  ASSERT_TRUE(socket);
  UniqueFd fd = known_peer(**socket, heard);
  heard.send(**socket, std::string(8u << 20, 'p'));  // far more than the socket holds
  ASSERT_EQ(read_bytes(fd.get(), 1u << 20).size(), 1u << 20);
  fd.reset();
  ASSERT_EQ(heard.wait_lost(1), 1);

  UniqueFd next = known_peer(**socket, heard);
  heard.send(**socket, "R after");
  EXPECT_EQ(read_bytes(next.get(), frame("R after").size()), frame("R after"));
}

TEST(CallSocket, ClosingEndsItWhilePeersAreConnected) {
  Heard heard;
  auto socket = CallSocket::open(heard.handlers());
  ASSERT_TRUE(socket);
  UniqueFd fd = connect_to(**socket);
  send_all(fd.get(), frame((*socket)->secret()) + frame("{}") + std::string(2, '\0'));
  ASSERT_EQ(heard.wait_for(1).size(), 1u);  // known, and half a length read
  socket->reset();
  EXPECT_TRUE(closed_by_peer(fd.get()));
  EXPECT_GE(heard.wait_lost(1), 1) << "what was sent was not said to be lost";
}

// Whatever a peer sent of the secret, it is dropped once its time is up; a
// known peer stays.
TEST(CallSocket, APeerThatDoesNotProveItselfInTimeIsDropped) {
  Heard heard;
  auto socket = CallSocket::open(heard.handlers());
  ASSERT_TRUE(socket);
  CallSocket& link = **socket;
  UniqueFd known = connect_to(link);
  send_all(known.get(), frame(link.secret()));
  const std::string secret = frame(link.secret());
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"nothing", ""},
      {"half a length", secret.substr(0, 2)},
      {"all but the secret's last byte", secret.substr(0, secret.size() - 1)},
  };
  std::vector<UniqueFd> waiting;
  for (const Case& c : cases) {
    waiting.push_back(connect_to(link));
    send_all(waiting.back().get(), c.bytes);
  }
  for (std::size_t i = 0; i < waiting.size(); ++i) {
    EXPECT_TRUE(
        closed_by_peer(waiting[i].get(), CallSocket::kProveWithin + std::chrono::seconds(10)))
        << cases[i].name;
  }
  heard.send(link, "P still known");
  EXPECT_EQ(read_bytes(known.get(), 17), frame("P still known"));
  EXPECT_TRUE(heard.wait_for(0).empty());
}

// Descriptors this process has open.
long open_descriptors() {
  long count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

// A process of this user floods the socket with connections that never send
// the secret: the socket holds a few descriptors, not one a connection, and
// the page channel, which sends the secret as it connects, is heard.
TEST(CallSocket, AFloodOfPeersThatNeverProveThemselvesHoldsFewDescriptors) {
  Heard heard;
  auto socket = CallSocket::open(heard.handlers());
  ASSERT_TRUE(socket);
  CallSocket& link = **socket;
  const long before = open_descriptors();
  constexpr long kFlood = 256;
  std::vector<UniqueFd> flood;
  UniqueFd channel;
  for (long i = 0; i < kFlood; ++i) {
    flood.push_back(connect_to(link));
    if (i == kFlood / 2) {
      channel = connect_to(link);
      send_all(channel.get(), frame(link.secret()) + frame("{\"id\":1}"));
    }
  }
  // The channel's and the unproven peers', once the last connection is taken.
  const long most = static_cast<long>(CallSocket::kMostUnproven) + 1;
  long held = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    held = open_descriptors() - before - kFlood - 1;  // less the flood's ends and the channel's
  } while (held > most && std::chrono::steady_clock::now() < until);
  EXPECT_LE(held, most) << "descriptors the socket holds";
  EXPECT_EQ(heard.wait_for(1), std::vector<std::string>{"{\"id\":1}"});
  heard.send(link, "P after the flood");
  EXPECT_EQ(read_bytes(channel.get(), 21), frame("P after the flood"));
}

std::chrono::nanoseconds process_cpu_time() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// Runs out of descriptors with a peer waiting to be taken, which keeps the
// listener readable, and measures the CPU the process (its other thread is
// the socket's) uses over a second; then frees them and sends the secret.
// 0: it rested and then heard the peer; 2: no setup; 3: it spun; 4: unheard.
int run_out_of_descriptors() {
  Heard heard;
  auto socket = CallSocket::open(heard.handlers());
  if (!socket) return 2;
  UniqueFd peer(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  int highest = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    highest = std::max(highest, std::stoi(entry.path().filename().string()));
  rlimit limit{};
  if (!peer || getrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
  limit.rlim_cur = static_cast<rlim_t>(highest) + 16;
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
  std::vector<UniqueFd> filler;
  for (UniqueFd fd(dup(peer.get())); fd; fd = UniqueFd(dup(peer.get())))
    filler.push_back(std::move(fd));
  if (errno != EMFILE || !reach(peer.get(), **socket)) return 2;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto start = process_cpu_time();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const auto used = process_cpu_time() - start;
  std::fprintf(stderr, "out of descriptors, the socket's thread took %.1f ms of CPU in 1 s\n",
               std::chrono::duration<double, std::milli>(used).count());
  filler.clear();
  send_all(peer.get(), frame((*socket)->secret()) + frame("{\"id\":1}"));
  const bool heard_it = heard.wait_for(1) == std::vector<std::string>{"{\"id\":1}"};
  // A loop that spins takes most of a core; one that rests, microseconds.
  if (used > std::chrono::milliseconds(100)) return 3;
  return heard_it ? 0 : 4;
}

// A child process runs out of descriptors, so the tests beside it do not.
TEST(CallSocket, OutOfDescriptorsItRestsAndThenHearsThePeer) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(run_out_of_descriptors());
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no setup, 3: the socket's thread spun, 4: unheard";
}

// An abstract name has no file permissions, so another user's process can
// connect; it is closed at once, even when it sends the secret: none of its
// calls is heard and nothing is sent to it.
TEST(CallSocket, AnotherUsersProcessIsNeverHeard) {
  if (geteuid() != 0) GTEST_SKIP() << "taking another user's id needs root";
  Heard heard;
  auto socket = CallSocket::open(heard.handlers());
  ASSERT_TRUE(socket);
  CallSocket& link = **socket;
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    for (int attempt = 0; attempt < 20; ++attempt) {
      UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
      if (!reach(fd.get(), link)) continue;
      send_all(fd.get(), frame(link.secret()) + frame("{\"id\":1}"));
      if (!closed_by_peer(fd.get())) ::_exit(3);
    }
    ::_exit(0);
  }
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    heard.send(link, "P for nobody");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: no other user's id, 3: a frame read or left open";
  EXPECT_EQ(heard.taken_so_far(), 0u) << "frames taken for the other user's process";
  EXPECT_TRUE(heard.wait_for(0).empty());
  EXPECT_FALSE(link.connected());
}

}  // namespace
}  // namespace orvane
