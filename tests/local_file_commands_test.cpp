// The file manager's local side through the dispatcher.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <future>

#include "core/fs_util.h"
#include "core/unique_fd.h"
#include "support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::call;
using test::err;
using test::ok;

// The listing puts directories first, then everything else, each group in name order, and gives
// each entry its name, full path, size, permissions and whether it is a directory.
TEST(LocalFiles, ListingFillsTheEntriesAndSortsThem) {
  test::TestApp t;  // no profile: these commands need none
  test::TempDir d;
  fs::create_directory(d.path() / "zdir");
  fs::create_directory(d.path() / "Adir");
  std::ofstream(d.path() / "b.txt") << "12345";
  std::ofstream(d.path() / "A.txt") << "";
  // This link points at a directory, but the listing does not follow it, so it sorts among the
  // plain files.
  fs::create_directory_symlink(d.path() / "zdir", d.path() / "link");
  ::chmod((d.path() / "b.txt").c_str(), 0444);
  // A name holding the byte 0xFF is not valid UTF-8, so the listing has to change it before the
  // name can go into JSON.
  std::string bad_name = std::string("caf") + '\xff';
  std::ofstream(d.path() / bad_name) << "x";

  auto answer = call(t.app, "get_local_directory", {{"path", d.path().string()}});
  ASSERT_TRUE(answer.ok) << answer.json;
  auto listed = Json::parse(answer.json);
  std::vector<std::string> names;
  for (const auto& e : listed) names.push_back(e["name"]);
  // The invalid byte comes back as EF BF BD, the UTF-8 form of the replacement character U+FFFD.
  EXPECT_EQ(names, (std::vector<std::string>{"Adir", "zdir", "A.txt", "b.txt", "caf\xEF\xBF\xBD",
                                             "link"}));
  // Index 3 is b.txt: its size of 5 comes from "12345" and "444" from the chmod above, given as
  // octal digits without a leading zero.
  EXPECT_EQ(listed[3]["size"], 5);
  EXPECT_EQ(listed[3]["permissions"], "444");
  EXPECT_EQ(listed[2]["permissions"], "666");
  EXPECT_EQ(listed[3]["path"], (d.path() / "b.txt").string());
  EXPECT_EQ(listed[5]["is_directory"], false) << "a link is not followed";
  // A missing directory is reported as the OS error text, then its errno in "(os error N)" form.
  EXPECT_EQ(call(t.app, "get_local_directory", {{"path", (d.path() / "none").string()}}),
            err("Failed to read directory: No such file or directory (os error 2)"));
}

