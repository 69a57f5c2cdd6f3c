// The profile commands through the dispatcher, JSON in and JSON out.
#include <gtest/gtest.h>

#include <fstream>

#include "support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::call;
using test::err;
using test::ok;

// Fixture whose data directory is the test's own temporary folder, so the registry and every
// profile database are written there and vanish with it.
struct Profiles : test::TestApp {
  Profiles() { shell->data_dir = dir.path(); }

  // Creates a profile and answers its id.
  std::string create(const std::string& name, const std::string& password) {
    // migrateLegacy is always sent as false, because the command refuses a call that leaves it
    // out.
    auto a = call(app, "create_profile",
                  {{"displayName", name}, {"password", password}, {"migrateLegacy", false}});
    // EXPECT rather than ASSERT because the helper must still return; on failure the parsed answer
    // has no id and value() falls back to an empty string.
    EXPECT_TRUE(a.ok) << a.json;
    return Json::parse(a.json).value("id", "");
  }
  // Empty pointer when no profile is loaded; the copy shares ownership, so the profile outlives a
  // later logout for as long as it is held.
  std::shared_ptr<const state::ActiveProfile> active() { return *state().active_profile->read(); }
  // Unlocked means a profile is loaded and its session key is set; the && stops the null pointer
  // from being dereferenced when nothing is loaded.
  bool unlocked() { return active() && active()->crypto->session_key.read()->has_value(); }
  // Reads the registry as it stands on disk, not as the app holds it in memory.
  Json registry_file() { return Json::parse(std::ifstream(dir.path() / "profiles.json")); }
};

TEST(ProfileCommands, CreateRegistersOpensAndLocksTheProfile) {
  Profiles p;
  auto answer =
      call(p.app, "create_profile",
           {{"displayName", "Work"}, {"password", "Correct1horse"}, {"migrateLegacy", false}});
  ASSERT_TRUE(answer.ok) << answer.json;
  // OrderedJson keeps the keys in the order they were written, so the next lines check the
  // answer's field order as well as its fields.
  auto meta = OrderedJson::parse(answer.json);
  std::vector<std::string> keys;
  for (const auto& [k, v] : meta.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "displayName", "lastUsedAt", "dbPath"}));
  std::string id = meta["id"];
  // Each profile's database is named after its id plus ".db" and sits in the data directory.
  EXPECT_EQ(meta["dbPath"], (p.dir.path() / (id + ".db")).string());
  EXPECT_TRUE(fs::exists(p.dir.path() / (id + ".db")));
  EXPECT_EQ(p.registry_file()["active_profile_id"], id);

  // Once one profile exists, first-run setup is no longer needed.
  EXPECT_EQ(call(p.app, "check_setup_needed"), ok("false"));
  EXPECT_EQ(Json::parse(call(p.app, "get_profiles").json).size(), 1u);
  EXPECT_TRUE(p.active());
  // Creating opens the new profile but leaves it locked.
  EXPECT_FALSE(p.unlocked());

  // A wrong password answers false, not an error, and leaves the key unset.
  EXPECT_EQ(call(p.app, "authenticate", {{"password", "wrong1Horse"}}), ok("false"));
  EXPECT_FALSE(p.unlocked());
  EXPECT_EQ(call(p.app, "verify_master_password", {{"password", "Correct1horse"}}), ok("true"));
  EXPECT_FALSE(p.unlocked()) << "verifying leaves the key alone";
  EXPECT_EQ(call(p.app, "authenticate", {{"password", "Correct1horse"}}), ok("true"));
  EXPECT_TRUE(p.unlocked());
  // A wrong password is still refused by verify after the profile is unlocked.
  EXPECT_EQ(call(p.app, "verify_master_password", {{"password", "nope"}}), ok("false"));
}

TEST(ProfileCommands, ARefusedPasswordCreatesNothing) {
  Profiles p;
  // "short1A" has 7 characters, one under the minimum, so nothing is created.
  EXPECT_EQ(call(p.app, "create_profile",
                 {{"displayName", "Work"}, {"password", "short1A"}, {"migrateLegacy", false}}),
            err("Invalid input: Password must be at least 8 characters"));
  EXPECT_EQ(call(p.app, "check_setup_needed"), ok("true"));
  // No registry file is written when the password is refused.
  EXPECT_FALSE(fs::exists(p.dir.path() / "profiles.json"));
  EXPECT_FALSE(p.active());
  // Leaving out migrateLegacy fails before anything runs, and the error names the missing key.
  EXPECT_EQ(call(p.app, "create_profile", {{"displayName", "Work"}, {"password", "Abcdefgh1"}}),
            err("invalid args `migrateLegacy` for command `create_profile`: command create_profile "
                "missing required key migrateLegacy"));
}

