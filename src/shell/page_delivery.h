// Replies and events on their way to the page as data, never as script: each
// becomes a JSON record, and the records one flush holds are joined into a
// JSON array text that the page hands to JSON.parse. Script source costs the
// page 10 to 20 times what JSON.parse of the same text costs.
//
// Records:
//   [0, id, ok, value]      a call's answer
//   [1, id, "base64"]       a call's answer that is bytes (the page gets a Uint8Array)
//   [2, event, payload]     an event
//   [3, event, text]        a chunk of a text stream (a local shell's output)
//   [4, units]              the shell has taken `units` of the page's pieces
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/command_call.h"

namespace orvane::shell {

std::string answer(std::int64_t id, const Answer& answer);
std::string event(std::string_view event, std::string_view payload_json);
std::string stream_text(std::string_view event, std::string_view text_json);
std::string pieces_taken(std::size_t units);
// A bytes answer's payload (page_wire::bytes_answer) as the batch of one
// record that a call into the page takes.
std::string bytes_batch(std::string_view payload);

// Records joined into deliveries of about kJoinLimit: small ones travel
// together, a large one (a whole file) alone.
class PageBatch {
 public:
  static constexpr std::size_t kJoinLimit = 1u << 20;

  bool empty() const { return text_.empty(); }
  // Whether `record` should start a new delivery.
  bool full_for(std::string_view record) const {
    return !empty() && text_.size() + record.size() + 2 > kJoinLimit;
  }
  void add(std::string_view record);
  // "[record,record,...]"; the batch starts empty again.
  std::string take();

 private:
  std::string text_;
};

}  // namespace orvane::shell
