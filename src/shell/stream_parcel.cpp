/*
 * Builds one parcel string record by record, and remembers where the last record began so that a
 * following chunk of the same event can grow that record in place.
 */
#include "shell/stream_parcel.h"

#include <utility>

#include "page_channel/page_wire.h"

namespace orvane::shell {

void StreamParcel::add(std::string_view event, std::string_view bytes) {
  if (bytes.empty()) return;
  if (!bytes_.empty() && event == last_event_) {
    // Joining stops at kRecordLimit. A chunk that would push the record past it starts a new
    // record instead.
    if (page_wire::parcel_record_data_size(bytes_, last_record_at_) + bytes.size() <=
        kRecordLimit) {
      page_wire::extend_last_parcel_record(bytes_, last_record_at_, bytes);
      return;
    }
  }
  last_record_at_ = bytes_.size();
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
