// The window's own link with the page channel in the web process, on a
// thread of ours, not through WebKit's messages and the window's thread:
// there the page's calls waited behind a flood's parcels, and the page's
// answers and output behind WebKit's transport, which carries about 50 MiB/s
// here and queued tens of milliseconds of it. The socket is an abstract Unix
// socket of a random name; a connection counts only from a process of this
// user that first sends the secret, which only the window gives the web
// process. Frames both ways are as page_channel/page_wire.h says.
// From the page channel: the text the page posted, handed on in order; an
// empty frame, which says a new document begins in order with the old one's
// last messages; or a reply to a frame the window sent.
// To it: the frames `outbound` gives, taken on this thread whenever what was
// taken before is written, for the first peer that is known.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "core/owned_thread.h"
#include "core/unique_fd.h"

namespace orvane::shell {

class CallSocket {
 public:
  using Deliver = std::function<void(std::string)>;
  using PageChanged = std::function<void()>;
  // Appends the frames waiting to go (page_wire::append_frame and the like).
  using Outbound = std::function<void(std::string& frames)>;
  // What the socket's thread hands on and asks for. `replied` gets a reply's
  // whole body; `dropped` says the peer frames went to is gone, so none of
  // what was sent will have a reply.
  struct Handlers {
    Deliver deliver;
    PageChanged page_changed;
    std::function<void(std::string_view)> replied;
    std::function<void()> dropped;
    Outbound outbound;
  };
  // The longest message: a piece of a large call (half a MiB of base64) and
  // its envelope, with room to spare.
  static constexpr std::size_t kMostMessage = 4u << 20;
  // Any local process of this user may connect. One that has not sent the
  // secret within `kProveWithin` is dropped, and at most `kMostUnproven`
  // wait at once: a new one makes the oldest go. The page channel sends the
  // secret as it connects, so it is heard even while another process floods
  // the socket, which then holds a few descriptors, not one a connection.
  static constexpr std::chrono::seconds kProveWithin{3};
  static constexpr std::size_t kMostUnproven = 8;

  static Result<std::unique_ptr<CallSocket>> open(Handlers handlers);
  ~CallSocket();
  CallSocket(const CallSocket&) = delete;
  CallSocket& operator=(const CallSocket&) = delete;

  // The abstract name (without its leading NUL) and the secret to send first.
  const std::string& name() const { return name_; }
  const std::string& secret() const { return secret_; }
  // Whether a peer that sent the secret is connected (it then says when a
  // new document begins).
  bool connected() const { return known_peers_ > 0; }
  // From any thread: frames wait for `outbound`; the thread asks for them
  // once what it has is written.
  void outbound_waiting() { wake(); }

 private:
  CallSocket(UniqueFd listener, UniqueFd wake, std::string name, std::string secret,
             Handlers handlers);
  void run();
  void serve();
  void wake();
  // The peer frames went to is gone: what waits is dropped, and so are the
  // frames sent (`dropped`).
  void lose_outbound();

  UniqueFd listener_;
  UniqueFd wake_;
  std::string name_;
  std::string secret_;
  Handlers handlers_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> known_peers_{0};
  // The thread's: frames being written, and how much of them is. Written
  // from an offset, not erased from the front: a large answer (tens of MiB)
  // goes a socket buffer at a time, and each erase moved all the rest.
  std::string sending_;
  std::size_t sent_ = 0;
  OwnedThread thread_;
};

}  // namespace orvane::shell
