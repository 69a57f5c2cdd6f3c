// Reading the Unix long form of a listing into entries.
#include "ftp_client/ftp_listing.h"

#include <gtest/gtest.h>

#include "core/json_io.h"

namespace orvane::ftp_client {
namespace {

// One listing line parsed against `directory`. The fields after `directory` are the single entry
// expected; cases that stop at `directory` leave `name` empty, and the test then only checks that
// no entry comes back.
struct Case {
  const char* what;
  std::string line;
  std::string directory;
  // The one entry expected, or none when `name` is empty.
  std::string name{}, path{};
  // Zero is also the size expected when the size field is a dash, has a thousands comma, is
  // negative or overflows 64 bits, as the cases below show.
  std::uint64_t size = 0;
  bool is_directory = false;
  std::string modified{}, permissions{};
};

// Each case is parsed alone. The path joins the directory and the name with exactly one slash, so
// "/", "/home/user" and "/home/user/" with "docs" give "/docs" and "/home/user/docs".
TEST(FtpListing, ParsesEachLineByPosition) {
  // Non-ASCII white space (U+00A0 and U+3000, as UTF-8), which the cases expect to split fields
  // just as a space does.
  const std::string nbsp = "\u00a0", ideographic = "\u3000";
  // Fields are found by position, not by matching month names. So an owner called "May", a month
  // in capitals or in another language, a missing group or link count, and a name that looks like
  // a date all split the same way. The date comes back with single spaces: "Dec 31  2023" becomes
  // "Dec 31 2023".
  const Case cases[] = {
      {"directory", "drwxr-xr-x 2 user group 4096 Jan 5 10:00 docs", "/home/user", "docs",
       "/home/user/docs", 4096, true, "Jan 5 10:00", "drwxr-xr-x"},
      {"at the root", "drwxr-xr-x 2 user group 4096 Jan 5 10:00 docs", "/", "docs", "/docs", 4096,
       true, "Jan 5 10:00", "drwxr-xr-x"},
      {"trailing slash", "drwxr-xr-x 2 user group 4096 Jan 5 10:00 docs", "/home/user/", "docs",
       "/home/user/docs", 4096, true, "Jan 5 10:00", "drwxr-xr-x"},
      {"file with a year", "-rw-r--r--   1 u g   123 Dec 31  2023 notes.txt", "/d", "notes.txt",
       "/d/notes.txt", 123, false, "Dec 31 2023", "-rw-r--r--"},
      {"two spaces kept", "-rw-r--r-- 1 u g 7 Jan 5 10:00 a  b", "/d", "a  b", "/d/a  b", 7, false,
       "Jan 5 10:00", "-rw-r--r--"},
      {"leading spaces lost", "-rw-r--r-- 1 u g 7 Jan 5 10:00   spaced", "/d", "spaced",
       "/d/spaced", 7, false, "Jan 5 10:00", "-rw-r--r--"},
      {"trailing white space dropped", "-rw-r--r-- 1 u g 7 Jan 5 10:00 name \t", "/d", "name",
       "/d/name", 7, false, "Jan 5 10:00", "-rw-r--r--"},
      {"link is its own name", "lrwxrwxrwx 1 u g 11 Jan 5 10:00 current -> release-1", "/d",
       "current", "/d/current", 11, false, "Jan 5 10:00", "lrwxrwxrwx"},
      {"link to an absolute target", "lrwxrwxrwx 1 u g 11 Jan 5 10:00 lib -> /usr/lib", "/d", "lib",
       "/d/lib", 11, false, "Jan 5 10:00", "lrwxrwxrwx"},
      {"plus sign", "-rw-r--r-- 1 u g +12 Jan 5 10:00 f", "/d", "f", "/d/f", 12, false,
       "Jan 5 10:00", "-rw-r--r--"},
      {"dash size", "-rw-r--r-- 1 u g - Jan 5 10:00 f", "/d", "f", "/d/f", 0, false, "Jan 5 10:00",
       "-rw-r--r--"},
      {"thousands separator", "-rw-r--r-- 1 u g 1,024 Jan 5 10:00 f", "/d", "f", "/d/f", 0, false,
       "Jan 5 10:00", "-rw-r--r--"},
      {"negative size", "-rw-r--r-- 1 u g -5 Jan 5 10:00 f", "/d", "f", "/d/f", 0, false,
       "Jan 5 10:00", "-rw-r--r--"},
      {"size past 64 bits", "-rw-r--r-- 1 u g 18446744073709551616 Jan 5 10:00 f", "/d", "f",
       "/d/f", 0, false, "Jan 5 10:00", "-rw-r--r--"},
      {"largest size", "-rw-r--r-- 1 u g 18446744073709551615 Jan 5 10:00 f", "/d", "f", "/d/f",
       18446744073709551615ull, false, "Jan 5 10:00", "-rw-r--r--"},
      {"tabs split fields", "-rw-r--r--\t1\tu\tg\t9\tJan\t5\t10:00\tf", "/d", "f", "/d/f", 9, false,
       "Jan 5 10:00", "-rw-r--r--"},
      {"Unicode white space splits fields",
       "-rw-r--r--" + nbsp + "1 u g 9" + ideographic + "Jan 5 10:00 f", "/d", "f", "/d/f", 9, false,
       "Jan 5 10:00", "-rw-r--r--"},
      {"non-ASCII name", "-rw-r--r-- 1 u g 9 Jan 5 10:00 résumé.pdf", "/d", "résumé.pdf",
       "/d/résumé.pdf", 9, false, "Jan 5 10:00", "-rw-r--r--"},
      {"no group column", "-rw-r--r-- 1 owner 7 Dec 15 03:32 two  spaces.txt", "/d",
       "two  spaces.txt", "/d/two  spaces.txt", 7, false, "Dec 15 03:32", "-rw-r--r--"},
      {"no group, a year", "-rw-r--r-- 1 u 9 Jan 5 2021 f", "/d", "f", "/d/f", 9, false,
       "Jan 5 2021", "-rw-r--r--"},
      {"no link count, no group", "drwxr-xr-x owner 512 Mar 3 2020 sub dir", "/d", "sub dir",
       "/d/sub dir", 512, true, "Mar 3 2020", "drwxr-xr-x"},
      {"no group, a link", "lrwxrwxrwx 1 u 4 Jan 5 10:00 a  b -> c", "/d", "a  b", "/d/a  b", 4,
       false, "Jan 5 10:00", "lrwxrwxrwx"},
      {"no group, a name like a date", "-rw-r--r-- 1 u 9 Jan 5 10:00 Feb 6 11:00", "/d",
       "Feb 6 11:00", "/d/Feb 6 11:00", 9, false, "Jan 5 10:00", "-rw-r--r--"},
      {"a name like a date", "-rw-r--r-- 1 u g 9 Jan 5 10:00 Feb 6 2020", "/d", "Feb 6 2020",
       "/d/Feb 6 2020", 9, false, "Jan 5 10:00", "-rw-r--r--"},
      {"owner named like a month", "-rw-r--r-- 1 May 7 Jan 5 10:00 f", "/d", "f", "/d/f", 7, false,
       "Jan 5 10:00", "-rw-r--r--"},
      {"month in capitals", "-rw-r--r-- 1 u g 9 JAN 5 10:00 f", "/d", "f", "/d/f", 9, false,
       "JAN 5 10:00", "-rw-r--r--"},
      {"another language's month, by position", "-rw-r--r-- 1 u g 9 Mär 5 10:00 f", "/d", "f",
       "/d/f", 9, false, "Mär 5 10:00", "-rw-r--r--"},
      {"summary line", "total 24", "/d"},
      {"other layout", "01-05-24  10:00AM       <DIR>          docs", "/d"},
      {"dot", "drwxr-xr-x 2 u g 4096 Jan 5 10:00 .", "/d"},
      {"dot dot", "drwxr-xr-x 2 u g 4096 Jan 5 10:00 ..", "/d"},
      {"name with a slash", "-rw-r--r-- 1 u g 9 Jan 5 10:00 ../../etc/passwd", "/d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto parsed = parse_listing(c.line, c.directory);
    // For a rejected line, either an error or an empty list passes. A lone unreadable line can
    // make the whole listing an error, as the unreadable-listing test below shows.
    if (c.name.empty()) {
      EXPECT_TRUE(!parsed || parsed->empty());
      continue;
    }
    // Stops this case's checks if parsing failed, and prints the error's text.
    ASSERT_TRUE(parsed) << parsed.error().to_string();
    const auto& files = *parsed;
    // Exactly one entry is expected. Its name keeps inner double spaces, loses leading spaces and
    // trailing white space, and for a link ends before " -> ".
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].name, c.name);
    EXPECT_EQ(files[0].path, c.path);
    EXPECT_EQ(files[0].size, c.size);
    EXPECT_EQ(files[0].is_directory, c.is_directory);
    EXPECT_EQ(files[0].modified, c.modified);
    EXPECT_EQ(files[0].permissions, c.permissions);
  }
}

// Mixed "\r\n" and "\n" line ends, a blank line, the summary line and the "." entry are all
// dropped. The readable entries come back in the order sent, "b" before "a", not sorted by name.
TEST(FtpListing, KeepsTheServersOrder) {
  auto files = parse_listing(
      "total 8\r\n-rw-r--r-- 1 u g 1 Jan 5 10:00 b\r\n\r\n"
      "drwxr-xr-x 2 u g 4096 Jan 5 10:00 .\n-rw-r--r-- 1 u g 2 Jan 5 10:00 a",
      "/");
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 2u);
  EXPECT_EQ((*files)[0].name, "b");
  EXPECT_EQ((*files)[1].name, "a");
}

