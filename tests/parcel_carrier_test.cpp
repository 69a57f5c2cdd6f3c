// The page channel's side of delivery: the window's parcels reach the page in
// the order they came, whole, a slice at a time, and a parcel is done only
// once all of it was handed over.
#include "page_channel/parcel_carrier.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "page_channel/page_wire.h"
#include "shell/stream_parcel.h"

namespace orvane {
namespace {

using page_channel::Arrival;
using page_channel::ParcelCarrier;
using page_channel::Slice;

// A parcel's arrival that notes when it ends.
struct Noted : Arrival {
  explicit Noted(std::vector<std::string>& ended, std::string name)
      : ended(ended), name(std::move(name)) {}
  ~Noted() override { ended.push_back(name); }
  std::vector<std::string>& ended;
  std::string name;
};

// What the page gets, read back from the parcels the slices write: each
// record as (stream, records?, data), adjacent bytes of a stream joined.
struct Page {
  std::vector<std::tuple<std::string, bool, std::string>> got;
  std::size_t calls = 0;
  void take(const Slice& slice) {
    ++calls;
    std::string parcel(slice.parcel_size(), '\0');
    slice.write(parcel.data());
    EXPECT_TRUE(page_wire::read_parcel(parcel, [&](const page_wire::ParcelRecord& r) {
      if (!got.empty() && !r.records && !std::get<1>(got.back()) &&
          std::get<0>(got.back()) == r.stream) {
        std::get<2>(got.back()) += r.data;
        return;
      }
      got.emplace_back(std::string(r.stream), r.records, std::string(r.data));
    }));
  }
};

// Parcels as the window writes them, each holding its bytes while queued.
struct Window {
  std::deque<std::string> parcels;
  std::vector<std::string> ended;
  void send(ParcelCarrier& carrier, shell::StreamParcel& parcel, std::string name) {
    parcels.push_back(parcel.take());
    EXPECT_TRUE(carrier.add(parcels.back(), std::make_shared<Noted>(ended, std::move(name))));
  }
};

// A later parcel never goes ahead of an earlier one, whichever streams they
// hold: the window already chose the order. A long piece is cut into slices
// that lose nothing, and a parcel ends once its last piece is handed.
TEST(ParcelCarrier, HandsEverythingInTheOrderItCame) {
  ParcelCarrier carrier;
  Window w;
  Page page;
  shell::StreamParcel flood;
  flood.add("out-A", std::string(200u << 10, 'a'));
  flood.add_records("out-A", R"([[2,"status-A","disconnected"]])");
  w.send(carrier, flood, "flood");
  shell::StreamParcel echo;
  echo.add("out-B", "x");
  w.send(carrier, echo, "echo");

  page.take(carrier.next(64u << 10));
  EXPECT_TRUE(w.ended.empty()) << "a parcel ended before the page had all of it";
  while (!carrier.empty()) page.take(carrier.next(64u << 10));
  EXPECT_EQ(page.calls, 4u) << "a slice carried more or less than it may";
  const std::vector<std::tuple<std::string, bool, std::string>> expected = {
      {"out-A", false, std::string(200u << 10, 'a')},
      {"out-A", true, R"([[2,"status-A","disconnected"]])"},
      {"out-B", false, "x"}};
  EXPECT_EQ(page.got, expected);
  EXPECT_EQ(w.ended, (std::vector<std::string>{"flood", "echo"}));
}

// A few bytes with nothing before them may go at once, but only once a
// stream per page turn: a flood the page keeps up with comes a little at a
// time and would otherwise take the page's other work's time. An echo with
// nothing before it goes at once; nothing goes at once past what waits.
TEST(ParcelCarrier, FewBytesGoAtOnceOnlyWithNothingBeforeThemOncePerTurn) {
  ParcelCarrier carrier;
  Window w;
  std::vector<std::string> at_once;
  auto arrive = [&](const std::string& stream, std::size_t size) {
    shell::StreamParcel parcel;
    parcel.add(stream, std::string(size, 'a'));
    w.send(carrier, parcel, stream);
    while (carrier.few_waiting(16u << 10)) {
      for (const auto& piece : carrier.next_at_once(64u << 10).pieces)
        at_once.emplace_back(piece.stream);
    }
  };
  for (int turn = 0; turn < 3; ++turn) {
    carrier.new_turn();
    while (!carrier.empty()) carrier.next(64u << 10);  // the page's turn takes what waits
    arrive("echo-" + std::to_string(turn), 1);
    for (int i = 0; i < 4; ++i) arrive("flood", 4096);
  }
  EXPECT_EQ(at_once,
            (std::vector<std::string>{"echo-0", "flood", "echo-1", "flood", "echo-2", "flood"}));

  arrive("echo-3", 1);  // behind the flood's pieces still waiting
  EXPECT_EQ(at_once.size(), 6u) << "an echo went ahead of what came before it";
}

TEST(ParcelCarrier, RefusesAParcelThatDoesNotParse) {
  shell::StreamParcel parcel;
  parcel.add("out-A", "hello");
  const std::string whole = parcel.take();
  std::vector<std::string> ended;
  for (std::size_t cut : {std::size_t{1}, std::size_t{6}, whole.size() - 1}) {
    ParcelCarrier carrier;
    EXPECT_FALSE(carrier.add(whole.substr(0, cut), std::make_shared<Noted>(ended, "cut")));
    EXPECT_TRUE(carrier.empty()) << cut;
  }
  EXPECT_EQ(ended.size(), 3u) << "a refused parcel is done at once";
}

}  // namespace
}  // namespace orvane
