// Opening a profile database: the schema the migrations build, reopening,
// refusing records that do not match, and the constraints the schema declares.
#include <gtest/gtest.h>

#include <fstream>

#include "console_recorder.h"
#include "db/migrations.h"
#include "state/active_profile.h"
#include "support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// dir is declared before path, so path's initializer can already use dir.path().
struct Opened {
  test::TempDir dir;
  state::ActiveProfileSlot slot;
  std::string path = (dir.path() / "p.db").string();

  Result<std::shared_ptr<const state::ActiveProfile>> open() {
    // Opens the database and installs the profile in the fixture's own slot, with the temporary
    // folder as data directory.
    return open_profile_database(dir.path(), slot, path);
  }
  std::shared_ptr<const state::ActiveProfile> open_ok() {
    auto p = open();
    // Records the failure but lets the test go on; callers then get a null pointer.
    if (!p) ADD_FAILURE() << p.error().to_string();
    return p ? *p : nullptr;
  }
};

// Lists the schema objects of one type, leaving out SQLite's own, sorted by name so the lists
// compare in a fixed order.
std::vector<std::string> names(db::Pool& pool, const char* type) {
  auto rows = pool.fetch_all(
      "SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%' ORDER BY name",
      {db::Value(std::string(type))});
  std::vector<std::string> out;
  for (const auto& r : *rows) out.push_back(*r.text("name"));
  return out;
}

TEST(ProfileDatabase, AFreshDatabaseHasTheWholeSchema) {
  Opened o;
  auto profile = o.open_ok();
  ASSERT_TRUE(profile);
  // The slot holds the same profile object that open returned.
  EXPECT_EQ(*o.slot.read(), profile);
  EXPECT_EQ(names(*profile->db, "table"),
            (std::vector<std::string>{"_sqlx_migrations", "editor_preferences",
                                      "external_editor_files", "folders", "servers", "users",
                                      "vault_api_keys", "vault_commands", "vault_credentials",
                                      "vault_notes", "vault_projects", "vault_ssh_records"}));
  EXPECT_EQ(names(*profile->db, "index"),
            (std::vector<std::string>{"idx_external_editor_files_session_id",
                                      "idx_external_editor_files_workspace_id",
                                      "idx_folders_parent_id", "idx_servers_folder_id",
                                      "idx_servers_name", "idx_servers_protocol"}));
  // The migrations seed exactly one preferences row with these defaults.
  auto prefs = profile->db->fetch_all("SELECT * FROM editor_preferences");
  ASSERT_EQ(prefs->size(), 1u);
  const auto& row = prefs->front();
  EXPECT_EQ(*row.integer("id"), 1);
  EXPECT_EQ(*row.boolean("enabled"), true);
  EXPECT_EQ(*row.text("editor_type"), "vscode");
  EXPECT_EQ(*row.optional_text("custom_command"), std::nullopt);
  EXPECT_EQ(*row.boolean("auto_sync"), false);
  EXPECT_EQ(*row.boolean("cleanup_on_close"), true);
  // Opening also creates the temporary folder beside the database.
  EXPECT_TRUE(fs::is_directory(o.dir.path() / "external_editor_temp"));
}

TEST(ProfileDatabase, ReopeningAppliesNothingTwiceAndKeepsTheData) {
  Opened o;
  {
    auto first = o.open_ok();
    ASSERT_TRUE(first->db->execute("INSERT INTO folders (id, name) VALUES ('f1', 'Work')"));
    ASSERT_TRUE(first->db->execute("UPDATE editor_preferences SET auto_sync = 1"));
  }
  auto again = o.open_ok();
  ASSERT_TRUE(again);
  auto applied = again->db->fetch_all("SELECT version FROM _sqlx_migrations");
  // Eight recorded versions after two opens: nothing was applied a second time.
  EXPECT_EQ(applied->size(), 8u);
  EXPECT_EQ(again->db->fetch_all("SELECT * FROM folders")->size(), 1u);
  // The auto-sync fix ran once, on creation: the user's later choice stays.
  EXPECT_EQ(*again->db->fetch_one("SELECT auto_sync FROM editor_preferences")->boolean("auto_sync"),
            true);
}

TEST(ProfileDatabase, RecordsThatDoNotMatchTheMigrationsAreRefused) {
  struct Case {
    const char* label;
    const char* tamper;
    const char* error;
  };
  const Case cases[] = {
      {"unknown version",
       "INSERT INTO _sqlx_migrations (version, description, success, checksum, execution_time) "
       "VALUES (20990101000001, 'from the future', 1, x'00', 0)",
       "Migration error: migration 20990101000001 was previously applied but is missing in the "
       "resolved migrations"},
      {"changed checksum",
       "UPDATE _sqlx_migrations SET checksum = x'0102' WHERE version = 20240101000003",
       "Migration error: migration 20240101000003 was previously applied but has been modified"},
      {"failed migration", "UPDATE _sqlx_migrations SET success = 0 WHERE version = 20240101000005",
       "Migration error: migration 20240101000005 is partially applied; fix and remove row from "
       "`_sqlx_migrations` table"},
  };
  // Each case uses a fresh database, opens it once, changes its migration records, then reopens
  // it.
  for (const auto& c : cases) {
    Opened o;
    {
      auto p = o.open_ok();
      ASSERT_TRUE(p->db->execute(c.tamper)) << c.label;
    }
    auto previous = std::make_shared<const state::ActiveProfile>();
    state::active_profile::install_active(o.slot, previous);
    test::ConsoleRecorder console;
    auto reopened = o.open();
    ASSERT_FALSE(reopened) << c.label;
    EXPECT_EQ(reopened.error().to_string(), c.error) << c.label;
    EXPECT_EQ(console.err(),
              "Failed to run migrations: " + reopened.error().to_string().substr(17) + "\n");
    EXPECT_EQ(*o.slot.read(), previous) << "the slot keeps what it held";
  }
}

