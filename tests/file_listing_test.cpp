// The listing's entries, shared by the remote and the local side: their
// order and their JSON text.
#include <gtest/gtest.h>

#include "core/json_io.h"
#include "file_listing/file_entry.h"

namespace orvane::file_listing {
namespace {

// Directories come before files; within each group, names compare after lower-casing, and names
// with equal keys keep their input order, so README and Readme stay as given.
TEST(FileEntryOrder, DirectoriesFirstThenFullLowerCaseStable) {
  auto entry = [](std::string name, bool dir) {
    FileEntry e;
    e.name = std::move(name);
    e.is_directory = dir;
    return e;
  };
  std::vector<FileEntry> entries = {entry("b", false),    entry("README", false),
                                    entry("zeta", true),  entry("Readme", false),
                                    entry("Alpha", true), entry("\xC3\x84rger", false),
                                    entry("a", false),    entry("\xCE\xA3\xCE\x91", false)};
  sort_file_entries(entries);
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  // The expected order is the two directories, then a, b, the README pair, then the two non-ASCII
  // names, which sort after every ASCII name here.
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "zeta", "a", "b", "README", "Readme",
                                             "\xC3\x84rger", "\xCE\xA3\xCE\x91"}));
}

TEST(FileEntryJson, TheTextIsTheDumpOfTheTree) {
  auto entry = [](std::string name, std::uint64_t size, bool dir) {
    FileEntry e;
    e.path = "/srv/" + name;
    e.name = std::move(name);
    e.size = size;
    e.modified = dir ? "Unknown" : "2024-03-05 14:07:09";
    e.is_directory = dir;
    e.permissions = dir ? "755" : "0";
    return e;
  };
  const std::vector<std::vector<FileEntry>> lists = {
      {},
      {entry("plain.txt", 0, false)},
      {entry("quote\"and\\backslash", UINT64_MAX, true), entry("line\nfeed\x01\x1f\x7f", 1, false),
       entry("caf\xC3\xA9 \xF0\x9F\x94\x91", 42, false), entry("not utf-8 \xff\xC3", 7, false),
       entry("", 0, true)},
  };
  // Each list must give exactly the text of dumping its JSON tree: the empty list, quotes, control
  // bytes, the largest 64-bit size, bytes that are not valid UTF-8 and an empty name.
  for (const auto& list : lists) EXPECT_EQ(json_text(list), dump_json(to_json(list)));
}

}  // namespace
}  // namespace orvane::file_listing
