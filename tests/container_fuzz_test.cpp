// Mutated containers against the reader: every run ends with an error or a
// restore, never a crash, nothing is written outside the destination and no
// temporary file is left.
// ORVANE_CONTAINER_FUZZ_ITERATIONS runs more rounds (and
// ORVANE_CONTAINER_FUZZ_SEED another sequence) on demand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <set>

#include "container_support.h"
#include "quorvex/decrypt_container.h"
#include "quorvex/encrypt_container.h"
#include "support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::CraftedContainer;

// An unset or empty variable gives the fallback. Otherwise strtoull reads base-10 digits, so text
// without digits yields 0, and for the round count that means no rounds run.
std::size_t env_number(const char* name, std::size_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

// The sandbox: base/s holds the container and the destination; nothing may
// appear in base, in base/s or below the destination's parents but these.
class Sandbox {
 public:
  Sandbox() { fs::create_directories(nested()); }
  fs::path base() const { return dir_.path(); }
  fs::path sandbox() const { return base() / "s"; }
  fs::path nested() const { return sandbox() / "n1" / "n2"; }
  fs::path container() const { return nested() / "c.enc.q7"; }

  // What escaped, or "" when every write stayed inside a destination.
  std::string escaped() const {
    std::string found;
    auto only = [&](const fs::path& dir, std::set<std::string> allowed) {
      for (const auto& e : fs::directory_iterator(dir)) {
        if (!allowed.contains(e.path().filename().string())) found += e.path().string() + " ";
      }
    };
    only(base(), {"s"});
    only(sandbox(), {"n1"});
    only(sandbox() / "n1", {"n2"});
    // Inside n2 only the container and real folders (the destinations) may remain. is_directory
    // follows links, so it is the is_symlink test that catches a link to a folder.
    for (const auto& e : fs::directory_iterator(nested())) {
      if (e.path().filename() == "c.enc.q7") continue;
      if (!e.is_directory() || e.is_symlink()) found += e.path().string() + " ";
    }
    return found;
  }
  // Everything but the container is removed, so every round starts from the same sandbox and an
  // earlier destination cannot affect the next run.
  void clear_destinations() const {
    for (const auto& e : fs::directory_iterator(nested())) {
      if (e.path().filename() != "c.enc.q7") fs::remove_all(e.path());
    }
  }

 private:
  test::TempDir dir_;
};

// One decryption of `bytes`, into "out" or the default destination.
void run_reader(const Sandbox& box, const std::string& bytes, const std::string& key,
                bool default_destination, const std::string& what) {
  test::write_bytes(box.container(), bytes);
  std::optional<std::string> output;
  if (!default_destination) output = (box.nested() / "out").string();
  // The result in done is never checked: both an error and a restore pass, and only an escape or a
  // leftover temporary fails. Stdout is captured to keep the reader's printing out of the test
  // log.
  testing::internal::CaptureStdout();
  auto done = quorvex::decrypt_container(box.container().string(), output, key);
  testing::internal::GetCapturedStdout();
  std::string escaped = box.escaped();
  EXPECT_EQ(escaped, "") << what;
  // Whatever failed, no file is left under a temporary name.
  EXPECT_EQ(test::temporaries(box.nested()), std::vector<std::string>{}) << what;
  box.clear_destinations();
  // This failure is fatal, so the caller's HasFatalFailure check ends the loop at the first
  // escape.
  if (!escaped.empty()) FAIL() << "stopping at the first escape";
}

const std::vector<std::string>& hostile_names() {
  // The last name is built with an explicit length so its embedded NUL byte is kept; a plain
  // literal would end at it.
  static const std::vector<std::string> names = {
      "..",    "../x",      "a\\..\\..\\b", "/abs",
      "\\abs", "C:\\x",     "c:",           "",
      ".",     "a/./b",     "a//b",         "\\\\srv\\share\\x",
      "n\\..", "x/../../y", "...",          std::string("z\0y", 3)};
  return names;
}

TEST(ContainerFuzz, MutatedBytesNeverCrashOrEscape) {
  const std::size_t rounds = env_number("ORVANE_CONTAINER_FUZZ_ITERATIONS", 300);
  std::mt19937_64 rng(env_number("ORVANE_CONTAINER_FUZZ_SEED", 1));
  Sandbox box;
  test::TempDir src;
  fs::create_directories(src.path() / "t" / "d");
  test::write_bytes(src.path() / "t" / "a", "alpha");
  test::write_bytes(src.path() / "t" / "d" / "b", test::noise(70000, 3));
  test::write_bytes(src.path() / "t" / "e", "");
  auto key =
      quorvex::encrypt_container({{(src.path() / "t").string()}, (src.path() / "c").string()});
  ASSERT_TRUE(key);
  const std::string original = test::read_bytes(src.path() / "c");
  // pick(n) returns a value in 0..n-1, and 0 when n is 0, so a container cut to nothing never
  // leads to a modulo by zero.
  auto pick = [&](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng() % n); };

  for (std::size_t round = 0; round < rounds; ++round) {
    std::string b = original;
    std::string what;
    switch (pick(5)) {
      case 0:
        // One to eight single-bit flips land at random bytes. Two flips of the same bit cancel, so
        // a round may leave the container intact.
        for (std::size_t k = 0, n = 1 + pick(8); k < n; ++k) b[pick(b.size())] ^= 1 << pick(8);
        what = "bits flipped";
        break;
      case 1:
        // The new length is in 0..size-1, so at least one byte is always lost.
        b.resize(pick(b.size()));
        what = "cut at " + std::to_string(b.size());
        break;
      case 2:
        b.insert(pick(b.size()), test::noise(1 + pick(40), static_cast<std::uint32_t>(round)));
        what = "bytes inserted";
        break;
      case 3: {
        // len is at most what follows from, so the copied range stays inside b; it may be empty.
        std::size_t from = pick(b.size()), len = pick(b.size() - from);
        b.insert(pick(b.size()), b.substr(from, len));
        what = "a range repeated";
        break;
      }
      default: {
        // at is at most size-5, so the four little-endian bytes written at at..at+3 stay in
        // bounds.
        std::size_t at = pick(b.size() - 4);
        std::uint32_t v = static_cast<std::uint32_t>(rng());
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
        what = "a word overwritten";
      }
    }
    // Even rounds let the reader choose its default destination; odd ones restore into n2/out.
    run_reader(box, b, *key, round % 2 == 0, what);
    if (HasFatalFailure()) return;
  }
}

