// A remote file's round trip through an external editor, against the test
// sshd: a stand-in editor records its arguments and saves the copy at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <fstream>
#include <future>
#include <regex>

#include "commands/editor_commands.h"
#include "console_recorder.h"
#include "core/fs_util.h"
#include "core/new_id.h"
#include "external_editor/file_watcher.h"
#include "program_stub.h"
#include "ssh_app.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::call;
using test::err;
using test::ok;
using test::SshServer;

// How the fake-editor script saves its copy: InPlace rewrites the same file through a truncating
// redirect, WriteAndRename writes "<copy>.new" and moves it over the copy so the copy becomes a
// new file, and Never leaves the copy alone so the test itself writes it.
enum class Save { InPlace, WriteAndRename, Never };

// Each fixture connects its own session to the password server and works under its own remote
// folder, so files and events never carry over between cases. Members initialize in declaration
// order: args needs out, and root needs nothing before it.
struct EditorRoundTrip : test::SshApp {
  test::StubPath stubs;
  test::TempDir out;
  fs::path args = out.path() / "args";
  std::string session = connect(password_server());
  // new_id makes the folder unique, so fixed names such as conf.txt never meet a file left by
  // another case.
  std::string root = std::string("/home/") + SshServer::kUser + "/edit-" + new_id();

