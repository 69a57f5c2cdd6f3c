// Output-stream bytes on their way to the page: the chunks one flush of the
// shell's queue holds between two batches of records become one parcel,
// handed to the page as a single argument (not script text), which it splits
// again.
//
// A parcel is a run of records, each (little-endian u32 lengths):
//   name length, event name, data length, data.
// Adjacent chunks of one stream join into one record up to kRecordLimit, so
// the page makes fewer calls without any one becoming long enough to stall it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::shell {

class StreamParcel {
 public:
  static constexpr std::size_t kRecordLimit = 64u << 10;

  // Adds a chunk of `event`.
  void add(std::string_view event, std::string_view bytes);
  bool empty() const { return bytes_.empty(); }
  // The records so far; the parcel starts empty again.
  std::string take();

 private:
  std::string bytes_;
  std::string last_event_;
  std::size_t last_length_at_ = 0;  // offset of the last record's data length
};

}  // namespace orvane::shell
