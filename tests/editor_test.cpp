// Editor preferences, detection of installed editors and starting them.
#include <gtest/gtest.h>

#include <fstream>

#include "console_recorder.h"
#include "external_editor/shell_words.h"
#include "program_stub.h"

namespace orvane {
namespace {

using test::call;
using test::err;
using test::ok;

// Each case pairs a text with the words split_shell_words must return, or with nullopt where it
// must refuse.
TEST(ShellWords, SplitsByPosixQuotingRules) {
  using Words = std::vector<std::string>;
  struct Case {
    std::string text;
    std::optional<Words> words;
  };
  const Case cases[] = {
      {"code --wait {file}", Words{"code", "--wait", "{file}"}},
      {"ed \"{file}\"", Words{"ed", "{file}"}},
      {"ed '{file}'", Words{"ed", "{file}"}},
      {"  a\tb\nc  ", Words{"a", "b", "c"}},
      {"a'b c'd", Words{"ab cd"}},
      {"'a\\b $x'", Words{"a\\b $x"}},
      {"\"a\\$b\\\"c\\\\d\\e\"", Words{"a$b\"c\\d\\e"}},
      {"\"a\\\nb\"", Words{"ab"}},
      {"a\\ b \\'c", Words{"a b", "'c"}},
      {"a\\\nb", Words{"ab"}},
      {"\"\" ''", Words{"", ""}},
      {"a #b c\nd", Words{"a", "d"}},
      {"a#b", Words{"a#b"}},
      {"", Words{}},
      {"   ", Words{}},
      {"# only a comment", Words{}},
      {"code 'x", std::nullopt},
      {"code \"x", std::nullopt},
      {"code x\\", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(external_editor::split_shell_words(c.text), c.words) << c.text;
}

// Opens a profile before each test, since the preference commands otherwise answer "No active
// profile".
struct EditorPreferencesCommands : ::testing::Test {
  test::TestApp t;
  EditorPreferencesCommands() { test::open_profile(t.app); }
};

// A new profile reads back the defaults first. Each save then replaces the stored preferences
// entirely, and the read shows exactly what was kept.
TEST_F(EditorPreferencesCommands, SavedPreferencesReadBackWhole) {
  EXPECT_EQ(call(t.app, "get_editor_preferences"),
            ok(R"({"enabled":true,"editorType":"vscode","customCommand":null,"autoSync":false,)"
               R"("cleanupOnClose":true})"));
  struct Case {
    Json preferences;
    std::string stored;
  };
  // Unknown keys such as "extra" are dropped. The preferences may also come as an array in the
  // order enabled, editorType, customCommand, autoSync, cleanupOnClose.
  const Case cases[] = {
      {{{"enabled", false},
        {"editorType", "custom"},
        {"customCommand", "ed --wait {file}"},
        {"autoSync", true},
        {"cleanupOnClose", false},
        {"extra", 1}},
       R"({"enabled":false,"editorType":"custom","customCommand":"ed --wait {file}",)"
       R"("autoSync":true,"cleanupOnClose":false})"},
      // Any type is stored as given; a missing or null command is stored as none.
      {{{"enabled", true}, {"editorType", "emacs"}, {"autoSync", false}, {"cleanupOnClose", true}},
       R"({"enabled":true,"editorType":"emacs","customCommand":null,"autoSync":false,)"
       R"("cleanupOnClose":true})"},
      {Json::array({true, "sublime", nullptr, true, false}),
       R"({"enabled":true,"editorType":"sublime","customCommand":null,"autoSync":true,)"
       R"("cleanupOnClose":false})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(t.app, "save_editor_preferences", {{"preferences", c.preferences}}), ok("null"));
    EXPECT_EQ(call(t.app, "get_editor_preferences"), ok(c.stored)) << c.preferences.dump();
  }
}

// One value lacks cleanupOnClose and the other has a string for enabled. Both are refused as
// invalid `preferences`, and the final read equals the one taken before either attempt.
TEST_F(EditorPreferencesCommands, IncompletePreferencesAreRefusedAndChangeNothing) {
  auto before = call(t.app, "get_editor_preferences");
  for (Json preferences : {
           Json{{"enabled", true}, {"editorType", "atom"}, {"autoSync", true}},
           Json{{"enabled", "yes"},
                {"editorType", "atom"},
                {"autoSync", true},
                {"cleanupOnClose", true}},
       }) {
    auto answer = call(t.app, "save_editor_preferences", {{"preferences", preferences}});
    EXPECT_FALSE(answer.ok);
    EXPECT_NE(answer.json.find("invalid args `preferences` for command `save_editor_preferences`"),
              std::string::npos)
        << answer.json;
  }
  EXPECT_EQ(call(t.app, "get_editor_preferences"), before);
}

// With the row gone, the read gives the same defaults a new profile shows.
TEST_F(EditorPreferencesCommands, MissingRowReadsAsDefaults) {
  ASSERT_TRUE(test::profile_db(t.app).execute("DELETE FROM editor_preferences"));
  EXPECT_EQ(call(t.app, "get_editor_preferences"),
            ok(R"({"enabled":true,"editorType":"vscode","customCommand":null,"autoSync":false,)"
               R"("cleanupOnClose":true})"));
}

struct ExternalFileRecords : EditorPreferencesCommands {
  // Inserts straight into the table. The id also builds remote_path ("/r/<id>") and
  // local_temp_path ("/tmp/<id>"), last_modified is always 1700000000, and `synced` is stored as 0
  // or 1.
  void insert(const std::string& id, const std::string& workspace, bool synced,
              const std::string& created) {
    ASSERT_TRUE(test::profile_db(t.app).execute(
        "INSERT INTO external_editor_files (id, session_id, remote_path, local_temp_path, "
        "last_modified, is_synced, workspace_id, created_at) VALUES (?, 's', '/r/' || ?, "
        "'/tmp/' || ?, 1700000000, ?, ?, ?)",
        {id, id, id, std::int64_t{synced}, workspace, created}));
  }
  // Collects the "id" of each element of the answer's JSON array, in order.
  std::vector<std::string> ids(const Answer& a) {
    std::vector<std::string> out;
    for (const auto& f : Json::parse(a.json)) out.push_back(f["id"]);
    return out;
  }
};

// Listing is by created_at, newest first. Workspace w1 gives b (Jan 3), d (Jan 2), a (Jan 1), and
// the unsynced rows across workspaces give b, then c. An unknown id reads as null and an unknown
// workspace as an empty array.
TEST_F(ExternalFileRecords, ReadOneByIdAndListsNewestFirst) {
  insert("a", "w1", true, "2026-01-01T10:00:00+00:00");
  insert("b", "w1", false, "2026-01-03T10:00:00+00:00");
  insert("c", "w2", false, "2026-01-02T10:00:00+00:00");
  insert("d", "w1", true, "2026-01-02T10:00:00.5+00:00");
  EXPECT_EQ(call(t.app, "get_external_file", {{"fileId", "b"}}),
            ok(R"({"id":"b","sessionId":"s","remotePath":"/r/b","localTempPath":"/tmp/b",)"
               R"("lastModified":1700000000,"isSynced":false,"workspaceId":"w1",)"
               R"("createdAt":"2026-01-03T10:00:00+00:00"})"));
  EXPECT_EQ(call(t.app, "get_external_file", {{"fileId", "zz"}}), ok("null"));
  EXPECT_EQ(ids(call(t.app, "list_external_files", {{"workspaceId", "w1"}})),
            (std::vector<std::string>{"b", "d", "a"}));
  EXPECT_EQ(call(t.app, "list_external_files", {{"workspaceId", "none"}}), ok("[]"));
  EXPECT_EQ(ids(call(t.app, "get_unsaved_external_files")), (std::vector<std::string>{"b", "c"}));
}

// The text 'soon' in last_modified cannot be read as the record's number. All three read commands
// then fail, and rfind at 0 checks that the answer starts with "Database error: ".
TEST_F(ExternalFileRecords, UndecodableRowIsADatabaseError) {
  ASSERT_TRUE(test::profile_db(t.app).execute(
      "INSERT INTO external_editor_files (id, session_id, remote_path, local_temp_path, "
      "last_modified, is_synced, workspace_id, created_at) "
      "VALUES ('x', 's', '/r', '/t', 'soon', 0, 'w', 'c')"));
  for (auto [name, args] : std::initializer_list<std::pair<const char*, Json>>{
           {"get_external_file", {{"fileId", "x"}}},
           {"list_external_files", {{"workspaceId", "w"}}},
           {"get_unsaved_external_files", Json::object()}}) {
    auto answer = call(t.app, name, args);
    EXPECT_FALSE(answer.ok) << name;
    EXPECT_EQ(answer.json.rfind("\"Database error: ", 0), 0u) << name << " " << answer.json;
  }
}

// The updates touch only the id they name, so b keeps 1700000000. For an unknown id "zz", all
// three calls still succeed.
TEST_F(ExternalFileRecords, UpdatesAndDeletesByIdAndUnknownIdsAreNoFailure) {
  insert("a", "w1", true, "2026-01-01T10:00:00+00:00");
  insert("b", "w1", true, "2026-01-02T10:00:00+00:00");
  auto& editor = **profile_member<external_editor::ExternalEditor>(t.state());
  ASSERT_TRUE(editor.set_synced("a", false));
  ASSERT_TRUE(editor.set_last_modified("a", 1800000000));
  EXPECT_EQ(ids(call(t.app, "get_unsaved_external_files")), std::vector<std::string>{"a"});
  EXPECT_EQ((*editor.get_file("a"))->last_modified, 1800000000);
  EXPECT_EQ((*editor.get_file("b"))->last_modified, 1700000000);
  ASSERT_TRUE(editor.delete_file_record("a"));
  EXPECT_EQ(call(t.app, "get_external_file", {{"fileId", "a"}}), ok("null"));
  EXPECT_EQ(ids(call(t.app, "list_external_files", {{"workspaceId", "w1"}})),
            std::vector<std::string>{"b"});
  EXPECT_TRUE(editor.set_synced("zz", true));
  EXPECT_TRUE(editor.set_last_modified("zz", 1));
  EXPECT_TRUE(editor.delete_file_record("zz"));
}

// Removing a copy inside temp_dir deletes its whole record folder, including the editor's backup
// beside the copy, but leaves temp_dir itself. Removing the same path again still succeeds.
TEST_F(ExternalFileRecords, RemovingACopyTakesItsRecordsFolderAndNothingElse) {
  auto& editor = **profile_member<external_editor::ExternalEditor>(t.state());
  namespace fs = std::filesystem;
  fs::path folder = editor.temp_dir() / "record-1";
  fs::create_directory(folder);
  std::ofstream(folder / "s_a.txt") << "copy";
  std::ofstream(folder / "s_a.txt~") << "an editor's backup";
  ASSERT_TRUE(editor.remove_temp_file((folder / "s_a.txt").string()));
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::exists(editor.temp_dir()));
  EXPECT_TRUE(editor.remove_temp_file((folder / "s_a.txt").string()));  // already gone

  // Outside the temporary folder only the file itself goes.
  test::TempDir elsewhere;
  std::ofstream(elsewhere.path() / "c") << "copy";
  std::ofstream(elsewhere.path() / "keep") << "keep";
  ASSERT_TRUE(editor.remove_temp_file((elsewhere.path() / "c").string()));
  EXPECT_FALSE(fs::exists(elsewhere.path() / "c"));
  EXPECT_TRUE(fs::exists(elsewhere.path() / "keep"));

  // A directory outside temp_dir is refused, with the system's "Is a directory" text.
  auto refused = editor.remove_temp_file(elsewhere.path().string());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "IO error: Is a directory (os error 21)");
}

// Only the stub folder is searched, so editors on the machine do not count.
struct EditorOnPath : ::testing::Test {
  test::StubPath stubs;
  test::TempDir out;
  test::TestApp t;
  std::filesystem::path record = out.path() / "args";
  // setenv with overwrite set replaces PATH for the whole process, so every later lookup and
  // launch in the test sees only the stub folder.
  EditorOnPath() { ::setenv("PATH", stubs.bin().c_str(), 1); }
};

// A launcher counts only as an executable file. "code" is one; "subl" loses its execute bit (mode
// 0644); "atom" is a directory; and nothing stands for "code-insiders".
TEST_F(EditorOnPath, InstalledWhenTheLauncherIsAnExecutableOnPath) {
  stubs.add_script("code", "exit 0\n");
  stubs.add_script("subl", "");
  ::chmod((stubs.bin() / "subl").c_str(), 0644);
  std::filesystem::create_directory(stubs.bin() / "atom");
  // "custom" answers true with no launcher stub at all. Types are matched case-sensitively, and
  // the empty and unknown types answer false.
  const std::pair<std::string, bool> cases[] = {
      {"vscode", true}, {"vscode-insiders", false}, {"sublime", false}, {"atom", false},
      {"custom", true}, {"Custom", false},          {"VSCode", false},  {"", false},
      {"emacs", false},
  };
  for (const auto& [type, installed] : cases) {
    EXPECT_EQ(call(t.app, "check_editor_installed", {{"editorType", type}}),
              ok(installed ? "true" : "false"))
        << type;
  }
}

// A file name a shell would act on reaches the editor as one argument.
const std::string kAwkwardPath = "/tmp/x/a b;touch y&$(id)`id`|'q'\"%^.txt";

// Each built-in type starts its own launcher name. The recorder stub writes the arguments it got
// to `record`, which is removed first so an earlier editor's record is never read. The path with
// spaces, ';', '&', $(), backticks, '|' and both quote kinds must arrive as one unchanged
// argument.
TEST_F(EditorOnPath, BuiltInEditorGetsThePathAsItsOneArgument) {
  const std::pair<std::string, std::string> editors[] = {{"vscode", "code"},
                                                         {"vscode-insiders", "code-insiders"},
                                                         {"sublime", "subl"},
                                                         {"atom", "atom"}};
  for (const auto& [type, launcher] : editors) {
    std::filesystem::remove(record);
    stubs.add_recorder(launcher, record);
    external_editor::EditorPreferences prefs;
    prefs.editor_type = type;
    EXPECT_TRUE(
        external_editor::ExternalEditor::launch_editor(t.app->reaper(), prefs, kAwkwardPath))
        << type;
    EXPECT_EQ(test::wait_recorded(record), std::vector<std::string>{kAwkwardPath}) << type;
  }
}

// The command is split into words first, and {file} is then replaced inside each word. The path's
// own quotes and spaces therefore never split it, a word may hold {file} twice, quoting {file}
// changes nothing, and a {file} after '#' is dropped with the comment.
TEST_F(EditorOnPath, CustomCommandRunsItsWordsWithThePathInPlace) {
  stubs.add_recorder("ed", record);
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"ed --wait {file}", {"--wait", kAwkwardPath}},
      {"ed \"{file}\"", {kAwkwardPath}},
      {"ed '{file}'", {kAwkwardPath}},
      {"ed --line={file}:{file}", {"--line=" + kAwkwardPath + ":" + kAwkwardPath}},
      {"ed 'a b' # {file}", {"a b"}},
  };
  for (const auto& [command, args] : cases) {
    std::filesystem::remove(record);
    external_editor::EditorPreferences prefs;
    prefs.editor_type = "custom";
    prefs.custom_command = command;
    EXPECT_TRUE(
        external_editor::ExternalEditor::launch_editor(t.app->reaper(), prefs, kAwkwardPath))
        << command;
    EXPECT_EQ(test::wait_recorded(record), args) << command;
  }
}

// The stderr line lists the words after {file} is replaced, each in double quotes, with the path's
// quote and backslash escaped.
TEST_F(EditorOnPath, CustomCommandLineIsLoggedAsItsWords) {
  stubs.add_recorder("ed", record);
  test::ConsoleRecorder console;
  external_editor::EditorPreferences prefs;
  prefs.editor_type = "custom";
  prefs.custom_command = "ed -a {file}";
  ASSERT_TRUE(
      external_editor::ExternalEditor::launch_editor(t.app->reaper(), prefs, "/tmp/a \"b\"\\c"));
  EXPECT_EQ(console.lines(console::Stream::Err),
            std::vector<std::string>{
                R"([Security] Executing custom command: ["ed", "-a", "/tmp/a \"b\"\\c"])"});
}

// Each failure must give exactly its text. A missing, unclosed, backslash-ended, blank or
// comment-only custom command is refused before anything starts. A missing program gives the
// system's "No such file or directory" text, with a hint naming "code" for vscode, and an unknown
// type is unsupported.
TEST_F(EditorOnPath, LaunchFailuresAreTheirPlainTexts) {
  struct Case {
    std::string type;
    std::optional<std::string> command;
    std::string error;
  };
  const Case cases[] = {
      {"custom", std::nullopt, "Custom command not configured"},
      {"custom", "ed 'x", "Invalid custom command syntax"},
      {"custom", "ed x\\", "Invalid custom command syntax"},
      {"custom", "  \t", "Custom command is empty"},
      {"custom", "# ed {file}", "Custom command is empty"},
      {"custom", "no-such-editor {file}", "Failed to open editor: No such file or directory"},
      {"vscode", std::nullopt,
       "Failed to open editor: No such file or directory. Make sure code is installed."},
      {"emacs", std::nullopt, "Unsupported editor type: emacs"},
  };
  for (const auto& c : cases) {
    external_editor::EditorPreferences prefs;
    prefs.editor_type = c.type;
    prefs.custom_command = c.command;
    auto launched =
        external_editor::ExternalEditor::launch_editor(t.app->reaper(), prefs, "/tmp/f");
    ASSERT_FALSE(launched) << c.type << " " << c.command.value_or("(none)");
    EXPECT_EQ(launched.error().to_string(), c.error);
  }
}

}  // namespace
}  // namespace orvane
