// Output-stream bytes on their way to the page: the chunks one flush of the
// shell's queue holds between two batches of records become one parcel,
// handed to the page as a single argument (not script text), which it splits
// again.
//
// Its format is the link's (page_channel/page_wire.h). Adjacent chunks of one
// stream join into one record up to kRecordLimit, so the page makes fewer
// calls without any one becoming long enough to stall it. A stream's own
// records (its text, its end) go as a record of records, which the page
// hands over in its place among the stream's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "page_channel/page_wire.h"

namespace orvane::shell {

class StreamParcel {
 public:
  static constexpr std::size_t kRecordLimit = page_wire::kJoinedChunkMost;

  // Adds a chunk of `event`.
  void add(std::string_view event, std::string_view bytes);
  // Adds a JSON array of records that follow what `event` has so far.
  void add_records(std::string_view event, std::string_view records_json);
  bool empty() const { return bytes_.empty(); }
  // The records so far; the parcel starts empty again.
  std::string take();

 private:
  std::string bytes_;
  std::string last_event_;
  std::size_t last_record_at_ = 0;
};

}  // namespace orvane::shell
