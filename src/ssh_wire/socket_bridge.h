// Copies between a channel and a local socket on the connection's I/O
// thread, never waiting on either side. Each direction has its own bound:
// the socket is read only while less than `kUpHigh` waits for the remote
// window, and the channel's data is left with libssh (so its window closes
// and the server waits) while more than `kDownHigh` waits for the socket.
// A slow local reader therefore holds up only its own channel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/byte_queue.h"
#include "core/unique_fd.h"
#include "ssh_wire/channel_state.h"

namespace orvane::ssh_wire {

class SocketBridge {
 public:
  static constexpr std::size_t kUpHigh = 1u << 20;
  static constexpr std::size_t kDownHigh = 1u << 20;
  static constexpr std::size_t kDownLow = 256u << 10;

  // `done` runs once, when the bridge ends (at the latest when it goes).
  SocketBridge(Connection::ChannelState& channel, int poll_fd, UniqueFd socket,
               std::function<void(BridgeResult)> done);
  // A bridge that goes before it finished (its channel was let go) fails.
  ~SocketBridge();
  SocketBridge(const SocketBridge&) = delete;
  SocketBridge& operator=(const SocketBridge&) = delete;

  // What the channel received before the bridge took over, and whether
  // libssh still holds some of its data.
  void take_early(ChannelInbox& inbox, std::vector<ChannelMessage>& deferred, bool held);

  // libssh's channel callbacks: the bytes taken (0 leaves them with libssh).
  int on_data(const char* data, std::size_t len, bool extended);
  void on_eof() { channel_eof_ = true; }
  void on_close() { closed_ = true; }
  // The socket is ready (epoll events).
  void on_ready(std::uint32_t events);
  // After each turn of the I/O loop: ends of stream, resuming, finishing.
  void step();
  // The connection ended.
  void end(const std::string& why) { finish(why); }

 private:
  void read_socket(bool to_end);
  void write_socket();
  // Takes what libssh kept while the socket was behind.
  void pull();
  void watch();
  void finish(std::optional<std::string> error);

  Connection::ChannelState& channel_;
  int poll_fd_;
  UniqueFd socket_;
  std::function<void(BridgeResult)> done_;
  BridgeResult result_;
  ByteQueue down_;  // channel data the socket has not taken yet
  std::uint32_t watched_ = 0;
  bool registered_ = false;
  bool paused_ = false;  // channel data is left with libssh
  bool socket_eof_ = false;
  bool eof_sent_ = false;
  bool channel_eof_ = false;
  bool closed_ = false;
  bool down_shut_ = false;
  bool finished_ = false;
};

}  // namespace orvane::ssh_wire
