// Flow control of output streams: the producer waits while the page is too
// far behind, and nothing can leave it waiting for good.
#include "core/stream_gate.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/output_stream.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;

std::future<bool> wait_async(StreamGate& gate) {
  return std::async(std::launch::async, [&gate] { return gate.wait_for_room(); });
}

TEST(StreamGate, WaitsAboveTheHighMarkUntilBelowTheLowMark) {
  StreamGate gate(100, 40);
  gate.sent(99);
  EXPECT_TRUE(gate.wait_for_room());  // below the high mark: no wait
  gate.sent(1);
  auto waiting = wait_async(gate);
  EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
  gate.acknowledged(50);  // 50 outstanding: still not below the low mark
  EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
  gate.acknowledged(20);
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(waiting.get());
  EXPECT_EQ(gate.outstanding(), 30u);
}

// What is on its way to the page is bounded on its own: a page that takes
// chunks at once but is slow to process them leaves the producer its big
// window, while chunks stuck on the way stop it early.
TEST(StreamGate, WaitsWhileTooMuchIsOnItsWayToThePage) {
  StreamGate gate(100, 40, 10);
  gate.sent(10);
  auto waiting = wait_async(gate);
  EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
  gate.delivered(1);
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(waiting.get());

  gate.delivered(20);  // never below zero
  EXPECT_EQ(gate.in_transit(), 0u);
  gate.sent(89);  // 99 outstanding, 89 on the way: above the transit limit
  waiting = wait_async(gate);
  EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
  gate.delivered(89);
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(waiting.get());
  EXPECT_EQ(gate.outstanding(), 99u);

  // Above the high mark both must clear: delivered is not processed.
  gate.sent(1);
  gate.delivered(1);
  waiting = wait_async(gate);
  EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
  gate.acknowledged(70);
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(waiting.get());

  // A reset (the page's listener left) forgets what was unprocessed, not
  // what is still on its way.
  gate.sent(15);
  gate.reset();
  EXPECT_EQ(gate.outstanding(), 0u);
  EXPECT_EQ(gate.in_transit(), 15u);
  waiting = wait_async(gate);
  EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
  gate.cancel();
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(waiting.get());
}

TEST(StreamGate, ResetAndCancelEndAWait) {
  StreamGate gate(10, 5);
  gate.sent(10);
  auto waiting = wait_async(gate);
  gate.reset();  // the page went away
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(waiting.get());

  gate.sent(10);
  waiting = wait_async(gate);
  gate.cancel();  // the producer stops
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(waiting.get());
  EXPECT_FALSE(gate.wait_for_room());
}

TEST(StreamGate, MoreAcknowledgedThanSentNeverUnderflows) {
  StreamGate gate(10, 5);
  gate.sent(3);
  gate.acknowledged(7);
  EXPECT_EQ(gate.outstanding(), 0u);
  gate.sent(9);
  EXPECT_TRUE(gate.wait_for_room());
}

TEST(StreamGates, AcknowledgementsReachTheirOwnStreamOnly) {
  StreamGates gates;
  auto a = gates.open("out-a");
  auto b = gates.open("out-b");
  EXPECT_EQ(gates.open("out-a"), a);
  a->sent(100);
  b->sent(100);
  gates.acknowledge("out-a", 60);
  gates.acknowledge("unknown", 60);
  EXPECT_EQ(a->outstanding(), 40u);
  EXPECT_EQ(b->outstanding(), 100u);
  gates.reset_all();
  EXPECT_EQ(b->outstanding(), 0u);
  gates.close("out-a");
  EXPECT_FALSE(a->wait_for_room());  // closing cancels a producer still holding it
}

TEST(OutputStream, TextIsCountedAsThePageCountsIt) {
  const std::pair<const char*, std::uint64_t> cases[] = {
      {"", 0},
      {"abc", 3},
      {"\xC3\xA9", 1},
      {"\xE2\x82\xAC", 1},
      {"\xF0\x9F\x98\x80", 2},
      {"a\xE2\x82\xAC\xF0\x9F\x98\x80z", 5},
  };
  for (const auto& [text, units] : cases) EXPECT_EQ(utf16_length(text), units) << text;
}

}  // namespace
}  // namespace orvane