TEST(ProfileDatabase, ForeignKeysAndChecksAreEnforced) {
  Opened o;
  auto p = o.open_ok();
  auto& pool = *p->db;
  ASSERT_TRUE(pool.execute("INSERT INTO folders (id, name) VALUES ('top', 'Top')"));
  ASSERT_TRUE(
      pool.execute("INSERT INTO folders (id, name, parent_id) VALUES ('sub', 'Sub', 'top')"));
  ASSERT_TRUE(
      pool.execute("INSERT INTO servers (id, name, host, port, username, auth_type, folder_id) "
                   "VALUES ('s1', 'web', 'h', 22, 'u', 'password', 'sub')"));
  // Deleting the parent also deletes the child folder, and the server's folder_id becomes null.
  ASSERT_TRUE(pool.execute("DELETE FROM folders WHERE id = 'top'"));
  EXPECT_TRUE(pool.fetch_all("SELECT * FROM folders")->empty());
  EXPECT_EQ(*pool.fetch_one("SELECT folder_id FROM servers")->optional_text("folder_id"),
            std::nullopt);

  const std::pair<const char*, const char*> refused[] = {
      {"INSERT INTO servers (id, name, host, port, username, auth_type, folder_id) "
       "VALUES ('s2', 'x', 'h', 22, 'u', 'password', 'missing')",
       "error returned from database: (code: 787) FOREIGN KEY constraint failed"},
      {"INSERT INTO servers (id, name, host, port, username, auth_type) "
       "VALUES ('s3', 'x', 'h', 22, 'u', 'key')",
       "error returned from database: (code: 275) CHECK constraint failed: auth_type IN "
       "('password', 'privateKey')"},
      {"INSERT INTO servers (id, name, host, port, username, auth_type, protocol) "
       "VALUES ('s4', 'x', 'h', 22, 'u', 'password', 'sftp')",
       "error returned from database: (code: 275) CHECK constraint failed: protocol IN ('ssh', "
       "'ftp', 'ftps')"},
      {"INSERT INTO vault_notes (id, project_id, title) VALUES ('n', 'nope', 't')",
       "error returned from database: (code: 787) FOREIGN KEY constraint failed"},
  };
  // Each statement must be refused; display() gives the database message without the "Database
  // error: " prefix that to_string() adds.
  for (const auto& [sql, error] : refused) {
    auto r = pool.execute(sql);
    ASSERT_FALSE(r) << sql;
    EXPECT_EQ(r.error().display(), error);
  }

  ASSERT_TRUE(pool.execute("INSERT INTO vault_projects (id, name) VALUES ('p', 'P')"));
  ASSERT_TRUE(
      pool.execute("INSERT INTO vault_notes (id, project_id, title) VALUES ('n', 'p', 't')"));
  // Deleting a project also deletes its notes.
  ASSERT_TRUE(pool.execute("DELETE FROM vault_projects"));
  EXPECT_TRUE(pool.fetch_all("SELECT * FROM vault_notes")->empty());
}

TEST(ProfileDatabase, TheTemporaryFolderAndTheFileCanFail) {
  {
    // A plain file in the folder's place counts as present.
    Opened o;
    // A plain file where the folder should be does not stop the open.
    std::ofstream(o.dir.path() / "external_editor_temp") << "x";
    EXPECT_TRUE(o.open());
  }
  {
    Opened o;
    fs::path blocked = o.dir.path() / "file";
    std::ofstream(blocked) << "x";
    // The data directory is a file, so the open fails with an IO error and the slot stays empty.
    auto r = state::open_profile_database(blocked, o.slot, o.path);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(),
              "Authentication error: IO error: Not a directory (os error 20)");
    EXPECT_FALSE(*o.slot.read());
  }
  {
    Opened o;
    test::ConsoleRecorder console;
    // The database path is under folders that do not exist, so connecting fails and the error is
    // also logged.
    auto r = state::open_profile_database(o.dir.path(), o.slot,
                                          (o.dir.path() / "no/such/dir/p.db").string());
    ASSERT_FALSE(r);
    EXPECT_EQ(
        r.error().to_string(),
        "Database error: error returned from database: (code: 14) unable to open database file");
    EXPECT_EQ(console.err(),
              "Failed to connect to database: error returned from database: (code: 14) "
              "unable to open database file\n");
  }
}

TEST(Pool, WaitsForAFreeConnectionThenTimesOut) {
  test::TempDir dir;
  db::PoolOptions options;
  // One connection and a short timeout, so a single held connection makes every other request wait
  // and then fail.
  options.max_connections = 1;
  options.acquire_timeout = std::chrono::milliseconds(100);
  auto pool = db::Pool::open(dir.path() / "x.db", options);
  ASSERT_TRUE(pool);
  auto held = (*pool)->acquire();
  ASSERT_TRUE(held);
  auto r = (*pool)->execute("SELECT 1");
  ASSERT_FALSE(r);
  EXPECT_EQ(AppError::database(r.error()).to_string(),
            "Database error: pool timed out while waiting for an open connection");
  { auto released = std::move(*held); }
  EXPECT_TRUE((*pool)->execute("SELECT 1"));
}

}  // namespace
}  // namespace orvane
