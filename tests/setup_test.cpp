// Start-up: the data directory, the shared state and the main window's close.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "app/run.h"
#include "support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

using Started = test::OwnedApp;

TEST(SetupApp, FirstStartCreatesTheDirectoryAndAnEmptyRegistry) {
  test::TempDir tmp;
  Started s;
  s.shell->data_dir = tmp.path() / "share" / "com.orvanehq.orvane";
  ASSERT_TRUE(app::setup_app(*s.app));
  ASSERT_TRUE(s.app->state<state::AppState>());
  EXPECT_TRUE(fs::is_directory(*s.shell->data_dir));
  EXPECT_EQ(s.app->state<state::AppState>()->app_data_dir, *s.shell->data_dir);
  EXPECT_EQ(test::call(s.app, "check_setup_needed"), test::ok("true"));
  EXPECT_EQ(test::call(s.app, "list_servers"),
            test::err("Authentication error: No active profile"));
  EXPECT_FALSE(fs::exists(*s.shell->data_dir / "profiles.json"));
}

TEST(SetupApp, FailuresStopBeforeAnythingIsRegistered) {
  test::TempDir tmp;
  // A plain file named "file", so that creating "file/app" below it fails with "Not a directory".
  std::ofstream(tmp.path() / "file") << "x";
  fs::create_directories(tmp.path() / "bad");
  // A registry file whose byte the reader rejects as not valid UTF-8, so the registry's start-up
  // fails after the directory already exists.
  std::ofstream(tmp.path() / "bad" / "profiles.json") << "\xfe";

  struct Case {
    Result<fs::path> dir;
    std::string error;
  };
  const Case cases[] = {
      {fail(AppError::text("unknown path")), "Failed to get app data directory: unknown path"},
      {tmp.path() / "file" / "app",
       "Failed to create app directory: Not a directory (os error 20)"},
      {tmp.path() / "bad",
       "Failed to init ProfileRegistry: Database(Io(Custom { error: \"stream did not contain "
       "valid UTF-8\" }))"},
  };
  // Each case gets a fresh app, so a failure in one case cannot leave state that the next one
  // sees.
  for (const auto& c : cases) {
    Started s;
    s.shell->data_dir = c.dir;
    auto r = app::setup_app(*s.app);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), c.error);
    // Whatever step fails, the shared state is never registered, so no command can find a
    // half-set-up app.
    EXPECT_FALSE(s.app->state<state::AppState>());
  }
}

// A registry that already lists one profile is loaded as it is, so setup is no longer needed.
TEST(SetupApp, AnExistingDirectoryKeepsItsRegistry) {
  test::TempDir tmp;
  std::ofstream(tmp.path() / "profiles.json")
      << R"({"profiles":{"a":{"id":"a","displayName":"W","lastUsedAt":"t","dbPath":"p"}}})";
  Started s;
  s.shell->data_dir = tmp.path();
  ASSERT_TRUE(app::setup_app(*s.app));
  EXPECT_EQ(test::call(s.app, "check_setup_needed"), test::ok("false"));
}

// Every folder and file below `dir` whose mode is not owner-only, with its mode.
std::map<std::string, unsigned> open_modes(const fs::path& dir) {
  std::map<std::string, unsigned> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    // Links are skipped, so a link's target, which may lie outside `dir`, is never reported or
    // judged.
    if (e.is_symlink()) continue;
    // Folders must be 0700 and files 0600; a file left at 0644 is listed with that mode, which is
    // 420 in decimal.
    unsigned want = e.is_directory() ? 0700 : 0600;
    if (test::mode_of(e.path()) != want)
      out[fs::relative(e.path(), dir).string()] = test::mode_of(e.path());
  }
  return out;
}

