// The program's command table and the dispatcher's routing.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <new>
#include <set>
#include <stdexcept>

#include "core/error_text.h"
#include "support.h"

namespace orvane {
namespace {

using commands::command;
using commands::CommandEntry;
using commands::CommandKind;
using test::call;
using test::call_table;
using test::err;
using test::ok;

// The table has exactly 123 entries and no name twice. The spot checks then pin known names to
// fixed positions, from the first (index 0) to the last (index 122), so that moving an entry shows
// up.
TEST(CommandTable, HoldsEveryCommandOnceInItsFixedOrder) {
  auto table = app::command_table();
  ASSERT_EQ(table.size(), 123u);
  std::set<std::string_view> names;
  for (const auto& e : table) EXPECT_TRUE(names.insert(e.name).second) << e.name;

  // Spot checks at the boundaries of the families.
  const std::pair<std::size_t, std::string_view> at[] = {
      {0, "check_setup_needed"},
      {8, "reset_database"},
      {9, "create_server"},
      {21, "get_servers_in_folder"},
      {24, "ssh_connect"},
      {28, "sftp_list_directory"},
      {36, "get_local_directory"},
      {45, "local_shell_start"},
      {49, "open_in_external_editor"},
      {60, "export_full_backup"},
      {64, "insights_check_os_support"},
      {70, "password_generate"},
      {78, "ftp_connect"},
      {87, "read_local_file_bytes"},
      {90, "encrypt_command"},
      {92, "create_vault_project"},
      {97, "verify_master_password"},
      {98, "create_vault_note"},
      {122, "delete_vault_command"},
  };
  for (const auto& [index, name] : at) EXPECT_EQ(table[index].name, name) << index;
}

// Only entries marked Synchronous are collected, and the set comparison fails on a missing name as
// well as on an extra one.
TEST(CommandTable, ExactlySixRunSynchronously) {
  std::set<std::string_view> sync;
  for (const auto& e : app::command_table()) {
    if (e.kind == CommandKind::Synchronous) sync.insert(e.name);
  }
  EXPECT_EQ(sync, (std::set<std::string_view>{"password_generate", "port_forward_list",
                                              "port_forward_create", "port_forward_stop",
                                              "port_forward_delete", "port_forward_update"}));
}

// Lookup matches the name exactly. A change of case, a leading or trailing space, one character
// more or less, an empty name and a plugin-style name all answer "not found" with the name in the
// text.
TEST(Dispatcher, UnknownAndNearNamesAreNotFound) {
  test::TestApp app;
  for (const char* name :
       {"Check_setup_needed", "check_setup_needed ", " check_setup_needed", "check_setup_neede",
        "check_setup_needed_", "CHECK_SETUP_NEEDED", "get_profile", "", "plugin:opener|open_url"}) {
    EXPECT_EQ(call(app.app, name), err("Command " + std::string(name) + " not found")) << name;
  }
}

// Fixed answers that show which table entry handled a call.
std::string short_name() {
  return "short";
}
std::string long_name() {
  return "long";
}

// One name in each pair is a prefix of the other. Each call must reach its own entry, and
// "get_serve", a prefix of a real name, is still not found.
TEST(Dispatcher, NamesThatShareAPrefixAreToldApart) {
  static constexpr CommandEntry table[] = {
      {"get_server", CommandKind::Task, &command<short_name>},
      {"get_servers_in_folder", CommandKind::Task, &command<long_name>},
      {"sftp_upload_dir", CommandKind::Task, &command<long_name>},
      {"sftp_upload_file", CommandKind::Task, &command<short_name>},
  };
  test::TestApp app;
  EXPECT_EQ(call_table(table, app.app, "get_server", {}).answer, ok("\"short\""));
  EXPECT_EQ(call_table(table, app.app, "get_servers_in_folder", {}).answer, ok("\"long\""));
  EXPECT_EQ(call_table(table, app.app, "sftp_upload_file", {}).answer, ok("\"short\""));
  EXPECT_EQ(call_table(table, app.app, "sftp_upload_dir", {}).answer, ok("\"long\""));
  EXPECT_EQ(call_table(table, app.app, "get_serve", {}).answer, err("Command get_serve not found"));
}

// port_forward_list is one of the six synchronous commands. Its answer is in place before
// call_table returns and comes from the test's own thread.
TEST(Dispatcher, SynchronousCommandsAnswerBeforeReturningOnTheCallingThread) {
  test::TestApp app;
  auto got = call_table(app::command_table(), app.app, "port_forward_list", {{"serverId", "s"}});
  EXPECT_TRUE(got.answered_before_return);
  EXPECT_EQ(got.answered_on, std::this_thread::get_id());
}

// get_profiles is a task. In a new app with no profiles it answers an empty array, and from a
// thread other than the caller's.
TEST(Dispatcher, TasksAnswerOnAPoolThread) {
  test::TestApp app;
  auto got = call_table(app::command_table(), app.app, "get_profiles", {});
  EXPECT_EQ(got.answer, ok("[]"));
  EXPECT_NE(got.answered_on, std::this_thread::get_id());
}

// A task that blocks for as long as it likes must not hold up a later call.
std::latch* g_release = nullptr;
// Counts the blocking bodies that have started; the test waits until all 16 have.
std::atomic<int> g_started{0};
// Holds its thread on the latch until the test counts it down, then answers "slow".
std::string blocking() {
  ++g_started;
  g_release->wait();
  return "slow";
}
std::string quick() {
  return "quick";
}

TEST(Dispatcher, ABlockedTaskDoesNotHoldUpOthers) {
  constexpr CommandEntry table[] = {
      {"blocking", CommandKind::Task, &command<blocking>},
      {"quick", CommandKind::Task, &command<quick>},
  };
  test::TestApp app;
  std::latch release(1);
  g_release = &release;
  // Several blocked tasks, more than a fixed-size pool would have threads for.
  std::vector<std::future<Answer>> slow;
  // Each call runs on its own std::async thread, because the calls block until the latch is
  // released.
  for (int i = 0; i < 16; ++i) {
    slow.push_back(std::async(std::launch::async,
                              [&] { return call_table(table, app.app, "blocking", {}).answer; }));
  }
  // The wait is bounded, so a dispatcher that never starts the bodies fails the check below
  // instead of hanging the test.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (g_started < 16 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(g_started, 16);
  // "quick" is called only after all 16 bodies are blocked, so it has to run while they still
  // wait.
  EXPECT_EQ(call_table(table, app.app, "quick", {}).answer, ok("\"quick\""));
  // Releasing the latch lets every blocked body return, and each call then answers "slow".
  release.count_down();
  for (auto& f : slow) EXPECT_EQ(f.get(), ok("\"slow\""));
}

std::string throws_out_of_memory() {
  throw std::bad_alloc();
}
std::string throws_logic_error() {
  throw std::logic_error("broken");
}

// Neither an out-of-memory throw in a task nor a logic_error in a synchronous body escapes. Each
// becomes "Command <name> failed: <text>", with "out of memory" for bad_alloc and what() for the
// rest, and a later call still works.
TEST(Dispatcher, ABodyThatThrowsFailsItsOwnCallOnly) {
  constexpr CommandEntry table[] = {
      {"oom", CommandKind::Task, &command<throws_out_of_memory>},
      {"logic", CommandKind::Synchronous, &command<throws_logic_error>},
      {"quick", CommandKind::Task, &command<quick>},
  };
  test::TestApp app;
  EXPECT_EQ(call_table(table, app.app, "oom", {}).answer, err("Command oom failed: out of memory"));
  EXPECT_EQ(call_table(table, app.app, "logic", {}).answer, err("Command logic failed: broken"));
  EXPECT_EQ(call_table(table, app.app, "quick", {}).answer, ok("\"quick\""));
}

// The text is the 8 characters of "Failed: " followed by 1 MiB of 'p'.
Result<std::string> fails_with_a_whole_page() {
  return fail(AppError::text("Failed: " + std::string(1u << 20, 'p')));
}

TEST(Dispatcher, AnErrorTextIsCutAtTheReply) {
  constexpr CommandEntry table[] = {
      {"long_task", CommandKind::Task, &command<fails_with_a_whole_page>},
      {"long_sync", CommandKind::Synchronous, &command<fails_with_a_whole_page>},
  };
  test::TestApp app;
  for (const char* name : {"long_task", "long_sync"}) {
    auto answer = call_table(table, app.app, name, {}).answer;
    ASSERT_FALSE(answer.ok);
    std::string text = Json::parse(answer.json);
    // The kept part is exactly kErrorTextLimit bytes ("Failed: " plus kErrorTextLimit - 8 'p's),
    // then the UTF-8 ellipsis. This holds for both task and synchronous entries.
    EXPECT_EQ(text, "Failed: " + std::string(kErrorTextLimit - 8, 'p') + "\xe2\x80\xa6") << name;
  }
  // An unknown name is quoted, not echoed whole.
  std::string name(1u << 20, 'n');
  std::string text = Json::parse(call(app.app, name).json);
  EXPECT_EQ(text, "Command " + quote_for_error(name) + " not found");
  EXPECT_LT(text.size(), 1024u);
}

// With no profile open, profile commands answer the authentication error, and so do authenticate
// and verify_master_password even when a password is given.
TEST(Dispatcher, ProfileCommandsWithoutAProfileAnswerNoActiveProfile) {
  test::TestApp app;
  for (const char* name :
       {"list_servers", "list_folders", "list_vault_projects", "get_editor_preferences"}) {
    EXPECT_EQ(call(app.app, name), err("Authentication error: No active profile")) << name;
  }
  for (const char* name : {"authenticate", "verify_master_password"}) {
    EXPECT_EQ(call(app.app, name, {{"password", "x"}}),
              err("Authentication error: No active profile"))
        << name;
  }
}

}  // namespace
}  // namespace orvane
