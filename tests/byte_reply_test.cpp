// Bytes answered to the page: written straight into the reply text.
#include <gtest/gtest.h>

#include <fstream>

#include "core/byte_json.h"
#include "support.h"

namespace orvane {
namespace {

TEST(ByteReply, WritesEveryByteValue) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  Json parsed = Json::parse(byte_array_json(all));
  ASSERT_EQ(parsed.size(), 256u);
  for (int b = 0; b < 256; ++b) EXPECT_EQ(parsed[b].get<int>(), b);
  EXPECT_EQ(byte_array_json(""), "[]");
  EXPECT_EQ(byte_array_json(std::string("\x00\x0a\xff", 3)), "[0,10,255]");
}

long status_kib(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// A large read through the command holds the file's bytes as they are, not a
// tree of JSON values (about 37 bytes of memory per byte).
TEST(ByteReply, LargeFileReadStaysWithinAFewTimesItsSize) {
  if (test::kRaceChecked) GTEST_SKIP() << "the race checker's shadow memory counts as ours";
  test::TestApp app;
  constexpr std::size_t kSize = 64u << 20;
  auto path = app.dir.path() / "large.bin";
  {
    std::string chunk(1 << 20, '\0');
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 7);
    std::ofstream out(path, std::ios::binary);
    for (std::size_t i = 0; i < kSize / chunk.size(); ++i) out.write(chunk.data(), chunk.size());
  }
  // Reset the peak to the present size, so the figure is this read's.
  std::ofstream("/proc/self/clear_refs") << "5";
  long before = status_kib("VmRSS");
  auto answer = test::call(app.app, "read_local_file_bytes", {{"path", path.string()}});
  long peak = status_kib("VmHWM");
  ASSERT_TRUE(answer.ok);
  ASSERT_TRUE(answer.bytes);
  ASSERT_EQ(answer.bytes->size(), kSize);
  EXPECT_EQ(answer.bytes->substr(0, 4), std::string("\x00\x07\x0e\x15", 4));
  double growth = static_cast<double>(peak - before) * 1024.0 / kSize;
  EXPECT_LT(growth, 3.0) << "peak memory grew by " << growth << " times the file";
}

}  // namespace
}  // namespace orvane