TEST(ProfileCommands, LoadOpensAFreshLockedProfileAndListsItFirst) {
  Profiles p;
  std::string first = p.create("First", "Abcdefgh1");
  std::string second = p.create("Second", "Abcdefgh2");
  // Unlocks the second profile, the one creation left open, so the next step can check that
  // loading another profile drops this key.
  EXPECT_EQ(call(p.app, "authenticate", {{"password", "Abcdefgh2"}}), ok("true"));

  // Loading replaces the open profile with a fresh, locked session on the other database.
  EXPECT_EQ(call(p.app, "load_profile", {{"id", first}}), ok("null"));
  EXPECT_FALSE(p.unlocked());
  EXPECT_EQ(p.active()->db->path(), p.dir.path() / (first + ".db"));
  auto listed = Json::parse(call(p.app, "get_profiles").json);
  // The most recently loaded profile is listed first and recorded as active.
  EXPECT_EQ(listed[0]["id"], first);
  EXPECT_EQ(p.registry_file()["active_profile_id"], first);
  // The second profile's password does not open the first: each database keeps its own master
  // password.
  EXPECT_EQ(call(p.app, "authenticate", {{"password", "Abcdefgh2"}}), ok("false"));
  EXPECT_EQ(call(p.app, "authenticate", {{"password", "Abcdefgh1"}}), ok("true"));

  // Snapshot of the registry, to show that a failed load leaves the file unchanged.
  auto before = p.registry_file();
  EXPECT_EQ(call(p.app, "load_profile", {{"id", "nope"}}),
            err("Authentication error: Profile not found"));
  EXPECT_EQ(p.registry_file(), before);
  EXPECT_TRUE(p.unlocked()) << "an unknown id changes nothing";
}

TEST(ProfileCommands, LoadingAProfileWhoseFileIsGoneStartsEmpty) {
  Profiles p;
  std::string id = p.create("Work", "Abcdefgh1");
  // Logging out first lets the database file be removed while nothing holds it open.
  EXPECT_EQ(call(p.app, "logout"), ok("null"));
  fs::remove(p.dir.path() / (id + ".db"));
  // Loading still succeeds and creates an empty database, which has no master password, so
  // authenticate answers false.
  EXPECT_EQ(call(p.app, "load_profile", {{"id", id}}), ok("null"));
  EXPECT_EQ(call(p.app, "authenticate", {{"password", "Abcdefgh1"}}), ok("false"));
}

TEST(ProfileCommands, DeleteClosesTheOpenProfileAndRemovesItsFiles) {
  Profiles p;
  std::string keep = p.create("Keep", "Abcdefgh1");
  std::string gone = p.create("Gone", "Abcdefgh1");
  fs::path db = p.dir.path() / (gone + ".db");
  // Write-ahead log and shared-memory side files, made by hand so the test can check that they are
  // deleted along with the database.
  std::ofstream(p.dir.path() / (gone + ".db-wal")) << "x";
  std::ofstream(p.dir.path() / (gone + ".db-shm")) << "x";

  EXPECT_EQ(call(p.app, "load_profile", {{"id", keep}}), ok("null"));
  // Deletes a profile other than the open one; the slot is still emptied.
  EXPECT_EQ(call(p.app, "delete_profile", {{"id", gone}}), ok("null"));
  EXPECT_FALSE(p.active()) << "whichever profile is deleted, the open one closes";
  EXPECT_FALSE(fs::exists(db));
  EXPECT_FALSE(fs::exists(p.dir.path() / (gone + ".db-wal")));
  EXPECT_FALSE(fs::exists(p.dir.path() / (gone + ".db-shm")));
  auto file = p.registry_file();
  EXPECT_EQ(file["profiles"].size(), 1u);
  // The registry's active id is only cleared when the deleted profile is the active one.
  EXPECT_EQ(file["active_profile_id"], keep);

  EXPECT_EQ(call(p.app, "load_profile", {{"id", keep}}), ok("null"));
  EXPECT_EQ(call(p.app, "delete_profile", {{"id", keep}}), ok("null"));
  // Deleting the active profile sets the registry's active id to null.
  EXPECT_TRUE(p.registry_file()["active_profile_id"].is_null());

  EXPECT_EQ(call(p.app, "load_profile", {{"id", p.create("Other", "Abcdefgh1")}}), ok("null"));
  // An unknown id is refused, and the slot is still expected to be empty afterwards.
  EXPECT_EQ(call(p.app, "delete_profile", {{"id", "nope"}}),
            err("Authentication error: Profile not found"));
  EXPECT_FALSE(p.active());
  // Commands that need a profile refuse to run while the slot is empty.
  EXPECT_EQ(call(p.app, "list_servers"), err("Authentication error: No active profile"));
}

