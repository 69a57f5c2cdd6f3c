// The insights commands through the dispatcher, against the test sshd (this
// machine: Debian, no systemd running, no sudo).
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>

#include "core/new_id.h"
#include "insights/insights_collector.h"
#include "insights_machines.h"
#include "ssh_app.h"
#include "ssh_client/ssh_manager.h"
#include "stall_proxy.h"
#include "state/active_profile.h"
#include "state/profile_member.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using test::call;
using test::err;
using test::ok;
using test::SshServer;

struct Insights : test::SshApp {
  explicit Insights(SshServer& server = SshServer::shared()) : SshApp(server) {}
  std::string session = connect(password_server());

  Json run(const char* command, Json args = Json::object()) {
    if (!args.contains("sessionId")) args["sessionId"] = session;
    auto a = call(app, command, std::move(args));
    EXPECT_TRUE(a.ok) << command << ": " << a.json;
    return Json::parse(a.json);
  }
  std::shared_ptr<insights::InsightsCollector> collector() {
    return *profile_member<insights::InsightsCollector>(state());
  }
  // The open profile's commands run within `limits` from now on.
  void use_limits(insights::InsightsLimits limits) {
    auto profile =
        std::make_shared<state::ActiveProfile>(**state::active_profile::get_active(state()));
    profile->insights = std::make_shared<insights::InsightsCollector>(
        ssh_client::session_connections(profile->ssh_manager), limits);
    state::active_profile::install_active(*state().active_profile, profile);
  }
};

// Every insights command with the arguments of a harmless call.
const std::vector<std::pair<const char*, Json>> kInsightsCalls{
    {"insights_check_os_support", Json::object()},
    {"insights_get_system_info", Json::object()},
    {"insights_get_current_metrics", Json::object()},
    {"insights_list_services", Json::object()},
    {"insights_execute_service_action", {{"action", "restart"}, {"serviceName", "ssh"}}},
    {"insights_list_network_connections", Json::object()},
};

// Every insights command of `session` answers `error`.
void expect_every_call_fails(const AppHandle& app, const std::string& session,
                             const std::string& error) {
  for (const auto& [command, args] : kInsightsCalls) {
    Json these = args;
    these["sessionId"] = session;
    EXPECT_EQ(call(app, command, these), err(error)) << command;
  }
}

TEST(InsightsCommands, NeedAnOpenProfile) {
  test::TestApp a;
  for (const char* command :
       {"insights_check_os_support", "insights_get_system_info", "insights_get_current_metrics",
        "insights_list_services", "insights_list_network_connections"}) {
    EXPECT_EQ(call(a.app, command, {{"sessionId", "s"}}),
              err("Authentication error: No active profile"))
        << command;
  }
  EXPECT_EQ(call(a.app, "insights_execute_service_action",
                 {{"sessionId", "s"}, {"action", "start"}, {"serviceName", "x"}}),
            err("Authentication error: No active profile"));
}

TEST(InsightsCommands, ASessionThatIsNotOpen) {
  Insights r;
  // A reading of no machine is an error, not an unknown or idle machine.
  expect_every_call_fails(r.app, "no-such-session",
                          "Not found: SSH session not found: no-such-session");
  // The page's texts are still checked first.
  EXPECT_EQ(call(r.app, "insights_execute_service_action",
                 {{"sessionId", "no-such-session"}, {"action", "restart"}, {"serviceName", "a b"}}),
            err("Invalid input: Invalid service name"));
}

TEST(InsightsCommands, EveryCommandOfASessionWhoseServerWentAwayFails) {
  Insights r;
  EXPECT_EQ(r.send(r.session, "kill -9 $PPID\n"), ok("null"));
  std::string expected = "SSH error: Connection lost: " + r.session;
  ASSERT_TRUE(r.wait_for([&] {
    return call(r.app, "insights_get_current_metrics", {{"sessionId", r.session}}) == err(expected);
  }));
  expect_every_call_fails(r.app, r.session, expected);
}

TEST(InsightsCommands, MetricsOfASessionWhoseServerWentAwayFail) {
  Insights r;
  EXPECT_TRUE(r.run("insights_get_current_metrics").contains("cpu_percent"));
  // The shell's parent is the server's process for this connection.
  EXPECT_EQ(r.send(r.session, "kill -9 $PPID\n"), ok("null"));
  std::string expected = "SSH error: Connection lost: " + r.session;
  EXPECT_TRUE(r.wait_for([&] {
    return call(r.app, "insights_get_current_metrics", {{"sessionId", r.session}}) == err(expected);
  })) << call(r.app, "insights_get_current_metrics", {{"sessionId", r.session}}).json;
}

