#include "shell/stream_parcel.h"

#include <utility>

#include "page_channel/page_wire.h"

namespace orvane::shell {

void StreamParcel::add(std::string_view event, std::string_view bytes) {
  if (bytes.empty()) return;
  if (!bytes_.empty() && event == last_event_) {
    const auto length = page_wire::get<std::uint32_t>(bytes_, last_length_at_);
    if (length + bytes.size() <= kRecordLimit) {
      page_wire::put<std::uint32_t>(bytes_.data() + last_length_at_, length + bytes.size());
      bytes_ += bytes;
      return;
    }
  }
  last_length_at_ = bytes_.size() + 4 + event.size();
  page_wire::append_parcel_record(bytes_, {event, bytes, false});
  last_event_ = event;
}

void StreamParcel::add_records(std::string_view event, std::string_view records_json) {
  page_wire::append_parcel_record(bytes_, {event, records_json, true});
  last_event_.clear();  // nothing joins a record of records
}

std::string StreamParcel::take() {
  last_event_.clear();
  return std::exchange(bytes_, {});
}

}  // namespace orvane::shell