// A listing none of whose lines could be read is not an empty folder.
TEST(FtpListing, AListingOfNoReadableLineIsAnError) {
  // `recognised` says whether parse_listing should succeed; `entries` is the count expected when
  // it does.
  struct Listing {
    const char* what;
    std::string text;
    bool recognised;
    std::size_t entries = 0;
  };
  // No lines at all, or only summary, "." and ".." lines, make an empty folder. Content lines that
  // are all unreadable make an error. One readable line among unreadable ones is enough to
  // succeed, with just that entry.
  const Listing listings[] = {
      {"empty", "", true},
      {"only line ends", "\r\n\n", true},
      {"only a summary", "total 0\r\n", true},
      {"only the folder itself",
       "drwxr-xr-x 2 u g 4096 Jan 5 10:00 .\r\ndrwxr-xr-x 2 u g 4096 Jan 5 10:00 ..\r\n", true},
      {"one readable line among others",
       "01-05-24  10:00AM  <DIR>  docs\r\n-rw-r--r-- 1 u g 2 Jan 5 10:00 a\r\n", true, 1},
      {"another layout",
       "01-05-24  10:00AM       <DIR>          docs\r\n01-05-24  10:01AM  12 a.txt\r\n", false},
      {"a summary and another layout", "total 2\r\n01-05-24  10:00AM  12 a.txt\r\n", false},
      {"words", "this is not a listing\n", false},
  };
  for (const auto& l : listings) {
    SCOPED_TRACE(l.what);
    auto parsed = parse_listing(l.text, "/d");
    ASSERT_EQ(parsed.has_value(), l.recognised);
    if (parsed) {
      EXPECT_EQ(parsed->size(), l.entries);
    } else {
      // The failure must carry exactly this text, not come back as an empty success.
      EXPECT_EQ(parsed.error().to_string(), "listing format not recognised");
    }
  }
}

// json_text must give the same text as building the tree with to_json and dumping it with
// dump_json. The inputs cover an empty listing, the largest 64-bit size, quotes and backslashes,
// control bytes and multi-byte UTF-8 names.
TEST(FtpListing, TheAnswersTextIsTheDumpOfTheTree) {
  for (const char* text :
       {"", "-rw-r--r-- 1 u g 1 Jan 5 10:00 plain.txt",
        "drwxr-xr-x 2 u g 18446744073709551615 Jan 5 2020 quote\"and\\backslash\n"
        "-rw-r--r-- 1 u g 1 Jan 5 10:00 ctl\x01\x1f\x7f\n"
        "-rw-r--r-- 1 u 7 Dec 15 03:32 caf\xC3\xA9  \xF0\x9F\x94\x91\n"}) {
    auto files = parse_listing(text, "/srv");
    ASSERT_TRUE(files);
    EXPECT_EQ(json_text(*files), dump_json(to_json(*files)));
  }
}

}  // namespace
}  // namespace orvane::ftp_client