  EditorRoundTrip() {
    // The folder is made through the app's own session, so the SSH user can write into it with
    // put().
    EXPECT_EQ(call(app, "sftp_create_folder", {{"sessionId", session}, {"path", root}}),
              ok("null"));
    // The recorder script writes its arguments into args; editor() calls it by its full path, so a
    // PATH narrowed to the stubs still finds it.
    stubs.add_recorder("record-args", args);
  }
  // Not through a shell: a test may have narrowed PATH to its stubs.
  ~EditorRoundTrip() {
    // The error_code overload keeps the destructor from throwing. A case may leave root read-only
    // (0555), and then the removal can fail.
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // The stand-in editor: records its arguments, then saves "edited <path>".
  void editor(Save save, bool auto_sync, bool enabled = true) {
    // The single quotes keep a space in the stubs folder from splitting the path. "$@" passes
    // every argument the app gave.
    std::string body = "'" + (stubs.bin() / "record-args").string() + "' \"$@\"\n";
    // $1 is the copy's path, because the command is "fake-editor {file}". The redirect truncates
    // and rewrites the same file.
    if (save == Save::InPlace) body += "printf 'edited %s\\n' \"$1\" > \"$1\"\n";
    if (save == Save::WriteAndRename) {
      // This save replaces the copy with a new file, so the watcher must still follow a rename.
      // The && runs mv only after the write succeeds.
      body += "printf 'edited %s\\n' \"$1\" > \"$1.new\" && /bin/mv \"$1.new\" \"$1\"\n";
    }
    stubs.add_script("fake-editor", body);
    // enabled=false keeps the editor from starting at all, as the opening-failures test checks.
    preferences(enabled, "custom", "fake-editor {file}", auto_sync);
  }
  void preferences(bool enabled, const std::string& type, std::optional<std::string> command,
                   bool auto_sync, bool cleanup_on_close = true) {
    // customCommand goes in only when given, so std::nullopt sends a custom type with no command
    // at all.
    Json prefs = {{"enabled", enabled},
                  {"editorType", type},
                  {"autoSync", auto_sync},
                  {"cleanupOnClose", cleanup_on_close}};
    if (command) prefs["customCommand"] = *command;
    // ASSERT_EQ in a void helper returns only from this helper. The test keeps running after a
    // failure.
    ASSERT_EQ(call(app, "save_editor_preferences", {{"preferences", prefs}}), ok("null"));
  }

  std::string put(const std::string& name, const std::string& content) {
    std::string path = root + "/" + name;
    EXPECT_EQ(call(app, "write_remote_file",
                   {{"sessionId", session}, {"path", path}, {"content", content}}),
              ok("null"));
    return path;
  }
  // The local read sees the remote file because the test sshd serves this machine's files.
  // "(unreadable)" turns a missing file into a failed comparison rather than a dereference of an
  // empty optional.
  std::string remote(const std::string& path) {
    auto text = read_file(path);
    return text ? *text : "(unreadable)";
  }

  // The default workspace w1 is the one the opened-event and list checks expect.
  Answer open(const std::string& remote_path, const std::string& workspace = "w1") {
    return call(app, "open_in_external_editor",
                {{"sessionId", session}, {"remotePath", remote_path}, {"workspaceId", workspace}});
  }
  // A failed open records its answer and gives an empty object, so put_and_open's value() lookups
  // give empty strings rather than throwing.
  Json opened(const std::string& remote_path) {
    auto a = open(remote_path);
    EXPECT_TRUE(a.ok) << a.json;
    return a.ok ? Json::parse(a.json) : Json::object();
  }
  // A remote file put in place and opened.
  struct Opened {
    std::string path;  // remote
    Json file;
    std::string id;
    fs::path copy;
  };
  Opened put_and_open(const std::string& name, const std::string& content) {
    Opened o;
    o.path = put(name, content);
    o.file = opened(o.path);
    o.id = o.file.value("id", "");
    o.copy = o.file.value("localTempPath", "");
    return o;
  }
  // get_external_file answers null for a forgotten id, which is how the close and cleanup tests
  // check that a record is gone.
  Json record(const std::string& id) {
    return Json::parse(call(app, "get_external_file", {{"fileId", id}}).json);
  }
  // Counts the events of that name sent so far that carry this file_id. Each comparison adds 1 or
  // 0: two changed events for id and one for another id give 2.
  std::size_t count(const std::string& event, const std::string& id) {
    std::size_t n = 0;
    for (const auto& e : events(event)) n += e["file_id"] == id;
    return n;
  }
  // n=2 waits for a second event, such as the change from a second save.
  bool wait_event(const std::string& event, const std::string& id, std::size_t n = 1) {
    return wait_for([&] { return count(event, id) >= n; });
  }
  // This is exactly what the InPlace and WriteAndRename saves write, e.g. "edited
  // <temp>/<id>/<session>_conf.txt\n".
  std::string edited(const Json& file) {
    return "edited " + file["localTempPath"].get<std::string>() + "\n";
  }
  fs::path temp_dir() { return state().app_data_dir / "external_editor_temp"; }
  // Once every save of the copy heard so far has been handled to its end:
  // whatever those saves cause has happened by then.
  bool settled(const std::string& id) {
    // The watcher is drained first. Otherwise a notification still pending could queue an upload
    // after wait_handled had already returned.
    state().file_watcher->wait_settled();
    auto editor = profile_member<external_editor::ExternalEditor>(state());
    // This is false if the profile has no ExternalEditor or if the id's uploads are not handled
    // within 60s.
    return editor && (*editor)->upload_turns().wait_handled(id, 60s);
  }
};

// Each expected name is "s_" plus the last path part that is neither empty nor ".". Backslashes
// also split the path. A root, an empty path, only slashes, or a path ending in ".." all give
// "untitled".
TEST(ExternalEditorNames, TheCopyIsNamedAfterTheSessionAndTheRemoteName) {
  const std::pair<std::string, std::string> cases[] = {
      {"/srv/app/main.rs", "s_main.rs"},
      {"/srv/app/", "s_app"},
      {"/", "s_untitled"},
      {"", "s_untitled"},
      {"///", "s_untitled"},
      {"/srv/..", "s_untitled"},
      {"C:\\dir\\a b.txt", "s_a b.txt"},
      {"/srv/x/.", "s_x"},
      {"plain", "s_plain"},
  };
  // Streaming the input path labels the failing case.
  for (const auto& [path, name] : cases) {
    EXPECT_EQ(commands::temp_file_name("s", path), name) << path;
  }
}

TEST(ExternalEditor, ASaveInTheEditorIsUploadedBackWithItsEvents) {
  // A fresh fixture per save style keeps the first style's events and records out of the second
  // style's counts.
  for (Save save : {Save::InPlace, Save::WriteAndRename}) {
    EditorRoundTrip t;
    t.editor(save, /*auto_sync=*/true);
    std::string path = t.put("conf.txt", "original\n");
    Json file = t.opened(path);
    std::string id = file["id"];
    fs::path copy = file["localTempPath"].get<std::string>();

    EXPECT_EQ(file["sessionId"], t.session);
    EXPECT_EQ(file["remotePath"], path);
    EXPECT_EQ(file["workspaceId"], "w1");
    EXPECT_EQ(file["isSynced"], true);
    // Each copy sits in a folder named by the file id, under the name "<session>_<remote name>".
    EXPECT_EQ(copy, t.temp_dir() / id / (t.session + "_conf.txt"));
    EXPECT_GT(file["lastModified"].get<std::int64_t>(), 0);
    // createdAt must be a UTC timestamp with a "+00:00" offset, with or without fractional
    // seconds.
    EXPECT_TRUE(std::regex_match(file["createdAt"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?\+00:00)")));
    // The copy's folder is owner-only.
    EXPECT_EQ(test::mode_of(copy.parent_path()), 0700u);
    auto opened = t.events("external-file-opened");
    ASSERT_EQ(opened.size(), 1u);
    // Comparing the dump pins the key order and forbids any extra field.
    EXPECT_EQ(opened[0].dump(), R"({"file_id":")" + id + R"(","workspace_id":"w1"})");
    // The editor got exactly one argument: the copy's path put in place of {file}.
    EXPECT_EQ(test::wait_recorded(t.args), std::vector<std::string>{copy.string()});

    // The editor saved at once, within the second of the download.
    ASSERT_TRUE(t.wait_event("external-file-synced", id)) << static_cast<int>(save);
    // The remote now holds the script's text, so the upload read the saved copy.
    EXPECT_EQ(t.remote(path), t.edited(file));
    EXPECT_EQ(t.events("external-file-changed")[0].dump(),
              R"({"auto_sync":true,"file_id":")" + id + R"("})");
    Json stored = t.record(id);
    EXPECT_EQ(stored["isSynced"], true);
    struct stat st {};
    ASSERT_EQ(::stat(copy.c_str(), &st), 0);
    // After the upload, the record's lastModified equals the copy's mtime in whole seconds.
    EXPECT_EQ(stored["lastModified"], st.st_mtim.tv_sec);
    EXPECT_EQ(call(t.app, "get_unsaved_external_files"), ok("[]"));
    EXPECT_TRUE(t.events("external-file-sync-error").empty());
  }
}

TEST(ExternalEditor, CopiesAreOwnerOnly) {
  EditorRoundTrip t;
  // Under umask 022, default modes would be 0644 and 0755, so 0600 and 0700 show the app sets the
  // modes itself.
  test::Umask umask(022);
  t.editor(Save::Never, false);
  fs::path copy = t.put_and_open("secret.env", "KEY=1\n").copy;
  EXPECT_EQ(*read_file(copy), "KEY=1\n");
  EXPECT_EQ(test::mode_of(copy), 0600u);
  EXPECT_EQ(test::mode_of(copy.parent_path()), 0700u);
}

TEST(ExternalEditor, WithoutAutoSyncAChangeWaitsForSyncExternalFile) {
  EditorRoundTrip t;
  t.editor(Save::InPlace, /*auto_sync=*/false);
  auto [path, file, id, copy] = t.put_and_open("notes.md", "original\n");
  // Too late for the file already open. Only the setting changes: rewriting the script could
  // race the editor still reading it.
  t.preferences(true, "custom", "fake-editor {file}", /*auto_sync=*/true);
  // The change event still says auto_sync false although the preference is now true: the setting
  // in force at opening governs this file.
  ASSERT_TRUE(t.wait_event("external-file-changed", id));
  EXPECT_EQ(t.events("external-file-changed")[0]["auto_sync"], false);
  // Any upload the change could cause would have happened by now, so the unsynced checks below are
  // not racing it.
  ASSERT_TRUE(t.settled(id));
  EXPECT_EQ(t.record(id)["isSynced"], false);
  EXPECT_EQ(t.remote(path), "original\n");
  EXPECT_EQ(Json::parse(call(t.app, "get_unsaved_external_files").json)[0]["id"], id);
  EXPECT_EQ(t.count("external-file-synced", id), 0u);

  // sync_external_file answers only after its upload, so the count is 1 at once, with no wait.
  EXPECT_EQ(call(t.app, "sync_external_file", {{"fileId", id}}), ok("null"));
  EXPECT_EQ(t.count("external-file-synced", id), 1u);
  EXPECT_EQ(t.remote(path), t.edited(file));
  EXPECT_EQ(t.record(id)["isSynced"], true);
  EXPECT_EQ(call(t.app, "get_unsaved_external_files"), ok("[]"));
}

// The cases run in order on one file and share state. The third case disconnects the session, and
// the fourth relies on that to show the session check coming before the copy is opened.
TEST(ExternalEditor, SyncFailuresAnswerAndSendTheirTexts) {
  EditorRoundTrip t;
  t.editor(Save::Never, false);
  std::string path = t.put("locked.txt", "original\n");
  Json file = t.opened(path);
  std::string id = file["id"];

  struct Case {
    std::string file_id;
    std::function<void()> before;
    std::string error;
  };
  const Case cases[] = {
      {"no-such-file", [] {}, "File not found"},
      {id,
       [&] {
         ::chmod(path.c_str(), 0444);
         ::chmod(t.root.c_str(), 0555);
       },
       "SSH error: Failed to create remote file: Permission denied"},
      {id,
       [&] {
         EXPECT_EQ(call(t.app, "ssh_disconnect", {{"sessionId", t.session}}), ok("null"));
       },
       "Not found: SSH session not found: " + t.session},
      // The session is reached before the copy is opened: its failure wins.
      {id, [&] { fs::remove(file["localTempPath"].get<std::string>()); },
       "Not found: SSH session not found: " + t.session},
  };
  for (const auto& c : cases) {
    c.before();
    // The count is taken per case, since one id collects errors from several cases. Each failing
    // call, even for an unknown id, must add exactly one event.
    std::size_t before = t.count("external-file-sync-error", c.file_id);
    EXPECT_EQ(call(t.app, "sync_external_file", {{"fileId", c.file_id}}), err(c.error));
    ASSERT_EQ(t.count("external-file-sync-error", c.file_id), before + 1);
    EXPECT_EQ(t.events("external-file-sync-error").back(),
              (Json{{"file_id", c.file_id}, {"error", c.error}}));
  }
  // No failure touched the remote file.
  EXPECT_EQ(t.remote(path), "original\n");
}

// Whatever is planted at the copy's place is not uploaded in its stead: a
// link is not followed, and only a regular file is read.
TEST(ExternalEditor, SyncUploadsOnlyTheCopyItself) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& copy, const fs::path& elsewhere)> plant;
    std::string error;
  };
  // The link's error is the refusal to open a link itself, so the "outside the copy" text is never
  // read. A FIFO or a folder is refused as not a regular file.
  const Case cases[] = {
      {"a link to another file",
       [](const fs::path& copy, const fs::path& elsewhere) { fs::create_symlink(elsewhere, copy); },
       "SSH error: Failed to open local file: Too many levels of symbolic links (os error 40)"},
      {"a FIFO", [](const fs::path& copy, const fs::path&) { ::mkfifo(copy.c_str(), 0600); },
       "SSH error: Failed to open local file: not a regular file"},
      {"a folder", [](const fs::path& copy, const fs::path&) { fs::create_directory(copy); },
       "SSH error: Failed to open local file: not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EditorRoundTrip t;
    t.editor(Save::Never, /*auto_sync=*/false);
    auto [path, file, id, copy] = t.put_and_open("hostname", "original\n");
    // The planted target has its own text, so an upload that followed it would show on the remote.
    fs::path elsewhere = t.out.path() / "not-the-copy";
    std::ofstream(elsewhere) << "outside the copy\n";
    // The real copy goes first, so the plant can make its node at the same path.
    fs::remove(copy);
    c.plant(copy, elsewhere);
    // The sync runs on another thread, so a read blocked on the FIFO cannot hang the test thread.
    auto answer = std::async(std::launch::async, [&] {
      return call(t.app, "sync_external_file", {{"fileId", id}});
    });
    if (answer.wait_for(10s) != std::future_status::ready) {
      ADD_FAILURE() << "the sync blocked on the copy";
      ::close(::open(copy.c_str(), O_WRONLY | O_NONBLOCK));  // lets a blocked reader go on
    }
    // get() waits for the answer in either branch.
    EXPECT_EQ(answer.get(), err(c.error));
    // Exactly one sync-error event, with this id and text.
    EXPECT_EQ(t.events("external-file-sync-error"),
              (std::vector<Json>{{{"file_id", id}, {"error", c.error}}}));
    EXPECT_EQ(t.remote(path), "original\n");
  }
}

TEST(ExternalEditor, AFailedAutoSyncLeavesTheFileUnsyncedAndSaysWhy) {
  struct Case {
    const char* name;
    std::function<void(EditorRoundTrip&, const std::string& path)> break_it;
    std::function<std::string(EditorRoundTrip&)> error;
  };
  const Case cases[] = {
      {"read-only folder",
       [](EditorRoundTrip& t, const std::string& path) {
         ::chmod(path.c_str(), 0444);
         ::chmod(t.root.c_str(), 0555);
       },
       [](EditorRoundTrip&) {
         return std::string("SSH error: Failed to create remote file: Permission denied");
       }},
      {"session dropped",
       [](EditorRoundTrip& t, const std::string&) {
         EXPECT_EQ(call(t.app, "ssh_disconnect", {{"sessionId", t.session}}), ok("null"));
       },
       [](EditorRoundTrip& t) { return "Not found: SSH session not found: " + t.session; }},
  };
  for (const auto& c : cases) {
    EditorRoundTrip t;
    test::ConsoleRecorder console;
    std::string path = t.put("f.txt", "original\n");
    // The editor is set after put, so only the open starts it. The InPlace save then comes right
    // after the open, and the auto-sync meets the broken state.
    t.editor(Save::InPlace, /*auto_sync=*/true);
    std::string id = t.opened(path)["id"];
    c.break_it(t, path);  // well before the save's quiet period ends
    ASSERT_TRUE(t.wait_event("external-file-sync-error", id)) << c.name;
    // The error text is built after break_it because it uses t.session.
    std::string error = c.error(t);
    EXPECT_EQ(t.events("external-file-sync-error")[0], (Json{{"file_id", id}, {"error", error}}))
        << c.name;
    EXPECT_EQ(t.count("external-file-synced", id), 0u) << c.name;
    EXPECT_EQ(t.record(id)["isSynced"], false) << c.name;
    // A failed auto-sync is also written to stderr as "Auto-sync upload failed: <error>".
    auto lines = console.lines(console::Stream::Err);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Auto-sync upload failed: " + error),
              lines.end())
        << c.name;
    EXPECT_EQ(t.remote(path), "original\n") << c.name;
  }
}