// The same key seals hostile indexes and contents, so the checks behind the
// authentication are reached too.
TEST(ContainerFuzz, HostileIndexesNeverEscape) {
  const std::size_t rounds = env_number("ORVANE_CONTAINER_FUZZ_ITERATIONS", 300);
  std::mt19937_64 rng(env_number("ORVANE_CONTAINER_FUZZ_SEED", 2));
  Sandbox box;
  CraftedContainer crafted;
  auto pick = [&](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng() % n); };
  const auto& hostile = hostile_names();
  // Mostly plain names, so that many rounds get as far as restoring.
  auto name = [&] {
    // A quarter of the names are hostile outright. The rest are f0 to f3: a third of them sit in d
    // with either separator, and an eighth are followed by a hostile part.
    if (pick(4) == 0) return hostile[pick(hostile.size())];
    std::string s = "f" + std::to_string(pick(4));
    if (pick(3) == 0) s = (pick(2) ? "d\\" : "d/") + s;
    if (pick(8) == 0) s += (pick(2) ? "\\" : "/") + hostile[pick(hostile.size())];
    return s;
  };

  for (std::size_t round = 0; round < rounds; ++round) {
    quorvex::FileIndex index;
    index.root_name = pick(2) ? "root" : name();
    std::vector<std::string> pieces;
    for (std::size_t i = 0, n = pick(6); i < n; ++i) {
      quorvex::FileEntry e;
      e.path = name();
      e.is_dir = pick(3) == 0;
      // Folders get size 0. A third of the files are empty and the rest hold 1 to 3000 bytes.
      e.size = e.is_dir ? 0 : pick(3) == 0 ? 0 : 1 + pick(3000);
      // Modes stay below octal 10000, so the setuid, setgid and sticky bits appear too.
      e.mode = static_cast<std::uint32_t>(pick(010000));
      e.modified = {static_cast<std::int64_t>(pick(4'000'000'000)),
                    static_cast<std::uint32_t>(pick(1'000'000'000))};
      if (!e.is_dir) index.total_size += e.size;
      if (e.size > 0) pieces.push_back(test::noise(e.size, static_cast<std::uint32_t>(round + i)));
      index.entries.push_back(std::move(e));
    }
    // Sometimes 0 to 2 extra bytes are added to the total size so that the reader's total-size
    // check is reached; pick(3) may add 0.
    if (pick(4) == 0) index.total_size += pick(3);
    auto encoded = quorvex::encode_index(index);
    // Rounds whose index the encoder refuses are skipped without running the reader.
    if (!encoded) continue;
    std::string bytes = *encoded;
    // XOR with 1..255 always changes the byte. The damage is sealed along with the rest, so it
    // passes authentication and reaches the index decoder.
    if (pick(3) == 0) bytes[pick(bytes.size())] ^= static_cast<char>(1 + pick(255));
    // Content cut into pieces of any size, some dropped or extended.
    std::string content;
    for (const auto& p : pieces) content += p;
    // The new length is in 0..size, so the content may also stay whole.
    if (pick(4) == 0) content.resize(pick(content.size() + 1));
    if (pick(4) == 0) content += "tail";
    std::vector<std::string> chunks;
    for (std::size_t at = 0; at < content.size();) {
      std::size_t len = 1 + pick(2000);
      chunks.push_back(content.substr(at, len));
      at += len;
    }
    // When there is no content, the stream gets one empty chunk half the time and no chunk
    // otherwise.
    if (chunks.empty() && pick(2)) chunks.emplace_back();
    run_reader(box, crafted.build(std::vector<std::string>{bytes}, chunks), crafted.key_text(),
               pick(2) == 0, "index of " + std::to_string(index.entries.size()) + " entries");
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace orvane
