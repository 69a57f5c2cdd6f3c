// The registry file: loading every kind of file, writing it byte for byte,
// listing order and a save that fails part-way.
#include "profile_registry/profile_registry.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <fstream>

#include "core/fs_util.h"
#include "support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// The file is opened in binary mode so the bytes land exactly as given, with no newline
// translation. The unnamed stream closes at the end of the statement, so the file is complete
// before anything reads it.
void write_text(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The result of read_file is dereferenced without a check, so this helper is only for paths the
// test knows exist.
std::string read_text(const fs::path& path) {
  return *read_file(path);
}

// The path is derived from the id: id "a" gives "/data/a.db". The id is copied into the first
// field rather than moved, so it is still whole when the path is built.
profile_registry::ProfileMetadata meta(std::string id, std::string name, std::string used) {
  return {id, std::move(name), std::move(used), "/data/" + id + ".db"};
}

// Two-space indents and members in key order, so this text serves both as load input and as the
// exact bytes save is expected to write. The second profile holds a quote, a backslash and an
// escaped non-ASCII letter, so escaping is checked in both directions.
constexpr const char* kTwoProfiles = R"({
  "active_profile_id": "b",
  "profiles": {
    "a": {
      "id": "a",
      "displayName": "Work",
      "lastUsedAt": "2026-01-01T10:00:00+00:00",
      "dbPath": "/data/a.db"
    },
    "b": {
      "id": "b",
      "displayName": "Home \"\u00e9\" \\",
      "lastUsedAt": "2026-02-01T10:00:00.5+00:00",
      "dbPath": "C:\\Users\\b.db"
    }
  }
})";

// Every case loads successfully, so text that does not parse or breaks a rule gives an empty
// registry rather than an error. In "truncated" and "profiles missing" the active id in the text
// still comes back empty, so a bad file is dropped whole and not kept in part. The array case
// shows a profile may be given as its four fields in order.
TEST(ProfileRegistry, LoadsEveryKindOfFileAsTheRulesSay) {
  struct Case {
    const char* label;
    const char* text;
    std::size_t profiles;
    std::optional<std::string> active;
  };
  const Case cases[] = {
      {"well formed", kTwoProfiles, 2, "b"},
      {"no active id",
       R"({"profiles":{"a":{"id":"a","displayName":"W","lastUsedAt":"t",)"
       R"("dbPath":"p"}}})",
       1, std::nullopt},
      {"members in any order, unknown ignored",
       R"({"x":[1,{"y":2}],"profiles":{},"active_profile_id":"z"})", 0, "z"},
      {"profile as an array of its fields", R"({"profiles":{"a":["a","W","t","p"]}})", 1,
       std::nullopt},
      {"truncated", R"({"active_profile_id": "b", "profiles": {"a": {"id": "a", "displ)", 0,
       std::nullopt},
      {"empty file", "", 0, std::nullopt},
      {"not an object", "[1,2,3]", 0, std::nullopt},
      {"profiles missing", R"({"active_profile_id":"a"})", 0, std::nullopt},
      {"field not text",
       R"({"profiles":{"a":{"id":"a","displayName":5,"lastUsedAt":"t",)"
       R"("dbPath":"p"}}})",
       0, std::nullopt},
      {"field missing", R"({"profiles":{"a":{"id":"a","lastUsedAt":"t","dbPath":"p"}}})", 0,
       std::nullopt},
  };
  for (const auto& c : cases) {
    // A fresh directory for each case keeps one case's file from being read by the next.
    test::TempDir dir;
    write_text(dir.path() / "profiles.json", c.text);
    auto reg = profile_registry::ProfileRegistry::load(dir.path());
    ASSERT_TRUE(reg) << c.label;
    EXPECT_EQ((*reg)->list_profiles().size(), c.profiles) << c.label;
    EXPECT_EQ((*reg)->data().read()->active_profile_id, c.active) << c.label;
    // Loading never rewrites the file, whatever it held.
    EXPECT_EQ(read_text(dir.path() / "profiles.json"), c.text) << c.label;
  }
}

// Loading creates the whole missing directory chain but not the file, so a new install writes
// nothing until the first save.
TEST(ProfileRegistry, AbsentFileStartsEmptyAndWritesNothing) {
  test::TempDir dir;
  fs::path app_dir = dir.path() / "new" / "nested";
  auto reg = profile_registry::ProfileRegistry::load(app_dir);
  ASSERT_TRUE(reg);
  EXPECT_TRUE((*reg)->list_profiles().empty());
  EXPECT_TRUE(fs::is_directory(app_dir));
  EXPECT_FALSE(fs::exists(app_dir / "profiles.json"));
}

// Unlike text that fails to parse, a file that cannot be read as text makes load fail. Both the
// display form and the debug form of the error are fixed strings.
TEST(ProfileRegistry, UnreadableFilesFailWithTheDatabaseIoError) {
  test::TempDir bad_utf8;
  write_text(bad_utf8.path() / "profiles.json", "{\"profiles\":{\"\xff\":1}}");
  auto reg = profile_registry::ProfileRegistry::load(bad_utf8.path());
  ASSERT_FALSE(reg);
  EXPECT_EQ(reg.error().to_string(),
            "Database error: error communicating with database: stream did not contain valid "
            "UTF-8");
  EXPECT_EQ(reg.error().debug(),
            "Database(Io(Custom { error: \"stream did not contain valid UTF-8\" }))");

  test::TempDir is_dir;
  // A directory where the file should be makes reading fail with an OS error instead of being
  // treated as an absent file.
  fs::create_directory(is_dir.path() / "profiles.json");
  reg = profile_registry::ProfileRegistry::load(is_dir.path());
  ASSERT_FALSE(reg);
  EXPECT_EQ(reg.error().to_string(),
            "Database error: error communicating with database: Is a directory (os error 21)");
}

