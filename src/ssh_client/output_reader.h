// A session's shell output on its way to the page.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "core/app_error.h"
#include "core/event_sink.h"
#include "core/output_stream.h"
#include "core/owned_thread.h"
#include "core/page_event.h"

namespace orvane::ssh_wire {
class Channel;
}  // namespace orvane::ssh_wire

namespace orvane::ssh_client {

// The shell's raw output, in chunks; then once, after the last chunk, its end.
inline constexpr PageEvent<ByteArray> kSshOutput{"ssh-output-{sessionId}"};
using SessionStatus = SetText<TextSet<"SessionStatus", "disconnected">>;
inline constexpr PageEvent<SessionStatus> kSshStatus{"ssh-status-{sessionId}"};

// Streams one session's shell output to the page as events, as it comes, and
// applies its window sizes. What comes before the page listens is the page
// bridge's to keep. The reader runs until its channel ends (the shell exits,
// the connection ends or is disconnected) and then sends the session's one
// status event, after all its output. While the page is too far behind, the
// reader leaves the channel's data unread, so the server waits.
class OutputReader : public std::enable_shared_from_this<OutputReader> {
 public:
  // `notice`, when not empty, is the session's first output.
  static std::shared_ptr<OutputReader> start(std::shared_ptr<EventSink> events,
                                             std::string session_id,
                                             std::shared_ptr<ssh_wire::Channel> channel,
                                             std::string notice = {});

  // The shell's terminal size; fails once the reader has ended.
  Result<void> resize(std::uint32_t cols, std::uint32_t rows);
  // The session is gone: the reader no longer waits for the page, so it
  // reaches the channel's end and sends the status event.
  void stop_waiting() { output_.cancel(); }
  // Waits for the reader's end, which follows its channel's.
  void join() { thread_.join(); }

 private:
  struct Private {};  // only `start` makes readers

 public:
  OutputReader(Private, std::shared_ptr<EventSink> events, std::string session_id,
               std::shared_ptr<ssh_wire::Channel> channel)
      : session_id_(std::move(session_id)),
        channel_(std::move(channel)),
        output_(std::move(events), kSshOutput.name(session_id_)) {}

 private:
  void run();

  std::string session_id_;
  std::shared_ptr<ssh_wire::Channel> channel_;
  OutputStream output_;

  std::mutex mutex_;
  bool ended_ = false;

  // Runs `run`, holding the reader; the session owns it (see `SSHSession`).
  OwnedThread thread_;
};

}  // namespace orvane::ssh_client
