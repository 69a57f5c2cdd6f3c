// The link's wire format, as the window and the page channel both write and
// read it: frames come back whole however the bytes are split, deliveries,
// replies and parcels read back what was written, the bytes are the ones the
// page's bridge reads (little-endian), and a cut or false parcel is refused.
#include "page_channel/page_wire.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orvane {
namespace {

TEST(PageWire, FramesDeliveriesAndRepliesReadBackWhateverTheSplit) {
  const std::string big(70000, '\xfe');
  std::string wire;
  page_wire::append_frame(wire, "secret");
  page_wire::append_frame(wire, "");  // a new document
  page_wire::append_frame(wire, page_wire::reply(0x0102030405060708ull));
  EXPECT_TRUE(page_wire::append_delivery(wire, page_wire::kRecords, 1, "[[2,\"e\",null]]"));
  EXPECT_TRUE(page_wire::append_delivery(wire, page_wire::kParcel, UINT64_MAX, big));
  EXPECT_TRUE(page_wire::append_delivery(wire, page_wire::kParcel, 3, ""));
  EXPECT_TRUE(page_wire::append_delivery(wire, page_wire::kBytes, 4,
                                         page_wire::bytes_answer(-2, std::string("\0\xff", 2))));

  for (std::size_t split : {std::size_t{1}, std::size_t{3}, std::size_t{4096}, wire.size()}) {
    SCOPED_TRACE("read " + std::to_string(split) + " bytes at a time");
    std::string buffer;
    std::vector<std::string> bodies;
    for (std::size_t at = 0; at < wire.size(); at += split) {
      buffer += wire.substr(at, split);
      page_wire::take_frames(buffer, [&](std::string_view body) {
        bodies.emplace_back(body);
        return true;
      });
    }
    EXPECT_TRUE(buffer.empty());
    ASSERT_EQ(bodies.size(), 7u);
    EXPECT_EQ(bodies[0], "secret");
    EXPECT_EQ(bodies[1], "");
    EXPECT_TRUE(page_wire::is_reply(bodies[2]));
    EXPECT_EQ(page_wire::read_reply(bodies[2]), 0x0102030405060708ull);
    EXPECT_FALSE(page_wire::read_delivery(bodies[2]));
    const auto records = page_wire::read_delivery(bodies[3]);
    ASSERT_TRUE(records);
    EXPECT_EQ(records->kind, page_wire::kRecords);
    EXPECT_EQ(records->number, 1u);
    EXPECT_EQ(records->payload, "[[2,\"e\",null]]");
    const auto parcel = page_wire::read_delivery(bodies[4]);
    ASSERT_TRUE(parcel);
    EXPECT_EQ(parcel->number, UINT64_MAX);
    EXPECT_TRUE(parcel->payload == big);
    EXPECT_EQ(page_wire::read_delivery(bodies[5])->payload, "");
    const auto bytes = page_wire::read_delivery(bodies[6]);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->kind, page_wire::kBytes);
    const auto answer = page_wire::read_bytes_answer(bytes->payload);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->id, -2);
    EXPECT_EQ(answer->bytes, std::string("\0\xff", 2));
  }
  EXPECT_FALSE(page_wire::read_bytes_answer("1234567")) << "shorter than an id";
  // A page's message is JSON: never a reply or a delivery.
  EXPECT_FALSE(page_wire::is_reply("{\"id\":1}"));
  EXPECT_FALSE(page_wire::read_delivery("{\"id\":1}"));
  // Stopping leaves the rest in the buffer.
  std::string two;
  page_wire::append_frame(two, "a");
  page_wire::append_frame(two, "b");
  page_wire::take_frames(two, [](std::string_view) { return false; });
  EXPECT_EQ(two, std::string("\x01\0\0\0b", 5));
}

TEST(PageWire, ParcelsReadBackAndCutOnesAreRefused) {
  std::string parcel;
  page_wire::append_parcel_record(parcel, {"ssh-output-1", std::string("\0\xff", 2), false});
  page_wire::append_parcel_record(parcel, {"ssh-output-1", "[[2,\"ssh-status-1\",\"x\"]]", true});
  page_wire::append_parcel_record(parcel, {"b", "", false});
  // The bytes the page's bridge reads: u32 little-endian lengths, the top
  // bit of a name's length marking records.
  const std::string head("\x0c\x00\x00\x80", 4);
  EXPECT_EQ(parcel.substr(0, 4), std::string("\x0c\0\0\0", 4));
  EXPECT_EQ(parcel.substr(4 + 12, 4), std::string("\x02\0\0\0", 4));
  EXPECT_EQ(parcel.substr(4 + 12 + 4 + 2, 4), head);

  using Read = std::vector<std::pair<std::string, std::string>>;
  auto read = [](std::string_view p, Read& out) {
    return page_wire::read_parcel(p, [&](const page_wire::ParcelRecord& r) {
      out.emplace_back((r.records ? "records " : "") + std::string(r.stream), r.data);
    });
  };
  Read whole;
  ASSERT_TRUE(read(parcel, whole));
  EXPECT_EQ(whole, (Read{{"ssh-output-1", std::string("\0\xff", 2)},
                         {"records ssh-output-1", "[[2,\"ssh-status-1\",\"x\"]]"},
                         {"b", ""}}));
  // Cut anywhere inside a record, or claiming more than it holds, a parcel
  // hands over none of its records.
  for (std::size_t cut = 1; cut < parcel.size(); ++cut) {
    if (cut == 4 + 12 + 4 + 2 || cut == parcel.size() - 9) continue;  // a record's end
    Read some;
    EXPECT_FALSE(read(std::string_view(parcel).substr(0, cut), some)) << cut;
    EXPECT_TRUE(some.empty()) << cut;
  }
  std::string lying = parcel;
  lying[4 + 12] = '\x7f';
  Read some;
  EXPECT_FALSE(read(lying, some));
  EXPECT_TRUE(some.empty());
}

}  // namespace
}  // namespace orvane
