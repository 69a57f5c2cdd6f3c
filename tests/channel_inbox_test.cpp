// A channel's inbox, between the connection's I/O thread and the consumer.
#include "ssh_wire/channel_inbox.h"

#include <gtest/gtest.h>

#include "support.h"

namespace orvane {
namespace {

using ssh_wire::ChannelData;
using ssh_wire::ChannelInbox;

// A peer may send its data a byte at a time: what the inbox holds until the
// consumer takes it stays near the bytes themselves, not a message each.
TEST(ChannelInbox, DataInTinyPiecesCostsLittleMoreThanItsBytes) {
  if (test::kRaceChecked) GTEST_SKIP() << "the race checker's shadow memory counts as ours";
  ChannelInbox inbox;
  test::PeakMemory peak;
  std::size_t offered = 0;
  while (inbox.offer_data(std::string(1, static_cast<char>('a' + offered % 26)), false)) {
    ++offered;
  }
  EXPECT_EQ(offered, ChannelInbox::kHighWater);
  EXPECT_LT(peak.growth_mib(), 3 * (ChannelInbox::kHighWater >> 20));

  std::string taken;
  while (taken.size() < offered) {
    auto m = inbox.next_for(std::chrono::milliseconds(0));
    ASSERT_TRUE(m);
    auto* data = std::get_if<ChannelData>(&*m);
    ASSERT_TRUE(data);
    taken += data->bytes;
  }
  for (std::size_t i = 0; i < taken.size(); ++i) {
    ASSERT_EQ(taken[i], static_cast<char>('a' + i % 26)) << i;
  }
}

}  // namespace
}  // namespace orvane