// The readings, with what a machine whose tools print nothing gives.
const std::vector<std::pair<const char*, Json>> kReadings{
    {"insights_check_os_support", {{"type", "Unsupported"}}},
    {"insights_get_system_info",
     {{"os_version", ""},
      {"cpu_model", ""},
      {"cpu_count", 0},
      {"total_memory", "0.00 GB"},
      {"total_swap", "0.00 GB"},
      {"kernel_name", ""},
      {"kernel_release", ""},
      {"kernel_version", ""},
      {"architecture", ""},
      {"hostname", ""},
      {"uptime", ""},
      {"boot_time", ""},
      {"logged_in_user", ""},
      {"user_group", ""},
      {"network_interfaces", Json::array()}}},
    {"insights_get_current_metrics",
     {{"cpu_percent", 0},
      {"memory_percent", 0},
      {"memory_used", 0},
      {"memory_total", 0},
      {"swap_percent", 0},
      {"swap_used", 0},
      {"swap_total", 0},
      {"network_in_rate", 0},
      {"network_out_rate", 0}}},
    {"insights_list_services", Json::array()},
    {"insights_list_network_connections", Json::array()},
};

TEST(InsightsCommands, AReadingTheServerCouldNotRunIsAnError) {
  // The terminal holds the one session the server allows: no command runs.
  Insights limited(SshServer::allowing(1));
  expect_every_call_fails(limited.app, limited.session,
                          "SSH error: Failed to open channel: the server allows no more sessions "
                          "on this connection");

  // Commands that ran and printed nothing (with an error status) leave the defaults.
  test::FakeMachine machine;
  machine.every_tool("exit 1");
  Insights quiet(machine.sshd());
  for (const auto& [command, defaults] : kReadings) {
    EXPECT_EQ(quiet.run(command), defaults) << command;
  }
}

TEST(InsightsCommands, AConnectionLostWhileACommandRunsFailsTheReading) {
  // The tool prints a line, then ends the server's process of its connection.
  const std::string cut_off =
      "echo 'tcp LISTEN 0 128 0.0.0.0:22 0.0.0.0:* users:((\"sshd\",pid=1,fd=3))'\n"
      "p=$$\n"
      "while [ \"$p\" -gt 1 ]; do\n"
      "  case \"$(/bin/cat /proc/$p/comm)\" in sshd*) kill -9 \"$p\"; exit 0;; esac\n"
      "  p=$(/usr/bin/awk '/^PPid:/ {print $2}' /proc/$p/status)\n"
      "done";
  struct Case {
    const char* reading;
    const char* tool;
    const char* command;  // the one that ran when the connection went
  };
  for (const auto& c : std::vector<Case>{
           {"insights_list_network_connections", "ss", "ss -tunap 2>/dev/null | grep -v 'State'"},
           {"insights_get_system_info", "hostname", "hostname 2>/dev/null"},
       }) {
    test::FakeMachine machine;
    machine.tool(c.tool, cut_off);
    Insights r(machine.sshd());
    EXPECT_EQ(
        call(r.app, c.reading, {{"sessionId", r.session}}),
        err(std::string("SSH error: The connection was lost while the command ran: ") + c.command))
        << c.reading;
  }
}

TEST(InsightsCommands, ReadTheTestMachine) {
  Insights r;
  EXPECT_EQ(r.run("insights_check_os_support"), Json({{"type", "Debian"}}));

  auto info = r.run("insights_get_system_info");
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  EXPECT_EQ(info["hostname"], host);
  EXPECT_EQ(info["kernel_name"], "Linux");
  EXPECT_EQ(info["logged_in_user"], SshServer::kUser);
  EXPECT_NE(info["os_version"].get<std::string>().find("Debian"), std::string::npos);
  EXPECT_GE(info["cpu_count"].get<int>(), 1);
  EXPECT_NE(info["total_memory"], "0.00 GB");
  EXPECT_TRUE(info["total_memory"].get<std::string>().ends_with(" GB"));
  EXPECT_NE(info["uptime"], "N/A");
  EXPECT_TRUE(info["network_interfaces"].is_array());
  bool loopback = false;
  for (const auto& i : info["network_interfaces"]) {
    if (i["name"] == "lo") loopback = i["ip_address"] == "127.0.0.1" && i["cidr"] == "127.0.0.1/8";
  }
  EXPECT_TRUE(loopback) << info;

  auto metrics = r.run("insights_get_current_metrics");
  EXPECT_GT(metrics["memory_total"].get<std::uint64_t>(), 0u);
  EXPECT_LE(metrics["memory_used"].get<std::uint64_t>(), metrics["memory_total"]);
  EXPECT_GT(metrics["memory_percent"].get<double>(), 0);
  EXPECT_GE(metrics["cpu_percent"].get<double>(), 0);
  EXPECT_LE(metrics["cpu_percent"].get<double>(), 100);
  EXPECT_GE(metrics["network_in_rate"].get<std::uint64_t>(), 0u);

  // The sshd's own listening socket is among the connections.
  std::string listening = "127.0.0.1:" + std::to_string(r.sshd.port());
  bool found = false;
  auto connections = r.run("insights_list_network_connections");
  for (const auto& c : connections) {
    if (c["local_address"] == listening && c["state"] == "LISTEN") found = c["protocol"] == "tcp";
  }
  EXPECT_TRUE(found) << listening;
}

