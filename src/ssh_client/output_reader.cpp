/*
 * Runs one thread per session that takes messages from the channel's inbox and turns them into
 * page events. Data chunks become output bytes. End-of-input, close or any other non-data message
 * sends the status event after the output and ends the loop. Before each read the thread waits for
 * room in the output stream, so a lagging page leaves data unread in the channel. `resize` runs on
 * callers' threads and shares only `ended_`, under `mutex_`, with the reader thread.
 */
#include "ssh_client/output_reader.h"

#include <utility>

#include "core/log.h"
#include "ssh_wire/ssh_connection.h"

namespace orvane::ssh_client {

using console::Symbol;

std::shared_ptr<OutputReader> OutputReader::start(std::shared_ptr<EventSink> events,
                                                  std::string session_id,
                                                  std::shared_ptr<ssh_wire::Channel> channel,
                                                  std::string notice) {
  auto reader = std::make_shared<OutputReader>(Private{}, std::move(events), std::move(session_id),
                                               std::move(channel));
  if (!notice.empty()) reader->output_.send_bytes(notice);
  // The thread's closure holds a shared_ptr to the reader, so the reader lives at least as long as
  // `run`.
  reader->thread_.start([reader] { reader->run(); });
  return reader;
}

Result<void> OutputReader::resize(std::uint32_t cols, std::uint32_t rows) {
  {
    std::lock_guard lock(mutex_);
    // `ended_` is read under the same mutex that `run` sets it under, so a resize that arrives
    // after the end fails here rather than on the channel.
    if (ended_) return fail(AppError::text("sending on a closed channel"));
  }
  // On the channel's own queue, as input is: a resize answered before the
  // next keys reaches the shell before them.
  return channel_->window_change(cols, rows);
}

void OutputReader::run() {
  constexpr console::Tag tag{"SSHManager", console::Stream::Out};
  console::line(tag, Symbol::Read, "Starting output reader for session: " + session_id_);
  for (;;) {
    // The page is behind: what the channel holds stays there until it catches up.
    (void)output_.wait_for_room();
    auto message = channel_->inbox().next();
    if (!message) continue;
    // The visitor returns whether the reader is done. Data and exit status keep it going.
    // End-of-input, close and any other message fall through to the status event and stop it.
    bool done = std::visit(
        [&](auto& m) {
          using M = std::decay_t<decltype(m)>;
          if constexpr (std::is_same_v<M, ssh_wire::ChannelData>) {
            console::line(tag, Symbol::Received,
                          "Received " + std::to_string(m.bytes.size()) +
                              (m.extended ? " bytes of extended data" : " bytes of data"));
            output_.send_bytes(m.bytes);
            return false;
          } else if constexpr (std::is_same_v<M, ssh_wire::ChannelEof>) {
            console::line(tag, Symbol::EndOfInput, "Channel EOF for session: " + session_id_);
          } else if constexpr (std::is_same_v<M, ssh_wire::ChannelClose>) {
            console::line(tag, Symbol::Closed, "Channel closed for session: " + session_id_);
          } else if constexpr (std::is_same_v<M, ssh_wire::ChannelExitStatus>) {
            console::line(tag, Symbol::Exit, "Channel exit status: " + std::to_string(m.status));
            return false;
          } else {
            console::line(tag, Symbol::Error,
                          "Channel wait returned None for session: " + session_id_);
          }
          // Sent through the same output stream as the chunks before it, so the page sees the
          // status after all the output.
          output_.send_event_after(kSshStatus, session_id_, SessionStatus::of<"disconnected">());
          return true;
        },
        *message);
    if (done) break;
  }
  {
    std::lock_guard lock(mutex_);
    // From here on, `resize` fails without touching the channel.
    ended_ = true;
  }
  console::line(tag, Symbol::Stop, "Output reader stopped for session: " + session_id_);
}

}  // namespace orvane::ssh_client