// Empty data saves as a null active id and an empty profiles object, with no trailing newline.
TEST(ProfileRegistry, WritesTheFileByteForByte) {
  test::TempDir dir;
  profile_registry::ProfileRegistry reg(dir.path(), {});
  ASSERT_TRUE(reg.save());
  EXPECT_EQ(read_text(reg.registry_path()),
            "{\n  \"active_profile_id\": null,\n  \"profiles\": {}\n}");

  {
    // The write guard is scoped to the braces so it is released before the save below reads the
    // data.
    auto data = reg.data().write();
    data->active_profile_id = "b";
    // "b" is inserted before "a", yet the expected text lists "a" first, so profiles are written
    // in key order, not insertion order.
    data->profiles["b"] = {"b", "Home \"\xC3\xA9\" \\", "2026-02-01T10:00:00.5+00:00",
                           "C:\\Users\\b.db"};
    data->profiles["a"] = meta("a", "Work", "2026-01-01T10:00:00+00:00");
  }
  // The free function must produce the same bytes as the member save.
  ASSERT_TRUE(profile_registry::save_profile_registry(reg));
  std::string expected = kTwoProfiles;
  // The writer keeps non-ASCII text as UTF-8 rather than escaping it.
  expected.replace(expected.find("\\u00e9"), 6, "\xC3\xA9");
  EXPECT_EQ(read_text(reg.registry_path()), expected);

  // And what was written reads back the same.
  auto again = profile_registry::ProfileRegistry::load(dir.path());
  ASSERT_TRUE(again);
  // serialize is static and gives the same text save writes, so the round trip compares whole
  // strings.
  EXPECT_EQ(profile_registry::ProfileRegistry::serialize(*(*again)->data().read()), expected);
}

// Profiles list newest lastUsedAt first. The entry with a fractional second and an earlier year
// comes last. Entries 4 and 5 tie, so their order is checked only as a set.
TEST(ProfileRegistry, ListsMostRecentlyUsedFirst) {
  test::TempDir dir;
  profile_registry::ProfileRegistry reg(dir.path(), {});
  {
    auto data = reg.data().write();
    for (auto m : {meta("1", "Work", "2026-03-01T00:00:00+00:00"),
                   meta("2", "Work", "2026-03-03T00:00:00+00:00"),
                   meta("3", "Old", "2025-12-31T23:59:59.999+00:00"),
                   meta("4", "Same", "2026-03-02T00:00:00+00:00"),
                   meta("5", "Same", "2026-03-02T00:00:00+00:00")}) {
      data->profiles[m.id] = m;
    }
  }
  std::vector<std::string> order;
  for (const auto& p : reg.list_profiles()) order.push_back(p.id);
  ASSERT_EQ(order.size(), 5u);
  EXPECT_EQ(order[0], "2");
  EXPECT_EQ((std::set<std::string>{order[1], order[2]}), (std::set<std::string>{"4", "5"}));
  EXPECT_EQ(order[3], "1");
  EXPECT_EQ(order[4], "3");
}

TEST(ProfileRegistry, ASaveThatFailsPartWayLeavesThePreviousFile) {
  test::TempDir dir;
  profile_registry::ProfileRegistry reg(dir.path(), {});
  reg.data().write()->profiles["a"] = meta("a", "Work", "2026-01-01T10:00:00+00:00");
  ASSERT_TRUE(reg.save());
  const std::string before = read_text(reg.registry_path());

  // A file-size limit makes the write stop part-way, as a full disk would.
  reg.data().write()->profiles["b"] =
      meta("b", std::string(4096, 'x'), "2026-01-02T00:00:00+00:00");
  // The old limit is kept so it can be restored straight after the save, before any assertion can
  // end the test with the limit still lowered.
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // Writing past RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process. Ignoring it
  // makes the write fail with EFBIG instead.
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // 300 bytes is above the one-profile file already saved but far below the text once the
  // 4096-character name is added.
  small.rlim_cur = 300;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  auto saved = reg.save();
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().to_string(),
            "Database error: error communicating with database: File too large (os error 27)");
  EXPECT_EQ(read_text(reg.registry_path()), before);
  // No temporary file is left behind, and the change stays in memory.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  // The failed save leaves the in-memory data with both profiles.
  EXPECT_EQ(reg.list_profiles().size(), 2u);
}

// Setup is needed exactly when the registry holds no profiles. get_profiles answers newest first,
// with each profile's keys in the order id, displayName, lastUsedAt, dbPath.
TEST(ProfileRegistry, ProfilesAreAnsweredWithTheirKeysInOrder) {
  test::TestApp app;
  EXPECT_EQ(test::call(app.app, "check_setup_needed"), test::ok("true"));
  EXPECT_EQ(test::call(app.app, "get_profiles"), test::ok("[]"));
  {
    // Writing straight into the app's registry without saving shows that the commands read the
    // in-memory data.
    auto data = app.state().profile_registry->data().write();
    data->profiles["a"] = meta("a", "Work", "2026-01-01T10:00:00+00:00");
    data->profiles["b"] = meta("b", "Work", "2026-01-02T10:00:00+00:00");
  }
  EXPECT_EQ(test::call(app.app, "check_setup_needed"), test::ok("false"));
  EXPECT_EQ(test::call(app.app, "get_profiles"),
            test::ok(R"([{"id":"b","displayName":"Work","lastUsedAt":"2026-01-02T10:00:00+00:00",)"
                     R"("dbPath":"/data/b.db"},{"id":"a","displayName":"Work",)"
                     R"("lastUsedAt":"2026-01-01T10:00:00+00:00","dbPath":"/data/a.db"}])"));
}

}  // namespace
}  // namespace orvane
