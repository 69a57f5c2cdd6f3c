// The page's calls straight from the web process: only a peer that first
// sends the secret is heard, its messages (and the start of a new document)
// arrive whole and in order however the bytes are split, and a peer that
// breaks the framing is dropped.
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
  std::vector<std::string> texts;

  CallSocket::Deliver deliver() {
    return [this](std::string text) { note(std::move(text)); };
  }
  CallSocket::PageChanged page_changed() {
    return [this] { note("<new page>"); };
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

// True when the socket's other end has closed it (read gives 0 or an error).
bool closed_by_peer(int fd) {
  char c;
  timeval wait{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  return read(fd, &c, 1) <= 0;
}

TEST(CallSocket, AKnownPeersMessagesArriveWholeAndInOrder) {
  Heard heard;
  auto socket = CallSocket::open(heard.deliver(), heard.page_changed());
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
    auto socket = CallSocket::open(heard.deliver(), heard.page_changed());
    ASSERT_TRUE(socket);
    UniqueFd fd = connect_to(**socket);
    send_all(fd.get(), (c.known ? frame((*socket)->secret()) : std::string()) + c.bytes);
    EXPECT_TRUE(closed_by_peer(fd.get())) << c.name;
    EXPECT_TRUE(heard.wait_for(0).empty()) << c.name;
  }
}

TEST(CallSocket, ClosingEndsItWhilePeersAreConnected) {
  Heard heard;
  auto socket = CallSocket::open(heard.deliver(), heard.page_changed());
  ASSERT_TRUE(socket);
  UniqueFd fd = connect_to(**socket);
  send_all(fd.get(), frame((*socket)->secret()) + std::string(2, '\0'));  // half a length
  socket->reset();
  EXPECT_TRUE(closed_by_peer(fd.get()));
}

}  // namespace
}  // namespace orvane
