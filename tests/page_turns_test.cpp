// The page's side of delivery: a parcel's streams wait in queues of their own
// and take turns a slice at a time, so another stream's few bytes go ahead of
// a flood's next slice; each stream keeps its order, its end last, and a
// parcel is done only once all of it was handed over.
#include "page_channel/page_turns.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "page_channel/page_wire.h"
#include "shell/stream_parcel.h"

namespace orvane {
namespace {

using page_channel::Arrival;
using page_channel::PageTurns;
using page_channel::Slice;

// A parcel's arrival that notes when it ends.
struct Noted : Arrival {
  explicit Noted(std::vector<std::string>& ended, std::string name)
      : ended(ended), name(std::move(name)) {}
  ~Noted() override { ended.push_back(name); }
  std::vector<std::string>& ended;
  std::string name;
};

// What the page gets from one slice, read back from the parcel it writes:
// output, and (in its place among it) the JSON of a stream's records.
struct Handed {
  std::string stream;
  std::vector<std::pair<bool, std::string>> parts;  // (records?, data)
  std::string bytes() const {
    std::string out;
    for (const auto& [records, data] : parts) out += records ? "" : data;
    return out;
  }
};

Handed hand(PageTurns& turns, std::size_t most) {
  Slice slice = turns.next(most);
  std::string parcel(slice.parcel_size(), '\0');
  slice.write(parcel.data());
  Handed handed{slice.stream, {}};
  EXPECT_TRUE(page_wire::read_parcel(parcel, [&](const page_wire::ParcelRecord& r) {
    EXPECT_EQ(r.stream, slice.stream);
    handed.parts.emplace_back(r.records, std::string(r.data));
  }));
  return handed;
}

TEST(PageTurns, AnotherStreamsFewBytesGoAheadOfTheFloodsNextSlice) {
  std::vector<std::string> ended;
  PageTurns turns;
  shell::StreamParcel flood;
  flood.add("out-A", std::string(1u << 20, 'a'));
  std::string flood_bytes = flood.take();
  ASSERT_TRUE(turns.add(flood_bytes, std::make_shared<Noted>(ended, "flood")));
  EXPECT_EQ(hand(turns, 64u << 10).bytes().size(), 64u << 10);

  shell::StreamParcel echo;
  echo.add("out-B", "x");
  std::string echo_bytes = echo.take();
  ASSERT_TRUE(turns.add(echo_bytes, std::make_shared<Noted>(ended, "echo")));
  Handed next = hand(turns, 64u << 10);
  EXPECT_EQ(next.stream, "out-B");
  EXPECT_EQ(next.bytes(), "x");
  EXPECT_EQ(ended, std::vector<std::string>{"echo"}) << "the echo's parcel is done at once";

  std::size_t rest = 0;
  while (!turns.empty()) rest += hand(turns, 64u << 10).bytes().size();
  EXPECT_EQ(rest, (1u << 20) - (64u << 10));
  EXPECT_EQ(ended, (std::vector<std::string>{"echo", "flood"}));
}

// An echo first in a parcel it shares with a flood whose queue here had
// drained still goes first, at once.
TEST(PageTurns, AnEchoSharingAParcelWithTheFloodGoesFirst) {
  std::vector<std::string> ended;
  PageTurns turns;
  shell::StreamParcel parcel;
  parcel.add("out-B", "x");
  parcel.add("out-A", std::string(200u << 10, 'a'));
  std::string bytes = parcel.take();
  ASSERT_TRUE(turns.add(bytes, std::make_shared<Noted>(ended, "both")));
  EXPECT_TRUE(turns.next_is_few(16u << 10));
  Handed first = hand(turns, 64u << 10);
  EXPECT_EQ(first.stream, "out-B");
  EXPECT_EQ(first.bytes(), "x");
  EXPECT_FALSE(turns.next_is_few(16u << 10)) << "the flood waits its turn";
}

// A flood the page keeps up with comes a little at a time: each piece is
// few, yet only the first since the page's last turn goes at once; the rest
// wait for the turn, while an echo still goes at once.
TEST(PageTurns, AFloodThatComesALittleAtATimeGoesAtOnceOncePerTurn) {
  std::vector<std::string> ended;
  PageTurns turns;
  std::deque<std::string> parcels;  // their bytes stay put while queued
  std::vector<std::string> at_once;
  auto arrive = [&](const std::string& stream, std::size_t size) {
    shell::StreamParcel parcel;
    parcel.add(stream, std::string(size, 'a'));
    parcels.push_back(parcel.take());
    ASSERT_TRUE(turns.add(parcels.back(), std::make_shared<Noted>(ended, stream)));
    while (turns.next_is_few(16u << 10)) at_once.push_back(turns.next_at_once(64u << 10).stream);
  };
  for (int turn = 0; turn < 3; ++turn) {
    turns.new_turn();
    while (!turns.empty()) turns.next(64u << 10);  // the page's turn takes what waits
    for (int i = 0; i < 4; ++i) arrive("flood", 4096);
    arrive("echo-" + std::to_string(turn), 1);
  }
  EXPECT_EQ(at_once,
            (std::vector<std::string>{"flood", "echo-0", "flood", "echo-1", "flood", "echo-2"}));
}

TEST(PageTurns, EachStreamKeepsItsOrderWithItsEndLast) {
  std::vector<std::string> ended;
  PageTurns turns;
  std::map<std::string, std::string> sent, got;
  std::deque<std::string> parcels;  // their bytes stay put while queued
  std::size_t a_before_end = 0;
  auto take = [&] {
    Handed h = hand(turns, 16u << 10);
    for (const auto& [records, data] : h.parts) {
      if (!records) {
        got[h.stream] += data;
        continue;
      }
      EXPECT_EQ(h.stream, "out-A");
      EXPECT_EQ(got["out-A"].size(), a_before_end) << "the end overtook the output";
      got["end"] = data;
    }
  };
  for (int n = 0; n < 40; ++n) {
    shell::StreamParcel parcel;
    for (const char* stream : {"out-A", "out-B", "out-C"}) {
      if ((n + stream[4]) % 3 == 0) continue;
      std::string chunk(1 + (n * 7919 + stream[4]) % 50000, static_cast<char>('a' + n % 26));
      parcel.add(stream, chunk);
      sent[stream] += chunk;
    }
    if (n == 30) {
      parcel.add_records("out-A", R"([[2,"status-A","disconnected"]])");
      a_before_end = sent["out-A"].size();
      sent["out-A"].clear();  // what follows the end is counted apart
    }
    parcels.push_back(parcel.take());
    ASSERT_TRUE(turns.add(parcels.back(), std::make_shared<Noted>(ended, std::to_string(n))));
    for (int i = 0; i < n % 3; ++i) take();
  }
  while (!turns.empty()) take();
  sent["end"] = R"([[2,"status-A","disconnected"]])";
  got["out-A"].erase(0, a_before_end);
  EXPECT_TRUE(got == sent) << "a stream's bytes were lost or reordered";
  EXPECT_EQ(ended.size(), 40u);
}

TEST(PageTurns, RefusesAParcelThatDoesNotParse) {
  shell::StreamParcel parcel;
  parcel.add("out-A", "hello");
  const std::string whole = parcel.take();
  std::vector<std::string> ended;
  for (std::size_t cut : {std::size_t{1}, std::size_t{6}, whole.size() - 1}) {
    PageTurns turns;
    EXPECT_FALSE(turns.add(whole.substr(0, cut), std::make_shared<Noted>(ended, "cut")));
    EXPECT_TRUE(turns.empty()) << cut;
  }
  EXPECT_EQ(ended.size(), 3u) << "a refused parcel is done at once";
}

}  // namespace
}  // namespace orvane
