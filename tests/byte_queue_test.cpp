// The queue that transfers take bytes from: whatever the pattern of adding
// and taking, what remains is exactly the bytes not yet taken, in order,
// including across the point where the taken part is dropped.
#include "core/byte_queue.h"

#include <gtest/gtest.h>

#include <random>

namespace orvane {
namespace {

std::string pattern(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

TEST(ByteQueue, KeepsExactlyTheUntakenBytesAroundTheCompactionPoint) {
  constexpr std::size_t K = ByteQueue::kCompactAt;
  struct Case {
    std::size_t add;   // bytes added each round
    std::size_t take;  // bytes taken each round (at most what is there)
  };
  const Case cases[] = {
      {K, K - 1},         {K, K},      {K + 1, K},     {2 * K, K + 1},     {K - 1, 1},
      {3 * K, 2 * K - 1}, {100, 4095}, {32781, 32768}, {K / 2, K / 2 + 1},
  };
  for (const auto& c : cases) {
    ByteQueue q;
    std::string expected;
    unsigned seed = 1;
    for (int round = 0; round < 12; ++round) {
      std::string more = pattern(c.add, seed++);
      expected += more;
      if (round % 2) {
        q.append(std::move(more));
      } else {
        q.append(std::string_view(more));
      }
      std::size_t n = std::min(c.take, q.size());
      q.consume(n);
      expected.erase(0, n);
      ASSERT_EQ(q.size(), expected.size()) << c.add << "/" << c.take << " round " << round;
      ASSERT_EQ(q.view(), expected) << c.add << "/" << c.take << " round " << round;
      ASSERT_EQ(std::string_view(q.data(), q.size()), expected);
    }
    q.consume(q.size());
    EXPECT_TRUE(q.empty());
    q.append(std::string("tail"));
    EXPECT_EQ(q.view(), "tail");
  }
}

}  // namespace
}  // namespace orvane
