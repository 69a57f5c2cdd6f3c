// The file manager's local side through the dispatcher.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "core/fs_util.h"
#include "support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::call;
using test::err;
using test::ok;

TEST(LocalFiles, ListingFillsTheEntriesAndSortsThem) {
  test::TestApp t;  // no profile: these commands need none
  test::TempDir d;
  fs::create_directory(d.path() / "zdir");
  fs::create_directory(d.path() / "Adir");
  std::ofstream(d.path() / "b.txt") << "12345";
  std::ofstream(d.path() / "A.txt") << "";
  fs::create_directory_symlink(d.path() / "zdir", d.path() / "link");
  ::chmod((d.path() / "b.txt").c_str(), 0444);
  std::string bad_name = std::string("caf") + '\xff';
  std::ofstream(d.path() / bad_name) << "x";

  auto answer = call(t.app, "get_local_directory", {{"path", d.path().string()}});
  ASSERT_TRUE(answer.ok) << answer.json;
  auto listed = Json::parse(answer.json);
  std::vector<std::string> names;
  for (const auto& e : listed) names.push_back(e["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"Adir", "zdir", "A.txt", "b.txt", "caf\xEF\xBF\xBD",
                                             "link"}));
  EXPECT_EQ(listed[3]["size"], 5);
  EXPECT_EQ(listed[3]["permissions"], "444");
  EXPECT_EQ(listed[2]["permissions"], "666");
  EXPECT_EQ(listed[3]["path"], (d.path() / "b.txt").string());
  EXPECT_EQ(listed[5]["is_directory"], false) << "a link is not followed";
  EXPECT_EQ(call(t.app, "get_local_directory", {{"path", (d.path() / "none").string()}}),
            err("Failed to read directory: No such file or directory (os error 2)"));
}

TEST(LocalFiles, ChangesAndTheirFailureTexts) {
  test::TestApp t;
  test::TempDir d;
  auto p = [&](const char* name) { return (d.path() / name).string(); };
  EXPECT_EQ(call(t.app, "write_local_file", {{"path", p("f.txt")}, {"content", "caf\xC3\xA9\r\n"}}),
            ok("null"));
  EXPECT_EQ(*read_file(p("f.txt")), "caf\xC3\xA9\r\n");
  EXPECT_EQ(call(t.app, "read_local_file_bytes", {{"path", p("f.txt")}}),
            ok("[99,97,102,195,169,13,10]"));
  EXPECT_EQ(call(t.app, "read_local_file_bytes", {{"path", p("none")}}),
            err("Failed to read file: No such file or directory (os error 2)"));
  EXPECT_EQ(call(t.app, "write_local_file", {{"path", p("no/dir/f")}, {"content", ""}}),
            err("Failed to write file: No such file or directory (os error 2)"));
  EXPECT_EQ(call(t.app, "rename_local_file", {{"oldPath", p("f.txt")}, {"newPath", p("g.txt")}}),
            ok("null"));
  EXPECT_EQ(call(t.app, "rename_local_file", {{"oldPath", p("f.txt")}, {"newPath", p("h.txt")}}),
            err("Failed to rename file: No such file or directory (os error 2)"));
  EXPECT_EQ(call(t.app, "create_local_folder", {{"path", p("a/b/c")}}), ok("null"));
  EXPECT_EQ(call(t.app, "create_local_folder", {{"path", p("a/b/c")}}), ok("null"));
  EXPECT_NE(call(t.app, "create_local_folder", {{"path", p("g.txt")}})
                .json.find("Failed to create folder: "),
            std::string::npos);
  EXPECT_EQ(call(t.app, "delete_local_file", {{"path", p("a")}}),
            err("Failed to delete file: Is a directory (os error 21)"));
  EXPECT_EQ(call(t.app, "delete_local_file", {{"path", p("g.txt")}}), ok("null"));

  // Many paths: a directory tree, a link to a directory (only the link goes),
  // then a missing path that stops the rest.
  fs::create_directory(p("keep"));
  std::ofstream(d.path() / "keep" / "inside") << "x";
  fs::create_directory_symlink(p("keep"), p("link"));
  std::ofstream(d.path() / "after") << "x";
  EXPECT_EQ(
      call(t.app, "delete_local_files", {{"paths", {p("a"), p("link"), p("missing"), p("after")}}}),
      err("Failed to get metadata: No such file or directory (os error 2)"));
  EXPECT_FALSE(fs::exists(p("a")));
  EXPECT_FALSE(fs::is_symlink(p("link")));
  EXPECT_TRUE(fs::exists(d.path() / "keep" / "inside"));
  EXPECT_TRUE(fs::exists(p("after")));
  EXPECT_EQ(call(t.app, "delete_local_files", {{"paths", Json::array()}}), ok("null"));
  EXPECT_EQ(call(t.app, "delete_local_files", {{"paths", {1}}}),
            err("invalid args `paths` for command `delete_local_files`: invalid type: integer `1`, "
                "expected a string"));
}

TEST(LocalFiles, HomeIsTheUsersHome) {
  test::TestApp t;
  ::setenv("HOME", "/tmp/some-home", 1);
  EXPECT_EQ(call(t.app, "get_home_directory"), ok("\"/tmp/some-home\""));
}

}  // namespace
}  // namespace orvane
