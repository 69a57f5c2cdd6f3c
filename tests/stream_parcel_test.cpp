// Stream chunks packed for the page: every byte arrives under its own event,
// in order; a stream's adjacent chunks join, but never past the record limit.
#include "shell/stream_parcel.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "page_channel/page_wire.h"

namespace orvane {
namespace {

using Records = std::vector<std::pair<std::string, std::string>>;

// Reads a parcel back; a record of records shows as its event with
// "records:" before the JSON.
Records unpack(const std::string& parcel) {
  Records records;
  EXPECT_TRUE(page_wire::read_parcel(parcel, [&](const page_wire::ParcelRecord& r) {
    records.emplace_back(r.stream, (r.records ? "records:" : "") + std::string(r.data));
  }));
  return records;
}

TEST(StreamParcel, KeepsEveryStreamsBytesInOrderAndJoinsOnlyNeighbours) {
  const std::string big(shell::StreamParcel::kRecordLimit - 2, 'x');
  struct Case {
    const char* name;
    Records chunks;
    Records want;
  };
  const Case cases[] = {
      {"one chunk", {{"a", "hello"}}, {{"a", "hello"}}},
      {"a stream's chunks join", {{"a", "he"}, {"a", "llo"}}, {{"a", "hello"}}},
      {"other streams between keep their places",
       {{"a", "1"}, {"b", "2"}, {"a", "3"}},
       {{"a", "1"}, {"b", "2"}, {"a", "3"}}},
      {"empty chunks add nothing", {{"a", ""}, {"a", "x"}, {"b", ""}, {"a", "y"}}, {{"a", "xy"}}},
      {"bytes of every value, NUL too",
       {{"a", std::string("\0\xff\x80\n", 4)}},
       {{"a", std::string("\0\xff\x80\n", 4)}}},
      {"up to the limit joins", {{"a", big}, {"a", "yy"}}, {{"a", big + "yy"}}},
      {"past the limit starts a new record",
       {{"a", big}, {"a", "yyy"}},
       {{"a", big}, {"a", "yyy"}}},
      {"a stream's records keep their place between its bytes",
       {{"a", "1"}, {"a", "records:[2]"}, {"a", "3"}},
       {{"a", "1"}, {"a", "records:[2]"}, {"a", "3"}}},
  };
  for (const auto& c : cases) {
    shell::StreamParcel parcel;
    for (const auto& [event, bytes] : c.chunks) {
      if (bytes.starts_with("records:")) {
        parcel.add_records(event, bytes.substr(8));
      } else {
        parcel.add(event, bytes);
      }
    }
    EXPECT_EQ(unpack(parcel.take()), c.want) << c.name;
    EXPECT_TRUE(parcel.empty()) << c.name;
  }
}

TEST(StreamParcel, StartsAfreshAfterATake) {
  shell::StreamParcel parcel;
  EXPECT_TRUE(parcel.empty());
  parcel.add("ssh-output-1", "first");
  EXPECT_FALSE(parcel.empty());
  EXPECT_EQ(unpack(parcel.take()), (Records{{"ssh-output-1", "first"}}));
  // The same stream again is a record of its own, not joined to one sent before.
  parcel.add("ssh-output-1", "second");
  EXPECT_EQ(unpack(parcel.take()), (Records{{"ssh-output-1", "second"}}));
}

}  // namespace
}  // namespace orvane
