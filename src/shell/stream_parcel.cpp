#include "shell/stream_parcel.h"

#include <cstdint>
#include <utility>

namespace orvane::shell {

namespace {

void put_u32(std::string& out, std::size_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

std::size_t get_u32(const std::string& in, std::size_t at) {
  std::size_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(in[at + i]);
  return value;
}

void set_u32(std::string& out, std::size_t at, std::size_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

void StreamParcel::add(std::string_view event, std::string_view bytes) {
  if (bytes.empty()) return;
  if (!bytes_.empty() && event == last_event_) {
    std::size_t length = get_u32(bytes_, last_length_at_);
    if (length + bytes.size() <= kRecordLimit) {
      set_u32(bytes_, last_length_at_, length + bytes.size());
      bytes_ += bytes;
      return;
    }
  }
  put_u32(bytes_, event.size());
  bytes_ += event;
  last_length_at_ = bytes_.size();
  put_u32(bytes_, bytes.size());
  bytes_ += bytes;
  last_event_ = event;
}

void StreamParcel::add_records(std::string_view event, std::string_view records_json) {
  put_u32(bytes_, event.size() | kRecordsFlag);
  bytes_ += event;
  put_u32(bytes_, records_json.size());
  bytes_ += records_json;
  last_event_.clear();  // nothing joins a record of records
}

std::string StreamParcel::take() {
  last_event_.clear();
  return std::exchange(bytes_, {});
}

}  // namespace orvane::shell
