// Replies and events on their way to the page as data, never as script: each
// becomes a JSON record, and the records one flush holds are joined into a
// JSON array text that the page hands to JSON.parse. Script source costs the
// page 10 to 20 times what JSON.parse of the same text costs. The records'
// kinds are the wire's (page_wire::Record).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "core/command_call.h"

namespace orvane::shell {

std::string answer(std::int64_t id, const Answer& answer);
std::string event(std::string_view event, std::string_view payload_json);
std::string stream_text(std::string_view event, std::string_view text_json);
std::string pieces_taken(std::size_t units);
// A bytes answer's payload (page_wire::bytes_answer) as the batch of one
// record that a call into the page takes.
std::string bytes_batch(std::string_view payload);

// An answer goes to the page in a delivery whose frame's length is 32 bits:
// the error a call is answered with instead when its answer's bytes, or its
// record, cannot be framed; none when they can.
std::optional<AppError> unframeable_bytes(std::size_t bytes);
std::optional<AppError> unframeable_record(std::size_t record);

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