TEST(SetupApp, AFreshDataFolderAndEverythingWrittenToItIsOwnerOnly) {
  // With umask 022, new entries default to 0755 and 0644. Owner-only modes therefore prove that
  // setup sets each mode itself and does not rely on the umask.
  test::Umask umask(022);
  test::TempDir tmp;
  Started s;
  s.shell->data_dir = tmp.path() / "share" / "com.orvanehq.orvane";
  ASSERT_TRUE(app::setup_app(*s.app));
  const fs::path dir = *s.shell->data_dir;
  EXPECT_EQ(test::mode_of(dir), 0700u);
  // The folders created above the data folder keep the umask's default and are not tightened.
  EXPECT_EQ(test::mode_of(tmp.path() / "share"), 0755u) << "folders above it are not ours";

  // Opening a profile and saving a server makes the app create its profile database, whose
  // companion files are checked below.
  test::open_profile(s.app);
  ASSERT_TRUE(test::call(s.app, "create_server",
                         {{"server",
                           {{"name", "web"},
                            {"host", "h"},
                            {"port", 22},
                            {"username", "u"},
                            {"authType", "password"},
                            {"protocol", "ssh"},
                            {"password", "secret"}}}})
                  .ok);
  auto& pool = test::profile_db(s.app);
  const std::string db = pool.path().string();

  // A write in progress has its rollback journal beside the database.
  {
    auto lease = pool.acquire();
    ASSERT_TRUE(lease);
    // BEGIN IMMEDIATE plus an insert makes SQLite create the rollback journal. The journal lasts
    // only while the write is open, so its mode is checked before the ROLLBACK.
    ASSERT_TRUE((*lease)->execute("BEGIN IMMEDIATE"));
    ASSERT_TRUE((*lease)->execute("INSERT INTO folders (id, name) VALUES ('f', 'F')"));
    EXPECT_EQ(test::mode_of(db + "-journal"), 0600u);
    ASSERT_TRUE((*lease)->execute("ROLLBACK"));
  }
  // A database in WAL mode (one taken over from elsewhere may be) has its WAL
  // and shared-memory files.
  {
    auto lease = pool.acquire();
    ASSERT_TRUE(lease);
    ASSERT_TRUE((*lease)->fetch_all("PRAGMA journal_mode=WAL"));
    ASSERT_TRUE((*lease)->execute("INSERT INTO folders (id, name) VALUES ('g', 'G')"));
    EXPECT_EQ(test::mode_of(db + "-wal"), 0600u);
    EXPECT_EQ(test::mode_of(db + "-shm"), 0600u);
  }
  EXPECT_EQ(test::mode_of(db), 0600u);
  EXPECT_EQ(test::mode_of(dir / "profiles.json"), 0600u);
  EXPECT_EQ(test::mode_of(dir / "external_editor_temp"), 0700u);
  // After all these writes, no entry anywhere under the data folder is left open to others.
  EXPECT_EQ(open_modes(dir), (std::map<std::string, unsigned>{}));
}

TEST(SetupApp, AnExistingDataFolderIsMadeOwnerOnlyAtStartUp) {
  test::TempDir tmp;
  const fs::path dir = tmp.path() / "app";
  const fs::path outside = tmp.path() / "outside";
  fs::create_directories(dir / "external_editor_temp" / "deep");
  fs::create_directories(dir / "webkit" / "localstorage");
  fs::create_directories(outside / "folder");
  const char* files[] = {"profiles.json",
                         "p.db",
                         "p.db-journal",
                         "p.db-wal",
                         "p.db-shm",
                         "known_hosts",
                         "kelvora.db.bak",
                         "external_editor_temp/deep/copy.txt",
                         "webkit/localstorage/x.sqlite3"};
  for (const char* f : files) std::ofstream(dir / f) << "x";
  std::ofstream(outside / "secret") << "x";
  std::ofstream(outside / "folder" / "inner") << "x";
  // Every entry is loosened to 0755 or 0644, so the later checks can only pass if setup tightens
  // each one.
  for (const auto& e : fs::recursive_directory_iterator(tmp.path())) {
    fs::permissions(e.path(), fs::perms(e.is_directory() ? 0755 : 0644));
  }
  fs::permissions(dir, fs::perms(0755));
  fs::permissions(tmp.path(), fs::perms(0755));
  // Links inside the data folder lead to a file and a folder outside it, whose modes must stay
  // 0644 and 0755.
  fs::create_symlink(outside / "secret", dir / "link-to-file");
  fs::create_symlink(outside / "folder", dir / "link-to-folder");
  // The open entries are 9 files plus 4 folders (external_editor_temp, deep, webkit,
  // localstorage), so 13. The folder itself is not iterated, and the two links are skipped.
  ASSERT_EQ(open_modes(dir).size(), std::size(files) + 4);

  Started s;
  s.shell->data_dir = dir;
  ASSERT_TRUE(app::setup_app(*s.app));
  EXPECT_EQ(test::mode_of(dir), 0700u);
  EXPECT_EQ(open_modes(dir), (std::map<std::string, unsigned>{}));
  // Links were not followed: what they point to is as it was.
  EXPECT_EQ(test::mode_of(outside / "secret"), 0644u);
  EXPECT_EQ(test::mode_of(outside / "folder"), 0755u);
  EXPECT_EQ(test::mode_of(outside / "folder" / "inner"), 0644u);
  EXPECT_EQ(test::mode_of(tmp.path()), 0755u) << "the folder above is not touched";
}

// The close ends the shell's loop, after which `run` ends the app and the
// process (e2e.window checks the code and the app's end in the real window).
TEST(SetupApp, ClosingTheMainWindowEndsTheShellsLoop) {
  test::TempDir tmp;
  Started s;
  s.shell->data_dir = tmp.path();
  s.shell->has_main_window = true;
  ASSERT_TRUE(app::setup_app(*s.app));
  ASSERT_TRUE(s.shell->main_window_handler);
  // An event other than a close request leaves the loop running; only CloseRequested asks the
  // shell to quit.
  s.shell->main_window_handler(WindowEvent::Other);
  EXPECT_FALSE(s.shell->quit_asked);
  s.shell->main_window_handler(WindowEvent::CloseRequested);
  EXPECT_TRUE(s.shell->quit_asked);
}

}  // namespace
}  // namespace orvane