TEST(ExternalEditor, SameNamedFilesOnOneSessionKeepTheirOwnCopies) {
  EditorRoundTrip t;
  t.editor(Save::InPlace, /*auto_sync=*/true);
  fs::create_directories(t.root + "/a");
  fs::create_directories(t.root + "/b");
  // The subfolders are made by the test process, so they are handed to the SSH user before put
  // writes into them.
  std::system(("chown -R " + std::string(SshServer::kUser) + " '" + t.root + "'").c_str());
  std::string a = t.put("a/x.txt", "first\n");
  std::string b = t.put("b/x.txt", "second\n");
  Json fa = t.opened(a);
  ASSERT_TRUE(t.wait_event("external-file-synced", fa["id"]));
  Json fb = t.opened(b);
  ASSERT_TRUE(t.wait_event("external-file-synced", fb["id"]));
  // Both remote names give "<session>_x.txt". The copies still differ because each lives in its
  // own id folder.
  EXPECT_NE(fa["localTempPath"], fb["localTempPath"]);
  EXPECT_EQ(t.remote(a), t.edited(fa));
  EXPECT_EQ(t.remote(b), t.edited(fb));
}

TEST(ExternalEditor, TwoQuickSavesEndWithTheLastContentOnTheServer) {
  EditorRoundTrip t;
  t.editor(Save::Never, /*auto_sync=*/true);
  auto [path, file, id, copy] = t.put_and_open("big.bin", "original");
  // 24u << 20 is 25,165,824 bytes, large enough that the second save can land while the first
  // upload runs.
  const std::size_t size = 24u << 20;
  // Saves that never leave the copy short: on a loaded machine a write can
  // stall past the quiet period, and an upload of a half-written copy that
  // then grows fails, rightly, with a sync error.
  {
    fs::path next = copy.string() + ".new";
    std::ofstream(next, std::ios::binary) << std::string(size, 'a');
    fs::rename(next, copy);
  }
  // The second save lands while the first one is being uploaded.
  ASSERT_TRUE(t.wait_event("external-file-changed", id));
  // fstream with in|out does not truncate, so this in-place rewrite to 'b' never leaves the copy
  // shorter than the whole size.
  std::fstream(copy, std::ios::in | std::ios::out | std::ios::binary) << std::string(size, 'b');
  ASSERT_TRUE(t.wait_event("external-file-changed", id, 2));
  // Polls until the record is synced and the remote holds all 'b'.
  ASSERT_TRUE(t.wait_for([&] {
    return t.record(id)["isSynced"] == true && t.remote(path) == std::string(size, 'b');
  }));
  ASSERT_TRUE(t.settled(id));  // nothing older lands afterwards
  // After settling, a late upload of the 'a' content would show here.
  EXPECT_TRUE(t.remote(path) == std::string(size, 'b'));
  EXPECT_TRUE(t.events("external-file-sync-error").empty());
}

