// The window's link with the page channel: only a peer that first sends the
// secret is heard, its messages (and the start of a new document) arrive
// whole and in order however the bytes are split, and a peer that breaks the
// framing is dropped. Frames sent go to the known peer in order, its replies
// come back, and losing it says so.
#include "shell/call_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/unique_fd.h"

namespace orvane {
namespace {

using shell::CallSocket;

struct Heard {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> texts;  // messages, new pages and replies in order
  int lost = 0;

  CallSocket::Handlers handlers() {
    return {[this](std::string text) { note(std::move(text)); }, [this] { note("<new page>"); },
            [this](std::string_view reply) { note("<reply " + std::string(reply) + ">"); },
            [this] {
              std::lock_guard lock(mutex);
              ++lost;
              changed.notify_all();
            }};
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

UniqueFd connect_to(const CallSocket& socket) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, socket.name().data(), socket.name().size());
  auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + socket.name().size());
  EXPECT_EQ(connect(fd.get(), reinterpret_cast<sockaddr*>(&address), length), 0);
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

// True when the socket's other end has closed it (read gives 0 or an error).
bool closed_by_peer(int fd) {
  char c;
  timeval wait{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  return read(fd, &c, 1) <= 0;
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

// Frames go only to a peer that sent the secret, whole and in order, however
// little it reads at a time; its replies come back in order with its
// messages. When it goes, what was sent will have no reply, and the socket
// says so once; nothing is sent until another peer is known.
TEST(CallSocket, FramesGoToTheKnownPeerAndItsRepliesComeBack) {
  Heard heard;
  auto socket = CallSocket::open(heard.handlers());
  ASSERT_TRUE(socket);
  CallSocket& link = **socket;
  EXPECT_FALSE(link.send("P no peer yet"));
  UniqueFd fd = connect_to(link);
  EXPECT_FALSE(link.send("P the secret has not come"));
  send_all(fd.get(), frame(link.secret()) + frame("{\"id\":1}"));
  ASSERT_EQ(heard.wait_for(1).size(), 1u);
  const std::string big(3u << 20, 'p');  // more than the socket holds
  ASSERT_TRUE(link.send("R records"));
  ASSERT_TRUE(link.send(big));
  ASSERT_TRUE(link.send(""));
  const std::string expected = frame("R records") + frame(big) + frame("");
  EXPECT_TRUE(read_bytes(fd.get(), expected.size()) == expected) << "frames lost or reordered";

  send_all(fd.get(), frame(std::string(1, CallSocket::kReplyMark) + "1") + frame("{\"id\":2}"));
  EXPECT_EQ(heard.wait_for(3), (std::vector<std::string>{"{\"id\":1}", "<reply 1>", "{\"id\":2}"}));

  fd.reset();
  EXPECT_EQ(heard.wait_lost(1), 1);
  EXPECT_FALSE(link.send("P the peer is gone"));
  UniqueFd next = connect_to(link);
  send_all(next.get(), frame(link.secret()) + frame("{\"id\":3}"));
  ASSERT_EQ(heard.wait_for(4).size(), 4u);
  ASSERT_TRUE(link.send("P to the new peer"));
  EXPECT_EQ(read_bytes(next.get(), 21), frame("P to the new peer"));
  EXPECT_EQ(heard.wait_lost(1), 1);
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

}  // namespace
}  // namespace orvane
