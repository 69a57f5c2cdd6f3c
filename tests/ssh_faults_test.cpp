// SSH sessions under a bad network and a failing server: every call answers
// within its limit, and whatever waits on a connection ends with it.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/connection_end.h"
#include "ssh_app.h"
#include "ssh_client/ssh_manager.h"
#include "ssh_wire/ssh_connection.h"
#include "stall_proxy.h"
#include "state/profile_member.h"
#include "support.h"

namespace orvane {
namespace {

using test::call;
using test::err;
using test::ok;
using test::SshServer;
using test::StallProxy;
using namespace std::chrono_literals;

// A bound on every wait below: far above any limit of the program's own
// that applies, far below the hang it guards against.
constexpr auto kAnswerWithin = 20s;

std::optional<Answer> answer_within(const AppHandle& app, const std::string& name, Json args,
                                    std::chrono::seconds limit = kAnswerWithin) {
  return test::answer_within(app, name, std::move(args), limit);
}

// An error answer whose text begins with `text`.
bool starts_with(const std::optional<Answer>& a, const std::string& text) {
  return a && !a->ok && Json::parse(a->json).get<std::string>().starts_with(text);
}

// The application's sessions reach the test sshd through a proxy.
struct ProxiedApp : test::SshApp {
  StallProxy proxy;
  explicit ProxiedApp(StallProxy::Mode mode = StallProxy::Mode::Forward)
      : proxy(sshd.port(), mode) {}

  std::string proxied_server() {
    return add_server({{"password", SshServer::kPassword}, {"port", proxy.port()}});
  }
};

// A connection of its own to the test sshd through a proxy, with options
// the test can change before it logs in.
struct ProxiedConnection {
  StallProxy proxy{SshServer::shared().port()};
  test::TempDir dir;
  ssh_wire::ConnectOptions options;