TEST(ExternalEditor, UploadsOfOneFileNeverOverlap) {
  EditorRoundTrip t;
  // Disabled means no editor and no watch, so uploads come only from the two sync calls.
  t.editor(Save::Never, /*auto_sync=*/false, /*enabled=*/false);
  auto [path, file, id, copy] = t.put_and_open("big.bin", "original");
  const std::size_t size = 24u << 20;
  std::ofstream(copy, std::ios::trunc | std::ios::binary) << std::string(size, 'a');
  auto first = std::async(std::launch::async, [&] {
    return call(t.app, "sync_external_file", {{"fileId", id}});
  });
  // The 20ms lets the first upload start before the copy is replaced.
  std::this_thread::sleep_for(20ms);
  // Saved again while the first upload may still be reading the copy.
  {
    fs::path next = copy.string() + ".new";
    std::ofstream(next, std::ios::binary) << std::string(size, 'b');
    fs::rename(next, copy);
  }
  EXPECT_EQ(call(t.app, "sync_external_file", {{"fileId", id}}), ok("null"));
  EXPECT_EQ(first.get(), ok("null"));
  // Both calls succeed and the remote ends as 'b', the later save's content.
  EXPECT_TRUE(t.remote(path) == std::string(size, 'b'));
}

TEST(ExternalEditor, CloseForgetsTheFileAndDeletesTheCopyOnlyWhenAsked) {
  EditorRoundTrip t;
  t.editor(Save::Never, /*auto_sync=*/true);
  Json kept = t.opened(t.put("keep.txt", "k\n"));
  Json removed = t.opened(t.put("remove.txt", "r\n"));
  fs::path kept_copy = kept["localTempPath"].get<std::string>();
  fs::path removed_copy = removed["localTempPath"].get<std::string>();
  auto& watcher = *t.state().file_watcher;
  ASSERT_TRUE(watcher.is_watching(kept["id"]));

  EXPECT_EQ(call(t.app, "close_external_file", {{"fileId", removed["id"]}, {"cleanup", true}}),
            ok("null"));
  // cleanup=true removes the copy's whole id folder.
  EXPECT_FALSE(fs::exists(removed_copy.parent_path()));
  EXPECT_EQ(call(t.app, "close_external_file", {{"fileId", kept["id"]}, {"cleanup", false}}),
            ok("null"));
  EXPECT_EQ(*read_file(kept_copy), "k\n");
  // With or without cleanup, closing drops both the record and the watch.
  for (const Json& f : {kept, removed}) {
    EXPECT_EQ(t.record(f["id"]), nullptr);
    EXPECT_FALSE(watcher.is_watching(f["id"]));
  }
  // Saving the kept copy now goes nowhere.
  std::ofstream(kept_copy, std::ios::trunc) << "after close\n";
  ASSERT_TRUE(t.settled(kept["id"]));
  // The copy is no longer watched, so its write causes no change event.
  EXPECT_TRUE(t.events("external-file-changed").empty());
  // A second close finds no record.
  EXPECT_EQ(call(t.app, "close_external_file", {{"fileId", kept["id"]}, {"cleanup", true}}),
            err("File not found"));
}

