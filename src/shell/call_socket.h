// Calls from the page that come straight from the web process (its page
// channel) to a thread of ours, not through WebKit's messages and the
// window's thread: there they waited behind a flood's parcels, tens of
// milliseconds at times. The socket is an abstract Unix socket of a random
// name; a connection counts only from a process of this user that first
// sends the secret, which only the window gives the web process. Each
// message is framed as (u32 little-endian length, the text the page would
// have posted) and handed on in order, as the page posted it; an empty frame
// says a new document begins, in order with the old one's last messages.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "core/app_error.h"
#include "core/owned_thread.h"
#include "core/unique_fd.h"

namespace orvane::shell {

class CallSocket {
 public:
  using Deliver = std::function<void(std::string)>;
  using PageChanged = std::function<void()>;
  // The longest message: a piece of a large call (half a MiB of base64) and
  // its envelope, with room to spare.
  static constexpr std::size_t kMostMessage = 4u << 20;

  static Result<std::unique_ptr<CallSocket>> open(Deliver deliver, PageChanged page_changed);
  ~CallSocket();
  CallSocket(const CallSocket&) = delete;
  CallSocket& operator=(const CallSocket&) = delete;

  // The abstract name (without its leading NUL) and the secret to send first.
  const std::string& name() const { return name_; }
  const std::string& secret() const { return secret_; }
  // Whether a peer that sent the secret is connected (it then says when a
  // new document begins).
  bool connected() const { return known_peers_ > 0; }

 private:
  CallSocket(UniqueFd listener, UniqueFd wake, std::string name, std::string secret,
             Deliver deliver, PageChanged page_changed);
  void run();
  void serve();

  UniqueFd listener_;
  UniqueFd wake_;
  std::string name_;
  std::string secret_;
  Deliver deliver_;
  PageChanged page_changed_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> known_peers_{0};
  OwnedThread thread_;
};

}  // namespace orvane::shell