  ProxiedConnection() {
    options.host = "127.0.0.1";
    options.port = static_cast<std::uint16_t>(proxy.port());
    options.user = SshServer::kUser;
    options.app_known_hosts = dir.path() / "known_hosts";
  }
  std::shared_ptr<ssh_wire::Connection> login() const {
    auto c = ssh_wire::Connection::open(options);
    if (!c || !(*c)->authenticate_password(SshServer::kPassword)) return nullptr;
    (*c)->start();
    return *c;
  }
};

TEST(SshFaults, LoginThroughAPeerThatStopsAfterTheKeyExchangeEnds) {
  ProxiedApp s(StallProxy::Mode::StallAfterKeyExchange);
  s.set_time_limit(2s);
  auto answer = answer_within(s.app, "ssh_connect", {{"serverId", s.proxied_server()}});
  ASSERT_TRUE(answer) << "the login never answered";
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(*answer, err("SSH error: Authentication failed: the server did not answer within 2 s"));
}

TEST(SshFaults, AFrozenSessionStillAnswersAndADisconnectEndsWhatWaits) {
  ProxiedApp s;
  s.set_time_limit(2s);
  std::string id = s.connect(s.proxied_server());
  ASSERT_FALSE(id.empty());
  std::string file = std::string("/home/") + SshServer::kUser + "/frozen-" + id;
  ASSERT_EQ(call(s.app, "write_remote_file", {{"sessionId", id}, {"path", file}, {"content", "x"}}),
            ok("null"));
  s.proxy.stall();

  auto listed = answer_within(s.app, "sftp_list_directory", {{"sessionId", id}, {"path", "/"}});
  ASSERT_TRUE(listed) << "a listing on a frozen connection never answered";
  EXPECT_TRUE(starts_with(listed, "SSH error: Failed to open channel: ")) << listed->json;

  auto input = answer_within(s.app, "ssh_send_input", {{"sessionId", id}, {"data", {'l', 's'}}});
  ASSERT_TRUE(input) << "input on a frozen connection never answered";

  // A cached SFTP call waits for its reply until the session is disconnected.
  auto reading = std::async(std::launch::async, [&] {
    return answer_within(s.app, "read_remote_file", {{"sessionId", id}, {"path", file}}, 60s);
  });
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(answer_within(s.app, "ssh_disconnect", {{"sessionId", id}}), ok("null"));
  ASSERT_EQ(reading.wait_for(kAnswerWithin), std::future_status::ready)
      << "the disconnect did not end the waiting call";
  auto read = reading.get();
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->ok) << read->json;
  std::system(("rm -f '" + file + "'").c_str());
}

TEST(SshFaults, ChannelOpeningsAndRequestsOnAStalledNetworkEndInTime) {
  struct Case {
    const char* label;
    std::chrono::seconds timeout;
    bool disconnect;  // else the time limit ends the waits
  };
  const Case cases[] = {
      {"time limit", 2s, false},
      {"disconnect", 60s, true},  // only the disconnect can end the waits in time
  };
  for (const auto& c : cases) {
    ProxiedConnection p;
    p.options.timeout = c.timeout;
    auto conn = p.login();
    ASSERT_TRUE(conn) << c.label;
    auto channel = conn->open_session_channel();
    ASSERT_TRUE(channel) << c.label << " " << channel.error().to_string();
    p.proxy.stall();

    auto opening = std::async(std::launch::async, [&] { return conn->open_session_channel(); });
    auto request = std::async(std::launch::async, [&] { return (*channel)->request_shell(); });
    if (c.disconnect) {
      std::this_thread::sleep_for(500ms);
      conn->disconnect();
    }
    ASSERT_EQ(opening.wait_for(kAnswerWithin), std::future_status::ready) << c.label;
    ASSERT_EQ(request.wait_for(kAnswerWithin), std::future_status::ready) << c.label;
    EXPECT_FALSE(opening.get()) << c.label;
    EXPECT_FALSE(request.get()) << c.label;
    if (c.disconnect) {
      // Later calls fail at once.
      EXPECT_FALSE(conn->open_session_channel());
      EXPECT_FALSE((*channel)->write("late"));
    }
  }
}

TEST(SshFaults, TheKeepAliveEndsADeadConnection) {
  ProxiedConnection p;
  p.options.keepalive_interval = 1s;
  p.options.keepalive_timeout = 3s;
  auto conn = p.login();
  ASSERT_TRUE(conn);
  auto channel = conn->open_session_channel();
  ASSERT_TRUE(channel) << channel.error().to_string();
  ASSERT_TRUE((*channel)->request_exec("sleep 600"));
  // A live but quiet peer answers the keep-alive: the connection stays.
  std::this_thread::sleep_for(4s);
  EXPECT_TRUE(conn->alive());

  p.proxy.stall();
  bool ended = false;
  for (auto deadline = std::chrono::steady_clock::now() + kAnswerWithin;
       !ended && std::chrono::steady_clock::now() < deadline;) {
    auto m = (*channel)->inbox().next_for(1s);
    ended = m && std::holds_alternative<ssh_wire::ChannelEnded>(*m);
  }
  EXPECT_TRUE(ended) << "the dead connection was not noticed";
  EXPECT_FALSE(conn->alive());
}

TEST(SshFaults, CachedSftpCallsAfterTheConnectionEndsAllFailAtOnce) {
  test::SshApp s;
  std::string id = s.connect(s.password_server());
  std::string file = std::string("/home/") + SshServer::kUser + "/cached-" + id;
  ASSERT_EQ(call(s.app, "write_remote_file", {{"sessionId", id}, {"path", file}, {"content", "x"}}),
            ok("null"));
  ASSERT_EQ(call(s.app, "ssh_disconnect", {{"sessionId", id}}), ok("null"));
  for (int i = 0; i < 4; ++i) {
    auto read = answer_within(s.app, "read_remote_file", {{"sessionId", id}, {"path", file}});
    ASSERT_TRUE(read) << "cached call " << i << " never answered";
    EXPECT_TRUE(starts_with(read, "SSH error: Failed to open file: ")) << i << " " << read->json;
  }
  std::system(("rm -f '" + file + "'").c_str());
}

TEST(SshFaults, AServerWithoutSftpGivesTheStartErrorAndCachesNothing) {
  struct Case {
    const char* label;
    const char* subsystem;
  };
  const Case cases[] = {
      {"no subsystem", ""},
      {"subsystem that cannot start", "no-such-sftp-server"},
      {"subsystem that exits at once", "/bin/true"},
  };
  for (const auto& c : cases) {
    test::SshApp s(SshServer::with_sftp(c.subsystem));
    std::string id = s.connect(s.password_server());
    ASSERT_FALSE(id.empty()) << c.label;
    // Nothing is cached: every try starts the session again and fails the same way.
    for (int i = 0; i < 2; ++i) {
      auto made =
          answer_within(s.app, "sftp_create_folder", {{"sessionId", id}, {"path", "/tmp/x"}});
      ASSERT_TRUE(made) << c.label;
      EXPECT_TRUE(starts_with(made, "SSH error: Failed to create SFTP session: "))
          << c.label << " " << made->json;
    }
  }
}

// An SFTP server that reads the start and never answers: every call waiting
// on a start, however many wait at once, fails within the time limit, with
// no disconnect to end the waits.
TEST(SshFaults, CallsOnAnSftpServerThatNeverAnswersTheStartFailWithinTheLimit) {
  test::SshApp s(SshServer::with_sftp("cat >/dev/null"));
  s.set_time_limit(2s);
  std::string id = s.connect(s.password_server());
  ASSERT_FALSE(id.empty());
  std::vector<std::future<std::optional<Answer>>> answers;
  for (int i = 0; i < 100; ++i) {
    answers.push_back(std::async(std::launch::async, [&] {
      return answer_within(s.app, "sftp_list_directory", {{"sessionId", id}, {"path", "/"}});
    }));
  }
  // The cached way too, many calls waiting on its one start.
  for (int i = 0; i < 20; ++i) {
    answers.push_back(std::async(std::launch::async, [&] {
      return answer_within(s.app, "sftp_create_folder", {{"sessionId", id}, {"path", "/tmp/x"}});
    }));
  }
  for (std::size_t i = 0; i < answers.size(); ++i) {
    auto answer = answers[i].get();
    ASSERT_TRUE(answer) << "call " << i << " never answered";
    EXPECT_EQ(*answer, err("SSH error: Failed to create SFTP session: "
                           "the SFTP server did not answer within 2 s"))
        << i;
  }
}

TEST(SshFaults, StatusEventsFollowTheEndOfTheShellExactlyOnce) {
  test::SshApp s;
  // A disconnect of a live session ends its stream with one status event.
  std::string live = s.connect(s.password_server());
  ASSERT_EQ(s.send(live, "echo ready\n"), ok("null"));
  ASSERT_TRUE(s.wait_output(live, "ready"));
  ASSERT_EQ(call(s.app, "ssh_disconnect", {{"sessionId", live}}), ok("null"));
  EXPECT_TRUE(s.wait_for([&] { return s.statuses(live) > 0; }));

  // After the remote shell exits the session stays until it is disconnected.
  std::string exited = s.connect(s.password_server());
  ASSERT_EQ(s.send(exited, "exit\n"), ok("null"));
  EXPECT_TRUE(s.wait_for([&] { return s.statuses(exited) > 0; }));
  auto late = answer_within(s.app, "ssh_send_input", {{"sessionId", exited}, {"data", {'x'}}});
  EXPECT_TRUE(starts_with(late, "SSH error: Failed to send data: ")) << (late ? late->json : "");
  EXPECT_EQ(answer_within(s.app, "ssh_disconnect", {{"sessionId", exited}}), ok("null"));

  // A session the page never typed into nor resized (a file manager's) hears
  // of its end too.
  std::string silent = s.connect(s.password_server());
  ASSERT_EQ(call(s.app, "ssh_disconnect", {{"sessionId", silent}}), ok("null"));
  EXPECT_TRUE(s.wait_for([&] { return s.statuses(silent) > 0; }));

  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(s.statuses(live), 1);
  EXPECT_EQ(s.statuses(exited), 1);
  EXPECT_EQ(s.statuses(silent), 1);
}

// A file manager never speaks to its session's shell, and a page may not
// speak to a session at all: the end of the server's side of the connection
// reaches it anyway.
TEST(SshFaults, ASessionThePageNeverSpeaksToHearsOfTheConnectionsEnd) {
  SshServer& sshd = SshServer::configured("# dropped under a file manager\n");
  for (bool lists : {true, false}) {
    test::SshApp s(sshd);
    std::string id = s.connect(s.password_server());
    if (lists) {
      auto listed = call(s.app, "sftp_list_directory",
                         {{"sessionId", id}, {"path", "/home/" + std::string(SshServer::kUser)}});
      ASSERT_TRUE(listed.ok) << listed.json;
    }
    EXPECT_GT(sshd.drop_connections(), 0);
    EXPECT_TRUE(s.wait_for([&] { return s.statuses(id) > 0; })) << "listed first: " << lists;
    // What the file manager then checks fails at once, in words that say
    // the connection is gone.
    auto listed = answer_within(s.app, "sftp_list_directory", {{"sessionId", id}, {"path", "/"}});
    ASSERT_TRUE(listed) << "a listing on the dead connection never answered";
    EXPECT_FALSE(listed->ok);
    std::string text = listed->json;
    EXPECT_TRUE(std::any_of(kConnectionEndTexts.begin(), kConnectionEndTexts.end(),
                            [&](std::string_view end) { return text.find(end) != text.npos; }))
        << text;
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(s.statuses(id), 1);
  }
}

// The application owns its sessions; nothing of a session may own the
// application back, or neither the application (its database) nor the
// session's connection is ever freed, however the session ended.
TEST(SshFaults, AnApplicationThatGoesFreesItsSessionsWhateverBecameOfThem) {
  const std::vector<std::pair<std::string, std::string>> endings{
      {"live", ""},
      {"its shell exited", "exit\n"},
      {"its server went away", "kill -9 $PPID\n"},  // the shell's parent serves the connection
  };
  for (const auto& [label, input] : endings) {
    std::weak_ptr<App> app;
    std::weak_ptr<ssh_wire::Connection> connection;
    {
      test::SshApp s;
      std::string id = s.connect(s.password_server());
      ASSERT_FALSE(id.empty()) << label;
      app = s.app;
      auto session = (*profile_member<ssh_client::SSHManager>(s.state()))->session(id);
      ASSERT_TRUE(session) << label;
      connection = (*session)->handle;
      if (!input.empty()) {
        ASSERT_EQ(s.send(id, input), ok("null")) << label;
        EXPECT_TRUE(s.wait_for([&] { return s.statuses(id) > 0; })) << label;
      }
    }
    // The session's reader and I/O threads let go of what they hold as they end.
    auto deadline = std::chrono::steady_clock::now() + kAnswerWithin;
    while (!(app.expired() && connection.expired()) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(app.expired()) << label << ": the application is still held";
    EXPECT_TRUE(connection.expired()) << label << ": the connection is still held";
  }
}

}  // namespace
}  // namespace orvane