TEST(ExternalEditor, OpeningFailuresLeaveWhatTheySay) {
  EditorRoundTrip t;
  std::string path = t.put("f.txt", "x\n");
  // Counts the entries in the temp folder; each opened file makes its own folder there.
  auto temp_entries = [&] {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(t.temp_dir())) ++n;
    return n;
  };
  ::setenv("PATH", t.stubs.bin().c_str(), 1);  // no editor of the machine's counts
  t.preferences(true, "vscode", std::nullopt, false);
  // The answer names the editor type after "EDITOR_NOT_FOUND:".
  EXPECT_EQ(t.open(path), err("EDITOR_NOT_FOUND:vscode"));
  t.preferences(true, "notepad", std::nullopt, false);
  EXPECT_EQ(t.open(path), err("EDITOR_NOT_FOUND:notepad"));
  EXPECT_EQ(t.open(t.root + "/missing"),
            err("SSH error: Failed to open remote file: No such file"));
  EXPECT_EQ(call(t.app, "open_in_external_editor",
                 {{"sessionId", "gone"}, {"remotePath", path}, {"workspaceId", "w"}}),
            err("Not found: SSH session not found: gone"));
  // None of the failures above left a folder, a record or an opened event.
  EXPECT_EQ(temp_entries(), 0u);
  EXPECT_EQ(call(t.app, "list_external_files", {{"workspaceId", "w1"}}), ok("[]"));
  EXPECT_TRUE(t.events("external-file-opened").empty());

  // A custom command that cannot start keeps the copy and the record, unwatched.
  t.preferences(true, "custom", std::nullopt, false);
  // This failure comes after the download, so the record and the copy stay.
  EXPECT_EQ(t.open(path), err("Custom command not configured"));
  auto records = Json::parse(call(t.app, "list_external_files", {{"workspaceId", "w1"}}).json);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_FALSE(t.state().file_watcher->is_watching(records[0]["id"]));
  EXPECT_EQ(*read_file(records[0]["localTempPath"].get<std::string>()), "x\n");

  // Disabled: downloaded and recorded, no editor and no watch.
  t.editor(Save::InPlace, true, /*enabled=*/false);
  test::OpenedInFolder started(t.stubs.bin());
  Json file = t.opened(path);
  EXPECT_FALSE(t.state().file_watcher->is_watching(file["id"]));
  EXPECT_EQ(t.events("external-file-opened").size(), 1u);
  EXPECT_EQ(started.names(), std::set<std::string>{}) << "the editor was started";
  // No args file means the recorder never ran, so the editor was not started.
  EXPECT_FALSE(fs::exists(t.args));
}

