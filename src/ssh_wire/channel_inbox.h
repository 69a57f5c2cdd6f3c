// A channel's incoming messages, handed from the connection's I/O thread to
// the channel's consumer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace orvane::ssh_wire {

// What a channel's consumer receives, in arrival order.
struct ChannelData {
  std::string bytes;
  bool extended = false;  // standard error and other extended data
};
struct ChannelEof {};
struct ChannelClose {};
struct ChannelExitStatus {
  int status = 0;
};
struct ChannelEnded {};  // the connection is gone: nothing more will come
using ChannelMessage =
    std::variant<ChannelData, ChannelEof, ChannelClose, ChannelExitStatus, ChannelEnded>;

// A channel's incoming messages: filled by the I/O thread, emptied by its
// consumer. Once the channel's close or the connection's end has been
// taken, every later wait answers `ChannelEnded` at once.
class ChannelInbox {
 public:
  // Data beyond this much unread makes the connection leave the channel's
  // data with libssh, whose window then closes so the server waits; below
  // the low mark it is taken again.
  static constexpr std::size_t kHighWater = 8u << 20;
  static constexpr std::size_t kLowWater = 2u << 20;
  // Data in pieces below this joins the unread piece before it, up to
  // `kJoinUpTo`: a peer sending a byte at a time must not cost a message
  // (some 50 bytes) for each byte. Larger pieces, as a transfer's, are kept
  // as they come, never copied again.
  static constexpr std::size_t kJoinBelow = 4096;
  static constexpr std::size_t kJoinUpTo = 64 * 1024;

  void push(ChannelMessage m);
  // Incoming data from the connection: false, and nothing taken, while the
  // unread data is at the high mark.
  bool offer_data(std::string_view bytes, bool extended);
  // Data the connection has already taken out of libssh: always kept; false
  // when the unread data has reached the high mark.
  bool push_data(std::string bytes, bool extended);
  // Runs (on the consumer's thread) when refused data may be offered again.
  void on_room(std::function<void()> fn);

  // Waits for the next message; nothing when `wake` is signalled first.
  std::optional<ChannelMessage> next(const std::function<bool()>& wake = nullptr);
  // Waits until at least `at_least` bytes of data are unread, or another
  // message or the end is queued, then gives the next message. A consumer
  // that needs a whole record is woken once, not for every SSH packet of it
  // (waking it had been ~15% of the I/O thread during a download). With
  // `by`, nothing once it has passed.
  std::optional<ChannelMessage> next_data(
      std::size_t at_least, std::optional<std::chrono::steady_clock::time_point> by = {});
  std::optional<ChannelMessage> next_for(std::chrono::milliseconds timeout);
  // Wakes a consumer waiting in `next` so it can look at `wake` again.
  void notify();
  // The peer will send nothing more: its EOF or close, or the connection's
  // end, has come, whether the consumer has taken it yet or not. For any
  // thread, so a channel the peer closed while nobody read it is seen.
  bool peer_done() const;

 private:
  std::optional<ChannelMessage> take(std::unique_lock<std::mutex>& lock);

  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<ChannelMessage> messages_;
  bool finished_ = false;   // the last message has been pushed
  bool peer_done_ = false;  // an EOF, close or end has been pushed
  std::size_t bytes_ = 0;   // unread data
  std::size_t others_ = 0;  // queued messages that are not data
  std::size_t wanted_ = 0;  // unread data a waiting consumer needs to be woken
  bool refused_ = false;    // data was refused at the high mark
  std::function<void()> on_room_;
};

}  // namespace orvane::ssh_wire