TEST(InsightsCommands, ServicesWithoutSystemd) {
  Insights r;
  // systemctl is here but systemd does not run: it prints nothing.
  EXPECT_EQ(r.run("insights_list_services"), Json::array());
  // The action's refusal comes back with its text (no sudo on this machine).
  auto refused = call(r.app, "insights_execute_service_action",
                      {{"sessionId", r.session}, {"action", "restart"}, {"serviceName", "ssh"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(Json::parse(refused.json)
                  .get<std::string>()
                  .starts_with("SSH error: Failed to restart service ssh: "))
      << refused.json;
}

TEST(InsightsCommands, AHostileServiceNameRunsNothing) {
  Insights r;
  std::string marker = "/tmp/orvane-insights-" + new_id();
  for (std::string name : {"x;touch " + marker, "x$(touch " + marker + ")",
                           "x`touch " + marker + "`", "x\ntouch " + marker, std::string("-Hx")}) {
    EXPECT_EQ(call(r.app, "insights_execute_service_action",
                   {{"sessionId", r.session}, {"action", "restart"}, {"serviceName", name}}),
              err("Invalid input: Invalid service name"))
        << name;
  }
  EXPECT_EQ(call(r.app, "insights_execute_service_action",
                 {{"sessionId", r.session},
                  {"action", "restart;touch " + marker},
                  {"serviceName", "ssh"}}),
            err("Invalid input: Invalid service action"));
  EXPECT_FALSE(std::filesystem::exists(marker));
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

TEST(InsightsRemoteCommand, AHungCommandFailsAtItsTimeLimitAndEndsOnTheServer) {
  Insights r;
  insights::InsightsCollector quick(
      ssh_client::session_connections(*profile_member<ssh_client::SSHManager>(r.state())),
      {.call = 1s});
  // A pipeline: every process of it must go, not only the shell.
  std::string hang = "sleep " + std::to_string(60000 + ::getpid() % 30000);
  std::string command = hang + " | cat";
  auto hung =
      std::async(std::launch::async, [&] { return quick.execute_command(r.session, command); });
  ASSERT_EQ(hung.wait_for(15s), std::future_status::ready);
  auto result = hung.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().to_string(), "SSH error: Command timed out after 1000 ms: " + command);
  EXPECT_TRUE(test::none_left(hang)) << test::running(hang) << " left running";
  // The session is still usable.
  EXPECT_EQ(r.run("insights_check_os_support"), Json({{"type", "Debian"}}));
}

TEST(InsightsRemoteCommand, OutputBeyondTheCapFails) {
  Insights r;
  constexpr std::size_t kCap = 1 << 20;
  insights::InsightsCollector capped(
      ssh_client::session_connections(*profile_member<ssh_client::SSHManager>(r.state())),
      {.call = 20s, .output = kCap});
  auto at_cap = capped.execute_command(r.session, "head -c 1048576 /dev/zero | tr '\\0' a");
  ASSERT_TRUE(at_cap) << at_cap.error().to_string();
  EXPECT_EQ(at_cap->text, std::string(kCap, 'a'));

  std::string endless = "yes " + new_id();
  for (const std::string& command : {std::string("head -c 1048577 /dev/zero"), endless}) {
    auto start = std::chrono::steady_clock::now();
    auto over = capped.execute_command(r.session, command);
    ASSERT_FALSE(over) << command;
    EXPECT_EQ(over.error().to_string(),
              "SSH error: Command output exceeds 1048576 bytes: " + command);
    // It fails as soon as the cap is passed, not at the time limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s) << command;
  }
  EXPECT_TRUE(test::none_left(endless)) << test::running(endless) << " left running";
}

// Each command's session is asked for once the server has let the previous
// one go: with two sessions a connection, one of them the terminal's, the
// readings' commands one after another cost no refused opening, however
// many they are.
TEST(InsightsRemoteCommand, CommandsOneAfterAnotherFindTheirPlaceFree) {
  SshServer& sshd = SshServer::allowing(2);
  Insights r(sshd);
  const int before = sshd.sessions_refused();
  auto readings = [&](int n) {
    for (int i = 0; i < n; ++i) EXPECT_NE(r.run("insights_get_system_info")["os_version"], "N/A");
    return sshd.sessions_refused() - before;
  };
  const int after_two = readings(2);
  EXPECT_LE(after_two, 1);
  EXPECT_EQ(readings(6), after_two);
}

TEST(InsightsSilentMachine, EveryCommandAnswersWithinItsLimitThatTheServerDidNotAnswer) {
  test::FakeMachine machine;
  machine.every_tool("exec " + machine.hang());
  Insights r(machine.sshd());
  r.use_limits({.call = 1s, .service_action = 2s});
  for (const auto& [command, args] : kInsightsCalls) {
    Json with_session = args;
    with_session["sessionId"] = r.session;
    auto start = std::chrono::steady_clock::now();
    auto answer = call(r.app, command, with_session);
    auto took = std::chrono::steady_clock::now() - start;
    std::string limit = std::string(command) == "insights_execute_service_action" ? "2 s" : "1 s";
    EXPECT_EQ(answer, err("SSH error: The server did not answer within " + limit)) << command;
    // One limit for the call, not one per command it runs.
    EXPECT_LT(took, 6s) << command;
  }
  EXPECT_TRUE(test::none_left(machine.hang())) << test::running(machine.hang()) << " left running";
}

TEST(InsightsSilentMachine, AConnectionThatStopsAnsweringFailsTheCall) {
  Insights r;
  test::StallProxy proxy(r.sshd.port());
  std::string proxied =
      r.connect(r.add_server({{"password", SshServer::kPassword}, {"port", proxy.port()}}));
  r.use_limits({.call = 1s});
  proxy.stall();
  // The call's limit bounds the channel's opening too, not the connection's own.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(call(r.app, "insights_get_system_info", {{"sessionId", proxied}}),
            err("SSH error: The server did not answer within 1 s"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 6s);
}

TEST(InsightsSilentMachine, AChannelUnconfirmedAtEitherLimitIsATimeOutNotARefusal) {
  // The command's limit may end a hair before the call's, and the
  // connection's own limit before either: a call whose every command met
  // one of them must still read as a silent server.
  for (auto limit : {300ms, 3000ms}) {
    test::StallProxy proxy(SshServer::shared().port());
    test::TempDir dir;
    ssh_wire::ConnectOptions options;
    options.host = "127.0.0.1";
    options.port = static_cast<std::uint16_t>(proxy.port());
    options.user = SshServer::kUser;
    options.app_known_hosts = dir.path() / "known_hosts";
    options.timeout = 1s;
    auto connection = ssh_wire::Connection::open(options);
    ASSERT_TRUE(connection && (*connection)->authenticate_password(SshServer::kPassword));
    (*connection)->start();
    proxy.stall();
    auto unopened = insights::run_remote_command(*connection, "true", limit, 1024);
    ASSERT_FALSE(unopened);
    EXPECT_TRUE(unopened.error().timed_out) << limit << " " << unopened.error().error.to_string();
    EXPECT_FALSE(unopened.error().ran) << limit;
  }
}

TEST(InsightsSilentMachine, ACommandThatHangsKeepsTheAnswersOnlyWhenNothingWasLeftUnrun) {
  {
    // The last command hangs: every other one was answered.
    test::FakeMachine machine;
    machine.tool("ip", "exec " + machine.hang());
    Insights r(machine.sshd());
    r.use_limits({.call = 4s});
    auto info = r.run("insights_get_system_info");
    EXPECT_EQ(info["network_interfaces"], Json::array());
    EXPECT_NE(info["kernel_name"], "N/A");
    EXPECT_TRUE(test::none_left(machine.hang()));
  }
  {
    // lscpu hangs: the commands after it never ran, so their defaults would
    // be made up.
    test::FakeMachine machine;
    machine.tool("lscpu", "exec " + machine.hang());
    Insights r(machine.sshd());
    r.use_limits({.call = 4s});
    EXPECT_EQ(call(r.app, "insights_get_system_info", {{"sessionId", r.session}}),
              err("SSH error: The server did not answer within 4 s"));
    EXPECT_TRUE(test::none_left(machine.hang()));
  }
}

TEST(InsightsServiceActions, ASlowActionHasALimitOfItsOwn) {
  // A restart may wait for systemd's stop and start jobs, 90 s each by default.
  EXPECT_GE(insights::InsightsLimits{}.service_action, 180s);
  test::FakeMachine machine;
  machine.tool("sudo", "sleep 3");
  Insights r(machine.sshd());
  r.use_limits({.call = 1s, .service_action = 20s});
  EXPECT_EQ(call(r.app, "insights_execute_service_action",
                 {{"sessionId", r.session}, {"action", "restart"}, {"serviceName", "ssh"}}),
            ok("null"));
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