TEST(ExternalEditor, CleanUpNeverDeletesEditsThatWereNotUploaded) {
  EditorRoundTrip t;
  t.editor(Save::Never, false, /*enabled=*/false);
  // Each file opened here gets both its recorded last_modified and its copy's times set two days
  // back, so it looks old and untouched.
  auto old_file = [&](const std::string& name) {
    Json f = t.opened(t.put(name, name));
    // Opened two days ago and untouched since.
    std::int64_t then = std::time(nullptr) - 2 * 86400;
    EXPECT_TRUE(test::profile_db(t.app).execute(
        "UPDATE external_editor_files SET last_modified = ? WHERE id = ?",
        {then, f["id"].get<std::string>()}));
    utimbuf times{then, then};
    ::utime(f["localTempPath"].get<std::string>().c_str(), &times);
    return f;
  };
  Json clean = old_file("clean.txt");
  Json unsynced = old_file("unsynced.txt");
  // A record marked unsynced keeps its copy through cleanup.
  ASSERT_TRUE(
      test::profile_db(t.app).execute("UPDATE external_editor_files SET is_synced = 0 WHERE id = ?",
                                      {unsynced["id"].get<std::string>()}));
  Json edited = old_file("edited.txt");
  // The copy is 60s newer than its record: a save that was never uploaded, so it is kept.
  std::int64_t later = std::time(nullptr) - 2 * 86400 + 60;  // saved, never uploaded
  utimbuf times{later, later};
  ::utime(edited["localTempPath"].get<std::string>().c_str(), &times);
  Json recent = t.opened(t.put("recent.txt", "r"));

  EXPECT_EQ(call(t.app, "cleanup_old_temp_files"), ok("3"));
  auto gone = [&](const Json& f) {
    return t.record(f["id"]).is_null() &&
           !fs::exists(fs::path(f["localTempPath"].get<std::string>()).parent_path());
  };
  auto kept = [&](const Json& f) {
    return !t.record(f["id"]).is_null() && fs::exists(f["localTempPath"].get<std::string>());
  };
  // Of the four files, only the untouched, synced, old one is removed.
  EXPECT_TRUE(gone(clean));
  EXPECT_TRUE(kept(unsynced));
  EXPECT_TRUE(kept(edited));
  EXPECT_TRUE(kept(recent));

  // The editor is disabled and cleanup_on_close is off. The all-files cleanup then answers "0" and
  // keeps the recent file.
  t.preferences(false, "custom", "fake-editor {file}", false, /*cleanup_on_close=*/false);
  EXPECT_EQ(call(t.app, "cleanup_all_temp_files"), ok("0"));
  EXPECT_TRUE(kept(recent));

  // A file still open in the editor may be saved any moment: it stays too.
  t.editor(Save::Never, false);
  Json open_now = t.opened(t.put("open.txt", "o"));
  // With the editor enabled again, this cleanup removes the recent file. It keeps unsynced work
  // and the file that is open and watched.
  EXPECT_EQ(call(t.app, "cleanup_all_temp_files"), ok("4"));
  EXPECT_TRUE(gone(recent));
  EXPECT_TRUE(kept(unsynced));
  EXPECT_TRUE(kept(edited));
  EXPECT_TRUE(kept(open_now));
}

TEST(ExternalEditor, CommandsNeedAnOpenProfile) {
  // TestApp has no active profile, so every editor command gives the same authentication error.
  test::TestApp t;
  for (auto [name, args] : std::initializer_list<std::pair<const char*, Json>>{
           {"open_in_external_editor",
            {{"sessionId", "s"}, {"remotePath", "/x"}, {"workspaceId", "w"}}},
           {"sync_external_file", {{"fileId", "f"}}},
           {"close_external_file", {{"fileId", "f"}, {"cleanup", true}}},
           {"cleanup_old_temp_files", Json::object()},
           {"cleanup_all_temp_files", Json::object()}}) {
    EXPECT_EQ(call(t.app, name, args), err("Authentication error: No active profile")) << name;
  }
}

}  // namespace
}  // namespace orvane
