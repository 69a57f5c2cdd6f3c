// The insights commands through the dispatcher, against the test sshd (this
// machine: Debian).
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>

#include "core/new_id.h"
#include "insights/insights_collector.h"
#include "ssh_app.h"
#include "state/profile_member.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using test::call;
using test::err;
using test::ok;
using test::SshServer;

struct Insights : test::SshApp {
  std::string session = connect(password_server());

  Json run(const char* command, Json args = Json::object()) {
    if (!args.contains("sessionId")) args["sessionId"] = session;
    auto a = call(app, command, std::move(args));
    EXPECT_TRUE(a.ok) << command << ": " << a.json;
    return Json::parse(a.json);
  }
  std::shared_ptr<InsightsCollector> collector() {
    return *profile_member<InsightsCollector>(state());
  }
};

TEST(InsightsCommands, DetectTheTestMachine) {
  test::TestApp a;
  EXPECT_EQ(call(a.app, "insights_check_os_support", {{"sessionId", "s"}}),
            err("Authentication error: No active profile"));
  Insights r;
  EXPECT_EQ(r.run("insights_check_os_support", {{"sessionId", "no-such-session"}}),
            Json({{"type", "Unsupported"}}));
  EXPECT_EQ(r.run("insights_check_os_support"), Json({{"type", "Debian"}}));
}

TEST(InsightsRemoteCommand, OutputErrorsAndStatus) {
  Insights r;
  auto c = r.collector();
  auto out = c->execute_command(r.session, "echo out; echo err >&2; exit 3");
  ASSERT_TRUE(out) << out.error().to_string();
  EXPECT_NE(out->text.find("out\n"), std::string::npos);
  EXPECT_NE(out->text.find("err\n"), std::string::npos);
  EXPECT_EQ(out->exit_status, 3);

  auto bad = c->execute_command(r.session, "printf 'ok\\377'");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(),
            "SSH error: Failed to parse command output: invalid UTF-8 at byte 2");

  auto gone = c->execute_command("nope", "true");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().to_string(), "Not found: SSH session not found: nope");
}

TEST(InsightsRemoteCommand, AHungCommandFailsAtItsTimeLimit) {
  Insights r;
  InsightsCollector quick(*profile_member<SSHManager>(r.state()), 1s);
  auto hung =
      std::async(std::launch::async, [&] { return quick.execute_command(r.session, "sleep 60"); });
  ASSERT_EQ(hung.wait_for(15s), std::future_status::ready);
  auto result = hung.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().to_string(), "SSH error: Command timed out after 1000 ms: sleep 60");
  // The session is still usable.
  EXPECT_EQ(r.run("insights_check_os_support"), Json({{"type", "Debian"}}));
}

TEST(InsightsRemoteCommand, ARunningCommandHoldsNoLockOnTheSessions) {
  Insights r;
  std::string other = r.connect(r.password_server());
  auto c = r.collector();
  auto running =
      std::async(std::launch::async, [&] { return c->execute_command(r.session, "sleep 60"); });
  // Disconnecting and connecting change the session map while the command runs.
  EXPECT_EQ(call(r.app, "ssh_disconnect", {{"sessionId", other}}), ok("null"));
  std::string third = r.connect(r.password_server());
  EXPECT_FALSE(third.empty());
  EXPECT_EQ(running.wait_for(0s), std::future_status::timeout);
  // Ending its session ends the command's wait.
  EXPECT_EQ(call(r.app, "ssh_disconnect", {{"sessionId", r.session}}), ok("null"));
  EXPECT_EQ(running.wait_for(15s), std::future_status::ready);
}

}  // namespace
}  // namespace orvane