// Only hidden names of the form ".name.tmp-" plus exactly six letters or digits are left out, and
// each near miss below must still be listed.
TEST(LocalFiles, ListingLeavesOutOnlyOurTemporaryFiles) {
  test::TestApp t;
  test::TempDir d;
  // A download under way, as the transfers write it.
  auto pending = PendingFile::create_beside(d.path() / "data.bin");
  ASSERT_TRUE(pending);
  ASSERT_TRUE(pending->write("partial"));
  // Names of ours, and a user's that only look like them.
  const std::vector<std::pair<std::string, bool>> names = {
      {".report.pdf.tmp-Ab12Z9", false},
      {".a.tmp-000000", false},
      {".x.tmp-zzzzzz", false},
      {"data.bin.tmp-Ab12Cd", true},    // not hidden
      {".data.bin.tmp-Ab12C", true},    // random part too short
      {".data.bin.tmp-Ab12Cde", true},  // too long
      {".data.bin.tmp-Ab-2Cd", true},   // not letters and digits
      {".tmp-Ab12Cd", true},            // no name before it
      {".notes.tmp-old", true},
      {".data.bin.TMP-Ab12Cd", true},
  };
  std::vector<std::string> expected;
  // The bool says whether the listing must show the name; every file is created with content so
  // each is a real entry.
  for (const auto& [name, listed] : names) {
    std::ofstream(d.path() / name) << "x";
    if (listed) expected.push_back(name);
  }
  auto answer = call(t.app, "get_local_directory", {{"path", d.path().string()}});
  ASSERT_TRUE(answer.ok) << answer.json;
  std::vector<std::string> shown;
  for (const auto& e : Json::parse(answer.json)) shown.push_back(e["name"]);
  // Both lists are sorted because this test checks which names are filtered, not the listing's
  // order.
  std::sort(shown.begin(), shown.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(shown, expected);
}

TEST(LocalFiles, ChangesAndTheirFailureTexts) {
  test::TestApp t;
  test::TempDir d;
  auto p = [&](const char* name) { return (d.path() / name).string(); };
  // The string is stored byte for byte: the two-byte UTF-8 é and the CR LF are kept as they are.
  EXPECT_EQ(call(t.app, "write_local_file", {{"path", p("f.txt")}, {"content", "caf\xC3\xA9\r\n"}}),
            ok("null"));
  EXPECT_EQ(*read_file(p("f.txt")), "caf\xC3\xA9\r\n");
  // The bytes come back as a JSON array of numbers: 99 97 102 are "caf", 195 169 is é, and 13 10
  // is CR LF.
  EXPECT_EQ(call(t.app, "read_local_file_bytes", {{"path", p("f.txt")}}),
            ok("[99,97,102,195,169,13,10]"));
  EXPECT_EQ(call(t.app, "read_local_file_bytes", {{"path", p("none")}}),
            err("Failed to read file: No such file or directory (os error 2)"));
  // The write does not create missing parent directories.
  EXPECT_EQ(call(t.app, "write_local_file", {{"path", p("no/dir/f")}, {"content", ""}}),
            err("Failed to write file: No such file or directory (os error 2)"));
  EXPECT_EQ(call(t.app, "rename_local_file", {{"oldPath", p("f.txt")}, {"newPath", p("g.txt")}}),
            ok("null"));
  // f.txt was already renamed to g.txt, so a second rename of it fails.
  EXPECT_EQ(call(t.app, "rename_local_file", {{"oldPath", p("f.txt")}, {"newPath", p("h.txt")}}),
            err("Failed to rename file: No such file or directory (os error 2)"));
  // Parent folders are created as needed, and calling again on an existing folder still succeeds.
  EXPECT_EQ(call(t.app, "create_local_folder", {{"path", p("a/b/c")}}), ok("null"));
  EXPECT_EQ(call(t.app, "create_local_folder", {{"path", p("a/b/c")}}), ok("null"));
  // g.txt is a file, so a folder cannot be made there; only the message prefix is checked.
  EXPECT_NE(call(t.app, "create_local_folder", {{"path", p("g.txt")}})
                .json.find("Failed to create folder: "),
            std::string::npos);
  // The single-file delete refuses a directory with EISDIR and does not recurse.
  EXPECT_EQ(call(t.app, "delete_local_file", {{"path", p("a")}}),
            err("Failed to delete file: Is a directory (os error 21)"));
  EXPECT_EQ(call(t.app, "delete_local_file", {{"path", p("g.txt")}}), ok("null"));

  // Many paths: a directory tree, a link to a directory (only the link goes),
  // then a missing path that stops the rest.
  fs::create_directory(p("keep"));
  std::ofstream(d.path() / "keep" / "inside") << "x";
  fs::create_directory_symlink(p("keep"), p("link"));
  std::ofstream(d.path() / "after") << "x";
  // Paths are handled in order: the tree "a" goes whole and the link goes without its target, then
  // "missing" stops the call, so "after" stays.
  EXPECT_EQ(
      call(t.app, "delete_local_files", {{"paths", {p("a"), p("link"), p("missing"), p("after")}}}),
      err("Failed to get metadata: No such file or directory (os error 2)"));
  EXPECT_FALSE(fs::exists(p("a")));
  EXPECT_FALSE(fs::is_symlink(p("link")));
  EXPECT_TRUE(fs::exists(d.path() / "keep" / "inside"));
  EXPECT_TRUE(fs::exists(p("after")));
  // An empty list is a successful call that does nothing.
  EXPECT_EQ(call(t.app, "delete_local_files", {{"paths", Json::array()}}), ok("null"));
  // A non-string element is rejected while the arguments are parsed, and the message names both
  // the argument and the command.
  EXPECT_EQ(call(t.app, "delete_local_files", {{"paths", {1}}}),
            err("invalid args `paths` for command `delete_local_files`: invalid type: integer `1`, "
                "expected a string"));
}

TEST(LocalFiles, WriteTakesAnArrayOfByteValuesAsTheFileBytes) {
  test::TestApp t;
  test::TempDir d;
  const std::string path = (d.path() / "bin").string();
  std::string every_byte;
  Json values = Json::array();
  // Every byte value from 0 to 255 is built both as raw bytes and as a JSON number.
  for (int b = 0; b < 256; ++b) {
    every_byte.push_back(static_cast<char>(b));
    values.push_back(b);
  }
  EXPECT_EQ(call(t.app, "write_local_file", {{"path", path}, {"content", values}}), ok("null"));
  EXPECT_EQ(*read_file(path), every_byte) << "stored as the bytes, not as text";
  // An empty array truncates the file to zero length.
  EXPECT_EQ(call(t.app, "write_local_file", {{"path", path}, {"content", Json::array()}}),
            ok("null"));
  EXPECT_EQ(*read_file(path), "");
  // The same bytes as the page sends a Uint8Array: a binary value.
  Json binary = Json::binary(Json::binary_t::container_type(every_byte.begin(), every_byte.end()));
  EXPECT_EQ(call(t.app, "write_local_file", {{"path", path}, {"content", binary}}), ok("null"));
  EXPECT_EQ(*read_file(path), every_byte);

  // This known content lets each refused call below be checked for writing nothing.
  std::ofstream(path) << "kept";
  // These are refused: 256 is out of byte range, -1 is negative, "A" is not a number, and an
  // object or a bare number is not an array.
  const std::vector<Json> refused = {Json::array({65, 256}), Json::array({-1}), Json::array({"A"}),
                                     Json::object(), 7};
  for (const auto& content : refused) {
    auto answer = call(t.app, "write_local_file", {{"path", path}, {"content", content}});
    EXPECT_FALSE(answer.ok) << content.dump();
    // The error has to name the content argument.
    EXPECT_NE(answer.json.find("content"), std::string::npos) << answer.json;
    EXPECT_EQ(*read_file(path), "kept") << "a refused call writes nothing: " << content.dump();
  }
}

// Only regular files are read: a FIFO would hold the call until some writer
// came, and a device may never end.
TEST(LocalFiles, ReadRefusesWhatIsNotARegularFile) {
  test::TestApp t;
  test::TempDir d;
  const auto fifo = d.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(d.path() / "dir");
  struct Case {
    std::string path;
    std::string error;
  };
  // The FIFO and /dev/null fail with no errno, while a directory fails with EISDIR from the OS.
  const Case cases[] = {
      {fifo.string(), "Failed to read file: not a regular file"},
      {"/dev/null", "Failed to read file: not a regular file"},
      {(d.path() / "dir").string(), "Failed to read file: Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    // The call runs on its own thread, so a read blocked on the FIFO cannot hang the test forever.
    auto answer = std::async(std::launch::async, [&] {
      return call(t.app, "read_local_file_bytes", {{"path", c.path}});
    });
    if (answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      // Frees a reader stuck on the FIFO, so the test ends and says why.
      UniqueFd unblock(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
    }
    // get() waits either way; if the read was stuck, the result it finally gives will not match,
    // and the case fails with its path.
    EXPECT_EQ(answer.get(), err(c.error)) << c.path;
  }
}

TEST(LocalFiles, ALinkToAFolderIsDeletedAloneHoweverItsPathIsWritten) {
  test::TestApp t;
  test::TempDir d;
  fs::create_directory(d.path() / "target");
  std::ofstream(d.path() / "target" / "inside") << "x";
  auto link = (d.path() / "link").string();
  // Each suffix makes the path resolve through the link to the target directory instead of naming
  // the link itself.
  for (const std::string suffix : {"/", "/.", "//", "/./", "/./."}) {
    SCOPED_TRACE(suffix);
    // The link is made again on each pass because the delete below removes it.
    fs::create_directory_symlink(d.path() / "target", link);
    // The single-file commands refuse such a path and touch nothing.
    EXPECT_FALSE(call(t.app, "delete_local_file", {{"path", link + suffix}}).ok);
    EXPECT_FALSE(call(t.app, "rename_local_file",
                      {{"oldPath", link + suffix}, {"newPath", (d.path() / "moved").string()}})
                     .ok);
    EXPECT_TRUE(fs::is_symlink(link));
    // The batch delete removes just the link, whatever suffix was used, and leaves the target's
    // contents alone.
    EXPECT_EQ(call(t.app, "delete_local_files", {{"paths", {link + suffix}}}), ok("null"));
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_TRUE(fs::exists(d.path() / "target" / "inside"));
    // "moved" must be absent, showing the refused rename did not move the link or its target.
    EXPECT_FALSE(fs::exists(d.path() / "moved"));
  }
  // A real folder written the same way is removed with its contents.
  EXPECT_EQ(call(t.app, "delete_local_files", {{"paths", {(d.path() / "target").string() + "/."}}}),
            ok("null"));
  // The "/." form on a real directory still deletes it with its contents.
  EXPECT_FALSE(fs::exists(d.path() / "target"));
}

TEST(LocalFiles, APathHoldingANulByteIsRefusedByEveryCommand) {
  test::TestApp t;
  test::TempDir d;
  std::ofstream(d.path() / "keep.txt") << "old";
  fs::create_directory(d.path() / "dir");
  // Each path, cut at its NUL, names something that exists or could be made.
  const std::string keep = (d.path() / "keep.txt").string() + std::string("\0.bak", 5);
  const std::string dir = (d.path() / "dir").string() + std::string("\0/x", 3);
  const std::string fresh = (d.path() / "fresh").string() + std::string("\0x", 2);
  const std::string other = (d.path() / "other").string();
  struct Case {
    const char* command;
    Json args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"get_local_directory", {{"path", dir}}, "Failed to read directory: "},
      {"write_local_file", {{"path", keep}, {"content", "new"}}, "Failed to write file: "},
      {"write_local_file", {{"path", fresh}, {"content", "new"}}, "Failed to write file: "},
      {"delete_local_file", {{"path", keep}}, "Failed to delete file: "},
      {"delete_local_files", {{"paths", {dir}}}, "Failed to get metadata: "},
      {"delete_local_files", {{"paths", {keep}}}, "Failed to get metadata: "},
      {"create_local_folder", {{"path", fresh}}, "Failed to create folder: "},
      {"rename_local_file", {{"oldPath", keep}, {"newPath", other}}, "Failed to rename file: "},
      {"rename_local_file", {{"oldPath", other}, {"newPath", keep}}, "Failed to rename file: "},
      {"read_local_file_bytes", {{"path", keep}}, "Failed to read file: "},
  };
  // "other" exists before the calls, so the rename from it really had a file to move and must have
  // left it.
  std::ofstream(other) << "other";
  for (const auto& c : cases) {
    // Every command fails with its own prefix followed by "path contains a NUL byte", with no os
    // error part.
    EXPECT_EQ(call(t.app, c.command, c.args), err(c.error + "path contains a NUL byte"))
        << c.command << " " << c.args.dump();
  }
  // Nothing on disk changed: contents, the directory and the missing "fresh" are all as before.
  EXPECT_EQ(*read_file(d.path() / "keep.txt"), "old");
  EXPECT_EQ(*read_file(other), "other");
  EXPECT_TRUE(fs::is_directory(d.path() / "dir"));
  EXPECT_FALSE(fs::exists(d.path() / "fresh"));
}

TEST(LocalFiles, HomeIsTheUsersHome) {
  test::TestApp t;
  // The command gives back the home set by ScopedHome, as a JSON string.
  test::ScopedHome home("/tmp/some-home");
  EXPECT_EQ(call(t.app, "get_home_directory"), ok("\"/tmp/some-home\""));
}

}  // namespace
}  // namespace orvane