TEST(ProfileCommands, LogoutEmptiesTheSlotEveryTime) {
  Profiles p;
  p.create("Work", "Abcdefgh1");
  // Keeps a reference taken before logout, to show that logout only empties the slot.
  auto held = p.active();
  EXPECT_EQ(call(p.app, "logout"), ok("null"));
  // A second logout on an empty slot succeeds too.
  EXPECT_EQ(call(p.app, "logout"), ok("null"));
  EXPECT_FALSE(p.active());
  EXPECT_TRUE(held->db->execute("SELECT 1")) << "a command holding the profile keeps it";
  // With no profile loaded, authenticate and verify answer an error instead of false.
  EXPECT_EQ(call(p.app, "authenticate", {{"password", "Abcdefgh1"}}),
            err("Authentication error: No active profile"));
  EXPECT_EQ(call(p.app, "verify_master_password", {{"password", "Abcdefgh1"}}),
            err("Authentication error: No active profile"));
}

TEST(ProfileCommands, TheLegacyDatabaseIsTakenOverOnRequest) {
  Profiles p;
  // Path of the legacy single-profile database in the data directory.
  fs::path legacy = p.dir.path() / "kelvora.db";
  EXPECT_EQ(call(p.app, "check_legacy_db_exists"), ok("false"));

  // A legacy database that already has a master password keeps it.
  std::string donor = p.create("Donor", "Legacy1pass");
  EXPECT_EQ(call(p.app, "logout"), ok("null"));
  // The donor's database, which already has a master password, becomes the legacy file.
  fs::copy_file(p.dir.path() / (donor + ".db"), legacy);
  fs::permissions(legacy, fs::perms(0644));  // as an earlier release left it
  EXPECT_EQ(call(p.app, "check_legacy_db_exists"), ok("true"));
  // With the request, the command answers an error because the legacy database already has a
  // password, yet the profile is still created and the legacy file is renamed to .bak.
  EXPECT_EQ(call(p.app, "create_profile",
                 {{"displayName", "Taken"}, {"password", "Newpass1x"}, {"migrateLegacy", true}}),
            err("Authentication error: Master password already exists"));
  EXPECT_TRUE(fs::exists(p.dir.path() / "kelvora.db.bak"));
  EXPECT_EQ(call(p.app, "check_legacy_db_exists"), ok("false"));
  Json profiles = Json::parse(call(p.app, "get_profiles").json);
  EXPECT_EQ(profiles.size(), 2u);
  // The taken-over profile is listed first, ahead of the donor.
  EXPECT_EQ(profiles[0]["displayName"], "Taken");
  EXPECT_EQ(test::mode_of(profiles[0]["dbPath"].get<std::string>()), 0600u)
      << "the copy is owner-only";
  // The profile keeps the legacy password; the new one given at creation is not set.
  EXPECT_EQ(call(p.app, "authenticate", {{"password", "Legacy1pass"}}), ok("true"));

  // Without the request the legacy file is left alone.
  fs::copy_file(p.dir.path() / "kelvora.db.bak", legacy);
  // Created with migrateLegacy false by the fixture helper.
  p.create("Fresh", "Fresh1pass");
  EXPECT_TRUE(fs::exists(legacy));
  EXPECT_EQ(call(p.app, "authenticate", {{"password", "Fresh1pass"}}), ok("true"));
}

TEST(ProfileCommands, ResetDatabaseRemovesOnlyTheLegacyFiles) {
  Profiles p;
  // Succeeds even when no legacy files exist.
  EXPECT_EQ(call(p.app, "reset_database"), ok("null"));
  std::string id = p.create("Work", "Abcdefgh1");
  // Every legacy-named file, the backup included, is created so the test can see which ones reset
  // removes.
  for (const char* name : {"kelvora.db", "kelvora.db-wal", "kelvora.db-shm", "kelvora.db.bak"}) {
    std::ofstream(p.dir.path() / name) << "x";
  }
  EXPECT_EQ(call(p.app, "reset_database"), ok("null"));
  EXPECT_FALSE(fs::exists(p.dir.path() / "kelvora.db"));
  EXPECT_FALSE(fs::exists(p.dir.path() / "kelvora.db-wal"));
  EXPECT_FALSE(fs::exists(p.dir.path() / "kelvora.db-shm"));
  // The .bak backup is kept, and so are the profile databases.
  EXPECT_TRUE(fs::exists(p.dir.path() / "kelvora.db.bak"));
  EXPECT_TRUE(fs::exists(p.dir.path() / (id + ".db")));
  EXPECT_EQ(call(p.app, "check_legacy_db_exists"), ok("false"));

  // Makes the data directory lookup fail, and the failure text gets a prefix.
  p.shell->data_dir = fail(AppError::text("unknown path"));
  EXPECT_EQ(call(p.app, "reset_database"), err("Failed to get app data directory: unknown path"));
}

// A figure of /proc/self/status, in KiB.
long status_kib(std::string_view field) {
  // Each line reads "Field:" then whitespace and a number with a unit, e.g. "VmHWM:\t  81234 kB";
  // stol skips the whitespace and stops at the unit, giving 81234. Answers -1 when the field is
  // absent.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field)) return std::stol(line.substr(field.size()));
  }
  return -1;
}

TEST(PasswordChecks, ManyWrongChecksAtOnceKeepPeakMemoryBounded) {
  // Under the race checker its shadow memory would be counted in the high-water mark.
  if (test::kRaceChecked) GTEST_SKIP() << "the race checker's shadow memory counts as ours";
  Profiles p;
  p.create("Work", "Correct1horse");
  constexpr int kChecks = 300;
  // Shared with every callback through a shared_ptr, so each callback keeps it alive whenever it
  // runs.
  struct Tally {
    std::mutex mutex;
    std::condition_variable changed;
    int answered = 0;
    int refused = 0;
  };
  auto tally = std::make_shared<Tally>();

  // Peak memory from here on: "5" resets the process's high-water mark.
  {
    std::ofstream clear("/proc/self/clear_refs");
    // The write must succeed, or the high-water mark would still include earlier tests.
    ASSERT_TRUE(clear << "5" << std::flush);
  }
  const long before = status_kib("VmHWM:");
  ASSERT_GT(before, 0);
  // Each call is delivered without waiting; its answer comes back later through the Resolver, and
  // each password is different.
  for (int i = 0; i < kChecks; ++i) {
    commands::deliver_call({"verify_master_password",
                            {{"password", "Wrong1horse" + std::to_string(i)}},
                            p.app,
                            Resolver([tally](const Answer& a) {
                              std::lock_guard lock(tally->mutex);
                              ++tally->answered;
                              // Counts only answers equal to false, so an error answer also makes
                              // the count fall short.
                              if (a == ok("false")) ++tally->refused;
                              tally->changed.notify_all();
                            })},
                           app::command_table());
  }
  std::unique_lock lock(tally->mutex);
  // Waits up to five minutes for all 300 answers; the predicate also handles answers that came
  // before the wait began.
  ASSERT_TRUE(tally->changed.wait_for(lock, std::chrono::minutes(5),
                                      [&] { return tally->answered == kChecks; }))
      << tally->answered << " answered";
  EXPECT_EQ(tally->refused, kChecks);
  // Growth in MiB, e.g. a mark that goes from 60000 KiB to 360000 KiB gives 300000 / 1024 = 292.
  const long growth_mib = (status_kib("VmHWM:") - before) / 1024;
  // At about 19 MiB each, all 300 checks held at once would need about 5700 MiB; staying under 400
  // allows at most about 21 at a time.
  EXPECT_LT(growth_mib, 400) << "each check holds ~19 MiB while it runs";
}

}  // namespace
}  // namespace orvane
