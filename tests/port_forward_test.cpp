// Port forwards: the registry commands, and what a started forward carries,
// through the test sshd (tunnels) or straight to a local server (relays).
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <set>

#include "console_recorder.h"
#include "core/new_id.h"
#include "port_forwarding/forward_store.h"
#include "port_forwarding/guarded.h"
#include "port_forwarding/relay_hub.h"
#include "ssh_app.h"
#include "stall_proxy.h"
#include "support.h"
#include "tcp_peers.h"

namespace orvane {
namespace {

using port_forwarding::PortForward;
using test::call;
using test::call_table;
using test::err;
using test::ok;
using test::SshServer;
using namespace std::chrono_literals;

// The upper limit for every wait in the file: eventually's polling and the futures the tests wait
// on.
constexpr auto kAnswerWithin = 20s;

Json input(const std::string& type, int local_port, int remote_port,
           const std::string& name = "web") {
  return {{"name", name},
          {"type", type},
          {"localPort", local_port},
          {"remoteHost", "127.0.0.1"},
          {"remotePort", remote_port},
          {"autoStart", true},
          {"autoReconnect", false}};
}

// The registries belong to the process: each test uses server ids of its own.
struct Forwards {
  // Each instance makes its own server id, so tests that run in the same process do not see one
  // another's forwards.
  const AppHandle& app;
  std::string server_id = new_id();

  // Answers the stored record, or a null Json when the create was refused, with the refusal
  // reported by EXPECT_TRUE.
  Json create(const Json& in) {
    auto a = call(app, "port_forward_create",
                  {{"sessionId", "unused"}, {"serverId", server_id}, {"input", in}});
    EXPECT_TRUE(a.ok) << a.json;
    return a.ok ? Json::parse(a.json) : Json();
  }
  Json list() {
    return Json::parse(call(app, "port_forward_list", {{"serverId", server_id}}).json);
  }
  // A null Json means the id is no longer listed, which is how a delete shows.
  Json record(const std::string& id) {
    for (const auto& f : list()) {
      if (f["id"] == id) return f;
    }
    return Json();
  }
  // The default session "none" is enough for a relay; tunnel tests pass a real session id.
  Answer start(const std::string& id, const std::string& session_id = "none") {
    return call(app, "port_forward_start",
                {{"sessionId", session_id}, {"serverId", server_id}, {"forwardId", id}});
  }
  Answer stop(const std::string& id) {
    return call(app, "port_forward_stop", {{"serverId", server_id}, {"forwardId", id}});
  }
  Answer remove(const std::string& id) {
    return call(app, "port_forward_delete", {{"serverId", server_id}, {"forwardId", id}});
  }
};

// Sends `payload` while reading, then closes the sending side (the rest of
// the echo still comes back); answers what came back until the end. A send
// that fails shows as a shorter answer.
std::string echo_through(int fd, const std::string& payload) {
  // The send runs on its own thread, so the echo can come back while it goes out. With a payload
  // of several mebibytes, sending everything first could block once the returning bytes filled the
  // buffers.
  auto sender = std::async(std::launch::async, [&] {
    test::send_all(fd, payload);
    ::shutdown(fd, SHUT_WR);
  });
  // Returns once the far side closes, which follows the SHUT_WR after the echo has drained.
  std::string back = test::read_to_end(fd);
  // Joins the sender before the function returns, because the thread holds references to fd and
  // payload.
  sender.get();
  return back;
}

// Polls every 20 ms. After the deadline it checks once more, so a condition that came true during
// the last sleep still counts.
bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = kAnswerWithin) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

// Reads the "Threads:" line of /proc/self/status; stoi skips the blanks after the colon. Answers
// -1 when the line is not found.
int threads_now() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
  }
  return -1;
}

// ---- registry and commands ------------------------------------------------------

TEST(PortForwardCommands, CreatedForwardsAreListedInOrderWithTheirFields) {
  test::TestApp t;
  Forwards f{t.app};
  EXPECT_EQ(f.list(), Json::array());
  auto first = f.create(input("local-to-remote", 8080, 80, "one"));
  auto second = f.create(input("remote-to-local", 8080, 443, "two"));
  EXPECT_NE(first["id"], second["id"]);
  // The form of a version-4 UUID: the third group starts with 4 and the fourth with one of 8, 9, a
  // or b.
  EXPECT_TRUE(std::regex_match(first["id"].get<std::string>(),
                               std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                                          "[0-9a-f]{12}")));
  auto listed = f.list();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0], first);
  EXPECT_EQ(listed[1], second);
  // The record's keys in their order, and its starting values.
  auto raw = call(t.app, "port_forward_list", {{"serverId", f.server_id}}).json;
  // The id and the creation time come from the answer, so the raw text can be compared byte for
  // byte.
  std::string id = first["id"], created = first["createdAt"];
  // Compared as raw text rather than parsed, so the order of the keys is checked too. A new record
  // starts stopped, with no bytes and a null errorMessage.
  EXPECT_TRUE(raw.starts_with(
      "[{\"id\":\"" + id +
      "\",\"name\":\"one\",\"type\":\"local-to-remote\",\"localPort\":8080,\"remoteHost\":"
      "\"127.0.0.1\",\"remotePort\":80,\"status\":\"stopped\",\"autoStart\":true,"
      "\"autoReconnect\":false,\"bytesTransferred\":0,\"errorMessage\":null,\"createdAt\":\"" +
      created + "\",\"serverId\":\"" + f.server_id + "\"}"))
      << raw;
  // UTC written as +00:00, with 0, 3, 6 or 9 digits of fractions of a second.
  EXPECT_TRUE(std::regex_match(
      created, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")))
      << created;
  // Another server's list is its own.
  Forwards other{t.app};
  EXPECT_EQ(other.list(), Json::array());
}

// call_table notes whether the answer came before the dispatcher returned. That shows these five
// commands run inline rather than as tasks.
TEST(PortForwardCommands, TheFiveRegistryCommandsAnswerBeforeTheDispatcherReturns) {
  test::TestApp t;
  Forwards f{t.app};
  std::string id = f.create(input("local-to-remote", 1, 2))["id"];
  const std::pair<std::string, Json> calls[] = {
      {"port_forward_list", {{"serverId", f.server_id}}},
      {"port_forward_update",
       {{"serverId", f.server_id}, {"forwardId", id}, {"input", input("x", 3, 4)}}},
      {"port_forward_stop", {{"serverId", f.server_id}, {"forwardId", id}}},
      {"port_forward_delete", {{"serverId", f.server_id}, {"forwardId", id}}},
      {"port_forward_create",
       {{"sessionId", "s"}, {"serverId", f.server_id}, {"input", input("x", 3, 4)}}},
  };
  for (const auto& [name, args] : calls) {
    auto d = call_table(app::command_table(), t.app, name, args);
    EXPECT_TRUE(d.answer.ok) << name << " " << d.answer.json;
    EXPECT_TRUE(d.answered_before_return) << name;
  }
  // The start runs as a task: it may wait for a listener or a profile.
  auto table = app::command_table();
  auto start = std::find_if(table.begin(), table.end(), [](const commands::CommandEntry& e) {
    return e.name == "port_forward_start";
  });
  ASSERT_NE(start, table.end());
  EXPECT_EQ(start->kind, commands::CommandKind::Task);
}

// Each case changes one key of valid input. The refusal must carry the argument decoder's prefix
// and a piece of its reason.
TEST(PortForwardCommands, BadInputIsRefusedBeforeAnythingIsStored) {
  test::TestApp t;
  Forwards f{t.app};
  struct Case {
    const char* label;
    const char* key;
    Json value;  // null removes the key
    const char* reason;
  };
  const Case cases[] = {
      {"missing key", "autoReconnect", nullptr, "missing field `autoReconnect`"},
      {"port too large", "localPort", 65536, "65536"},
      {"negative port", "remotePort", -1, "-1"},
      {"port as text", "localPort", "80", "string"},
      {"flag as number", "autoStart", 1, "boolean"},
  };
  for (const auto& c : cases) {
    Json in = input("local-to-remote", 1, 2);
    // A null value marks a case that removes the key instead of setting it.
    if (c.value.is_null()) {
      in.erase(c.key);
    } else {
      in[c.key] = c.value;
    }
    auto a = call(t.app, "port_forward_create",
                  {{"sessionId", "s"}, {"serverId", f.server_id}, {"input", in}});
    ASSERT_FALSE(a.ok) << c.label;
    std::string text = Json::parse(a.json);
    EXPECT_TRUE(text.starts_with("invalid args `input` for command `port_forward_create`: "))
        << c.label << ": " << text;
    EXPECT_NE(text.find(c.reason), std::string::npos) << c.label << ": " << text;
  }
  // Port 0 would listen on a port the record never shows.
  EXPECT_EQ(call(t.app, "port_forward_create",
                 {{"sessionId", "s"}, {"serverId", f.server_id}, {"input", input("x", 0, 2)}}),
            err("Local port must be between 1 and 65535"));
  // The list is still empty after every refusal above, so nothing was stored.
  EXPECT_EQ(f.list(), Json::array());
  // Nothing else is checked.
  auto odd = f.create({{"name", ""},
                       {"type", "sideways"},
                       {"localPort", 1},
                       {"remoteHost", ""},
                       {"remotePort", 65535},
                       {"autoStart", false},
                       {"autoReconnect", false},
                       {"extra", 1}});
  // The type string and port 65535 are stored as given, even though the create had an unknown type
  // and an extra key.
  EXPECT_EQ(odd["type"], "sideways");
  EXPECT_EQ(odd["remotePort"], 65535);
}

// The target reaches the SSH library and the resolver as a C string: a NUL
// would end it early and carry the connections somewhere else.
TEST(PortForwardCommands, ATargetHostWithControlCharactersIsRefused) {
  test::TestApp t;
  Forwards f{t.app};
  Json saved = f.create(input("remote-to-local", 1, 2));
  // The first host is built with an explicit length of 23, so the NUL inside it stays part of the
  // string.
  for (const std::string& host : {std::string("127.0.0.1\0.evil.example", 23), std::string("db\n"),
                                  std::string("\x1b[2Jdb")}) {
    Json in = input("remote-to-local", 1, 2);
    in["remoteHost"] = host;
    EXPECT_EQ(call(t.app, "port_forward_create",
                   {{"sessionId", "s"}, {"serverId", f.server_id}, {"input", in}}),
              err("Remote host contains control characters"));
    EXPECT_EQ(call(t.app, "port_forward_update",
                   {{"serverId", f.server_id}, {"forwardId", saved["id"]}, {"input", in}}),
              err("Remote host contains control characters"));
  }
  // No refused create was stored, and the refused updates left the record's host as it was.
  ASSERT_EQ(f.list().size(), 1u);
  EXPECT_EQ(f.list()[0]["remoteHost"], "127.0.0.1");
}

TEST(PortForwardCommands, UpdateReplacesTheSettingsAndKeepsTheRest) {
  test::TestApp t;
  Forwards f{t.app};
  auto made = f.create(input("local-to-remote", 1, 2, "old"));
  std::string id = made["id"];
  Json changed = input("remote-to-local", 5, 6, "new");
  changed["remoteHost"] = "example.test";
  // The update answers null rather than the changed record.
  EXPECT_EQ(call(t.app, "port_forward_update",
                 {{"serverId", f.server_id}, {"forwardId", id}, {"input", changed}}),
            ok("null"));
  auto now = f.record(id);
  // These fields belong to the registry, and an update keeps them.
  for (const char* key :
       {"id", "status", "bytesTransferred", "errorMessage", "createdAt", "serverId"}) {
    EXPECT_EQ(now[key], made[key]) << key;
  }
  // These fields are the settings, and the update replaces every one of them.
  for (const char* key :
       {"name", "type", "localPort", "remoteHost", "remotePort", "autoStart", "autoReconnect"}) {
    EXPECT_EQ(now[key], changed[key]) << key;
  }
  Json zero = changed;
  zero["localPort"] = 0;
  EXPECT_EQ(call(t.app, "port_forward_update",
                 {{"serverId", f.server_id}, {"forwardId", id}, {"input", zero}}),
            err("Local port must be between 1 and 65535"));
  // The refused update changed nothing: the port is still the 5 from the last good update.
  EXPECT_EQ(f.record(id)["localPort"], 5);
  // An unknown forward under a known server, and a known forward under another server, both give
  // "not found". Forwards are looked up only within their server.
  for (const auto& [server, forward] :
       {std::pair{f.server_id, std::string("nope")}, std::pair{new_id(), id}}) {
    EXPECT_EQ(call(t.app, "port_forward_update",
                   {{"serverId", server}, {"forwardId", forward}, {"input", changed}}),
              err("Port forward not found"));
  }
}

// No profile is open, so a tunnel fails at authentication. The other cases fail before that point:
// unknown server, unknown forward, SOCKS, or an unsupported type.
TEST(PortForwardCommands, StartsThatCannotBeginAnswerTheirTexts) {
  test::TestApp t;  // no profile is open
  Forwards f{t.app};
  std::string tunnel = f.create(input("local-to-remote", 1, 2))["id"];
  std::string socks = f.create(input("dynamic", 1, 2))["id"];
  std::string odd = f.create(input("sideways", 1, 2))["id"];
  struct Case {
    std::string server;
    std::string forward;
    std::string text;
    const char* status;  // the forward's status afterwards
    Json error_message;
  };
  // Only the unsupported type leaves an error status with a message; the other failures leave the
  // forward stopped.
  const Case cases[] = {
      {new_id(), tunnel, "Server not found", "stopped", nullptr},
      {f.server_id, "nope", "Port forward not found", "", nullptr},
      {f.server_id, socks,
       "Dynamic (SOCKS) forwarding is not yet supported. Coming in a future update!", "stopped",
       nullptr},
      {f.server_id, tunnel, "Authentication error: No active profile", "stopped", nullptr},
      {f.server_id, odd, "Unsupported forward type: sideways", "error",
       "Unsupported forward type: sideways"},
  };
  for (const auto& c : cases) {
    test::ConsoleRecorder console;
    EXPECT_EQ(call(t.app, "port_forward_start",
                   {{"sessionId", "s"}, {"serverId", c.server}, {"forwardId", c.forward}}),
              err(c.text));
    // Every start prints its starting line first, whatever then goes wrong.
    EXPECT_TRUE(console.out().starts_with("🚀 [Port Forward] Starting forward: " + c.forward))
        << console.out();
    // An empty status marks the case with no such forward, so there is no record to check.
    if (*c.status) {
      auto r = f.record(c.forward);
      EXPECT_EQ(r["status"], c.status) << c.text;
      EXPECT_EQ(r["errorMessage"], c.error_message) << c.text;
    }
  }
  // Only the failures after the listener step print the failure line.
  test::ConsoleRecorder console;
  (void)f.start(odd);
  EXPECT_NE(console.out().find("❌ [Port Forward] Failed to start: Unsupported forward type: "
                               "sideways\n"),
            std::string::npos);
}

// Stop and delete on forwards that are not running: stop prints the forward's name, and a delete
// of an unknown forward on a known server succeeds.
TEST(PortForwardCommands, StopAndDeleteOfForwardsThatDoNotRun) {
  test::TestApp t;
  Forwards f{t.app};
  std::string a = f.create(input("local-to-remote", 1, 2, "first"))["id"];
  std::string b = f.create(input("local-to-remote", 1, 2, "second"))["id"];
  {
    test::ConsoleRecorder console;
    EXPECT_EQ(f.stop(a), ok("null"));
    EXPECT_EQ(console.out(), "🛑 [Port Forward] Stopping forward: " + a +
                                 "\n✅ [Port Forward] Successfully stopped: first\n");
  }
  EXPECT_EQ(f.stop("nope"), err("Port forward not found"));
  {
    test::ConsoleRecorder console;
    EXPECT_EQ(f.remove("nope"), ok("null"));  // a known server: nothing to remove is no error
    EXPECT_EQ(console.out(),
              "🗑️  [Port Forward] Deleting forward: nope\n✅ [Port Forward] "
              "Successfully deleted\n");
  }
  // An unknown server makes the delete fail, even though the forward id exists under another
  // server.
  EXPECT_EQ(call(t.app, "port_forward_delete", {{"serverId", new_id()}, {"forwardId", a}}),
            err("Port forward not found"));
  EXPECT_EQ(f.remove(a), ok("null"));
  auto left = f.list();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]["id"], b);
}

// An exception thrown while the lock is held marks the Guarded as poisoned. Every later lock then
// fails with the same text.
TEST(PortForwardCommands, AFailureInsideALockedRegistryDamagesItForGood) {
  port_forwarding::Guarded<std::vector<int>> guarded;
  // The lock from this statement is released at its end, before the try takes it again.
  ASSERT_TRUE(guarded.lock());
  try {
    auto held = guarded.lock();
    (*held)->push_back(1);
    throw std::runtime_error("failed inside");
  } catch (const std::runtime_error&) {
  }
  // Two tries show that the poisoned state lasts.
  for (int i = 0; i < 2; ++i) {
    auto again = guarded.lock();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().to_string(), "poisoned lock: another task failed inside");
  }
}

// ---- listeners ------------------------------------------------------------------

// What differs between the two kinds of forward.
struct ForwardKind {
  const char* type;
  const char* tag;  // the component of its console lines
  const char* listen_address;
  const char* from_client;  // how its closing line names the two sides
  const char* from_server;
};
const ForwardKind kTunnel{"local-to-remote", "SSH Tunnel", "127.0.0.1", "client", "server"};
const ForwardKind kRelay{"remote-to-local", "Remote→Local", "0.0.0.0", "remote", "local"};

// An application with an SSH session, forwards, and a local echo server.
struct Forwarding : test::SshApp {
  Forwards forwards{app};
  test::LocalServer echo;
  std::string session_id = connect(password_server());

  // Creates and starts a forward to `target_port`; answers its id and port.
  std::pair<std::string, int> started(const ForwardKind& kind, int target_port = 0) {
    int port = test::unused_port();
    std::string id =
        forwards.create(input(kind.type, port, target_port ? target_port : echo.port()))["id"];
    auto a = forwards.start(id, session_id);
    EXPECT_EQ(a, ok("null")) << kind.type;
    return {id, port};
  }
};

class ForwardKinds : public ::testing::TestWithParam<ForwardKind> {};

// Run once for each kind. The start prints its listening lines, then 8 MiB goes out and comes back
// through the forward with both directions open at once.
TEST_P(ForwardKinds, DataArrivesIntactBothWaysAndAHalfCloseStillGetsTheRest) {
  const ForwardKind& kind = GetParam();
  test::ConsoleRecorder console;
  Forwarding s;
  auto [id, port] = s.started(kind);
  auto out = console.out();
  // A relay prints an extra warning line because it binds every interface.
  std::string opening =
      kind.type == std::string("local-to-remote")
          ? "✅ [SSH Tunnel] Listening on 127.0.0.1:" + std::to_string(port) +
                "\n📡 [SSH Tunnel] Forwarding through SSH to 127.0.0.1:" +
                std::to_string(s.echo.port()) + "\n"
          : "✅ [Remote→Local] Listening on 0.0.0.0:" + std::to_string(port) +
                " (accessible from remote)\n📡 [Remote→Local] Forwarding to "
                "local 127.0.0.1:" +
                std::to_string(s.echo.port()) +
                "\n⚠️  [Remote→Local] Note: This binds to 0.0.0.0, making it "
                "accessible from the network\n";
  EXPECT_NE(out.find(opening), std::string::npos) << out;
  EXPECT_NE(out.find("✅ [Port Forward] Successfully started: web\n"), std::string::npos);
  EXPECT_EQ(s.forwards.record(id)["status"], "active");

  // Sent while the echo comes back, so neither side waits for the other to finish.
  auto client = test::dial(port);
  ASSERT_TRUE(client);
  const std::string payload = test::pattern(8 << 20);
  std::string back = echo_through(client.get(), payload);
  EXPECT_EQ(back.size(), payload.size());
  EXPECT_TRUE(back == payload) << "the echo differs";
  // Closing the client ends the connection, which prints the closing line. Both counts equal the
  // payload size because every byte was echoed.
  client.reset();
  std::string closed = std::string("🔌 [") + kind.tag +
                       "] Connection closed. Transferred: " + std::to_string(payload.size()) +
                       " bytes from " + kind.from_client + ", " + std::to_string(payload.size()) +
                       " bytes from " + kind.from_server + "\n";
  EXPECT_TRUE(eventually([&] { return console.out().find(closed) != std::string::npos; }))
      << console.out();
  EXPECT_NE(console.out().find(std::string("🔗 [") + kind.tag + "] New connection from 127.0.0.1:"),
            std::string::npos);
  EXPECT_EQ(s.forwards.stop(id), ok("null"));
}

// The sizes 1000 + 7919 * i are different for every connection, so each closing line can be
// matched to its connection. The multiset compares their counts.
TEST_P(ForwardKinds, AHundredConcurrentConnectionsCarryTheirExactBytes) {
  const ForwardKind& kind = GetParam();
  test::ConsoleRecorder console;
  Forwarding s;
  auto [id, port] = s.started(kind);
  constexpr int kConnections = 100;
  std::vector<std::future<bool>> clients;
  std::multiset<std::string> expected;
  for (int i = 0; i < kConnections; ++i) {
    std::size_t size = 1000 + static_cast<std::size_t>(i) * 7919;
    expected.insert(std::to_string(size) + " bytes from " + kind.from_client + ", " +
                    std::to_string(size) + " bytes from " + kind.from_server);
    clients.push_back(std::async(std::launch::async, [port = port, size, i] {
      auto c = test::dial(port);
      // Each connection uses its own pattern seed, so data mixed up between connections would fail
      // the comparison.
      std::string payload = test::pattern(size, static_cast<unsigned>(i + 2));
      return c && echo_through(c.get(), payload) == payload;
    }));
  }
  int intact = 0;
  for (auto& c : clients) intact += c.get() ? 1 : 0;
  EXPECT_EQ(intact, kConnections);
  std::string prefix = std::string("🔌 [") + kind.tag + "] Connection closed. Transferred: ";
  std::multiset<std::string> reported;
  // Waits until there are at least as many closing lines as connections, then compares them
  // exactly.
  EXPECT_TRUE(eventually([&] {
    reported.clear();
    for (const auto& line : console.lines(console::Stream::Out)) {
      if (line.starts_with(prefix)) reported.insert(line.substr(prefix.size()));
    }
    return reported.size() >= expected.size();
  }));
  EXPECT_EQ(reported, expected);
  EXPECT_EQ(s.forwards.stop(id), ok("null"));
}

// A stop closes the listener but lets connections that are already open go on. A dial after the
// stop is refused with ECONNREFUSED.
TEST_P(ForwardKinds, StopRefusesNewConnectionsWhileOpenOnesGoOn) {
  const ForwardKind& kind = GetParam();
  test::ConsoleRecorder console;
  Forwarding s;
  auto [id, port] = s.started(kind);
  auto open = test::dial(port);
  ASSERT_TRUE(open);
  ASSERT_TRUE(test::send_all(open.get(), "before"));
  EXPECT_EQ(test::read_exactly(open.get(), 6), "before");

  EXPECT_EQ(s.forwards.stop(id), ok("null"));
  EXPECT_NE(console.out().find("✅ [Port Forward] Task aborted\n✅ [Port Forward] Successfully "
                               "stopped: web\n"),
            std::string::npos)
      << console.out();
  EXPECT_EQ(s.forwards.record(id)["status"], "stopped");
  auto refused = test::dial(port);
  EXPECT_FALSE(refused);
  EXPECT_EQ(errno, ECONNREFUSED);

  // The connection opened before the stop still echoes.
  ASSERT_TRUE(test::send_all(open.get(), "after the stop"));
  EXPECT_EQ(test::read_exactly(open.get(), 14), "after the stop");

  // Started again, the port listens again; delete stops it for good.
  EXPECT_EQ(s.forwards.start(id, s.session_id), ok("null"));
  EXPECT_TRUE(test::dial(port));
  {
    test::ConsoleRecorder deleting;
    EXPECT_EQ(s.forwards.remove(id), ok("null"));
    EXPECT_NE(deleting.out().find("✅ [Port Forward] Task aborted before deletion\n"),
              std::string::npos);
  }
  // After the delete, nothing listens on the port any more.
  EXPECT_FALSE(test::dial(port));
}

// listen_on(0) holds a free port for the forward to collide with. The start fails with the bind
// error, and a relay's text adds a note about the remote server.
TEST_P(ForwardKinds, AStartOnATakenPortRecordsTheBindTextUntilALaterStartSucceeds) {
  const ForwardKind& kind = GetParam();
  Forwarding s;
  auto taken = test::listen_on(0);
  int port = test::port_of(taken.get());
  std::string id = s.forwards.create(input(kind.type, port, s.echo.port()))["id"];
  std::string text = std::string("Failed to bind to ") + kind.listen_address + ":" +
                     std::to_string(port) + ": Address already in use (os error 98)" +
                     (kind.type == std::string("remote-to-local")
                          ? ". Note: Remote-to-local forwarding requires the remote server to "
                            "accept connections on this port."
                          : "");
  {
    test::ConsoleRecorder console;
    EXPECT_EQ(s.forwards.start(id, s.session_id), err(text));
    EXPECT_NE(console.out().find("❌ [Port Forward] Failed to start: " + text + "\n"),
              std::string::npos);
  }
  auto r = s.forwards.record(id);
  EXPECT_EQ(r["status"], "error");
  EXPECT_EQ(r["errorMessage"], text);

  // The same for a second forward on a port a running forward holds.
  auto [running, running_port] = s.started(kind);
  std::string twin = s.forwards.create(input(kind.type, running_port, s.echo.port()))["id"];
  auto twin_answer = s.forwards.start(twin, s.session_id);
  ASSERT_FALSE(twin_answer.ok);
  EXPECT_NE(twin_answer.json.find("Address already in use"), std::string::npos);
  EXPECT_EQ(s.forwards.record(twin)["status"], "error");
  EXPECT_TRUE(test::dial(running_port)) << "the running forward was disturbed";

  // Once the port is released, the same forward starts, its status becomes active and its
  // errorMessage goes back to null.
  taken.reset();
  EXPECT_EQ(s.forwards.start(id, s.session_id), ok("null"));
  r = s.forwards.record(id);
  EXPECT_EQ(r["status"], "active");
  EXPECT_EQ(r["errorMessage"], nullptr);
  // A started forward cannot start again; its listener stays as it was.
  EXPECT_EQ(s.forwards.start(id, s.session_id), err("Port forward is already active"));
  // An update changes the record, not the running listener.
  EXPECT_EQ(call(s.app, "port_forward_update",
                 {{"serverId", s.forwards.server_id},
                  {"forwardId", id},
                  {"input", input(kind.type, test::unused_port(), 1, "renamed")}}),
            ok("null"));
  EXPECT_EQ(s.forwards.record(id)["status"], "active");
  auto still = test::dial(port);
  ASSERT_TRUE(still);
  ASSERT_TRUE(test::send_all(still.get(), "ping"));
  EXPECT_EQ(test::read_exactly(still.get(), 4), "ping");
  EXPECT_EQ(s.forwards.stop(id), ok("null"));
  EXPECT_EQ(s.forwards.stop(running), ok("null"));
}

// The target port has nothing listening. Each dial is accepted and then closed with no data, and
// the listener survives both.
TEST_P(ForwardKinds, AnOnwardLegThatFailsClosesOnlyThatConnection) {
  const ForwardKind& kind = GetParam();
  test::ConsoleRecorder console;
  Forwarding s;
  int closed_port = test::unused_port();  // nothing listens there
  auto [id, port] = s.started(kind, closed_port);
  for (int i = 0; i < 2; ++i) {
    auto c = test::dial(port);
    ASSERT_TRUE(c) << "the listener closed after a failed connection";
    EXPECT_EQ(test::read_to_end(c.get()), "");
  }
  // The tunnel's line is matched only as a prefix, because the SSH error's detail follows it.
  std::string line =
      kind.type == std::string("local-to-remote")
          ? "❌ [SSH Tunnel] Failed to open SSH channel: SSH error: Failed to open channel: "
          : "❌ [Remote→Local] Failed to connect to local 127.0.0.1:" + std::to_string(closed_port) +
                ": Connection refused (os error 111)";
  EXPECT_TRUE(eventually([&] { return console.out().find(line) != std::string::npos; }))
      << console.out();
  EXPECT_EQ(s.forwards.stop(id), ok("null"));
}

INSTANTIATE_TEST_SUITE_P(
    PortForward, ForwardKinds, ::testing::Values(kTunnel, kRelay), [](const auto& info) {
      // Names the two instantiations Tunnel and Relay.
      return std::string(info.param.type == std::string("local-to-remote") ? "Tunnel" : "Relay");
    });

// Starts of one forward from several threads, with a stop or a delete among
// them: whatever order they take, the record and the port agree afterwards,
// and a deleted forward leaves nothing listening.
TEST(PortForwardCommands, ConcurrentStartsStopsAndDeletesLeaveRecordAndPortInAgreement) {
  test::ConsoleRecorder console;  // keeps the many lines off the test's output
  test::TestApp t;
  Forwards f{t.app};
  test::LocalServer echo;
  // 150 rounds with a new port and forward each time. Round 0 has only starts, round 1 adds a stop
  // and round 2 adds a delete, all racing on their own threads.
  for (int round = 0; round < 150; ++round) {
    int port = test::unused_port();
    std::string id = f.create(input("remote-to-local", port, echo.port()))["id"];
    std::vector<std::future<Answer>> calls;
    for (int i = 0; i < 3; ++i) {
      calls.push_back(std::async(std::launch::async, [&] { return f.start(id); }));
    }
    if (round % 3 == 1) calls.push_back(std::async(std::launch::async, [&] { return f.stop(id); }));
    if (round % 3 == 2) {
      calls.push_back(std::async(std::launch::async, [&] { return f.remove(id); }));
    }
    // Every call has finished before the record and the port are compared.
    for (auto& c : calls) c.get();
    auto record = f.record(id);
    bool listening = static_cast<bool>(test::dial(port));
    if (record.is_null()) {
      EXPECT_FALSE(listening) << "round " << round << ": deleted, still listening";
    } else {
      // A forward that was not deleted listens exactly when its status is active.
      EXPECT_EQ(record["status"] == "active", listening) << "round " << round << ": " << record;
    }
    EXPECT_EQ(f.remove(id), ok("null"));
    EXPECT_FALSE(test::dial(port)) << "round " << round << ": listening after the delete";
    // Stops at the first failing round, so one fault gives one report instead of 150.
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(PortForwardCommands, ALoopThatEndsByItselfShowsAsAnErrorAndMayStartAgain) {
  test::ConsoleRecorder console;
  // Uses ForwardStore directly, so the opener a start runs can be swapped for a broken one.
  port_forwarding::ForwardStore store;
  std::string server = new_id();
  test::LocalServer echo;
  int port = test::unused_port();
  auto made =
      store.create(server, {"web", "remote-to-local", static_cast<std::uint16_t>(port), "127.0.0.1",
                            static_cast<std::uint16_t>(echo.port()), false, false});
  ASSERT_TRUE(made);
  // A socket that was never told to listen: its first accept fails for good.
  auto broken = [](const PortForward&) -> port_forwarding::OpenResult {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    // The handler does nothing, because the loop fails on its first accept before any connection
    // comes.
    return port_forwarding::AcceptLoop::start(std::move(fd), {"Remote→Local", console::Stream::Out},
                                              [](UniqueFd) {});
  };
  ASSERT_TRUE(store.start(server, made->id, broken));
  PortForward now;
  // The loop ends on its own thread, so the status is polled until it becomes error.
  EXPECT_TRUE(eventually([&] {
    now = store.list(server)->at(0);
    return now.status == "error";
  })) << now.status;
  EXPECT_EQ(now.error_message, "Accept error: Invalid argument (os error 22)");
  // No longer running, it may start again, and then runs for real.
  auto relay = store.open_by_type("", [] { return Result<ssh_wire::SessionConnection>(nullptr); });
  ASSERT_TRUE(store.start(server, made->id, relay));
  now = store.list(server)->at(0);
  EXPECT_EQ(now.status, "active");
  EXPECT_EQ(now.error_message, std::nullopt);
  auto c = test::dial(port);
  ASSERT_TRUE(c);
  ASSERT_TRUE(test::send_all(c.get(), "ping"));
  EXPECT_EQ(test::read_exactly(c.get(), 4), "ping");
  EXPECT_TRUE(store.stop(server, made->id));
}

// Dropping a loop's handle stops it: the port refuses connections and the
// handler is never called again.
TEST(PortForwardCommands, ADroppedAcceptLoopStopsAndClosesItsPort) {
  test::ConsoleRecorder console;
  int port = test::unused_port();
  auto listener = port_forwarding::bind_listener("127.0.0.1", static_cast<std::uint16_t>(port));
  ASSERT_TRUE(listener) << listener.error().to_string();
  auto handled = std::make_shared<std::atomic<int>>(0);
  auto loop =
      port_forwarding::AcceptLoop::start(std::move(*listener), {"SSH Tunnel", console::Stream::Out},
                                         [handled](UniqueFd) { ++*handled; });
  auto before = test::dial(port);
  ASSERT_TRUE(before);
  // The first connection must reach the handler before the handle is dropped.
  ASSERT_TRUE(eventually([&] { return handled->load() == 1; }));
  loop.reset();
  EXPECT_FALSE(test::dial(port)) << "still listening after the handle was dropped";
  EXPECT_EQ(handled->load(), 1);
}

// ---- tunnels -------------------------------------------------------------------

TEST(PortForwardTunnel, ASessionThatIsNotOpenFailsEachConnectionNotTheStart) {
  test::ConsoleRecorder console;
  test::TestApp t;
  test::open_profile(t.app);
  Forwards f{t.app};
  test::LocalServer echo;
  int port = test::unused_port();
  std::string id = f.create(input("local-to-remote", port, echo.port()))["id"];
  EXPECT_EQ(f.start(id, "no-such-session"), ok("null"));
  for (int i = 0; i < 2; ++i) {
    auto c = test::dial(port);
    ASSERT_TRUE(c);
    EXPECT_EQ(test::read_to_end(c.get()), "");
  }
  std::string line =
      "❌ [SSH Tunnel] Failed to open SSH channel: Not found: SSH session not found: "
      "no-such-session";
  EXPECT_TRUE(eventually([&] {
    auto lines = console.lines(console::Stream::Out);
    return std::count(lines.begin(), lines.end(), line) == 2;
  })) << console.out();
  EXPECT_EQ(f.stop(id), ok("null"));
}

// The terminal and the tunnel share one SSH session. The markers show the terminal still echoes
// while a tunnel's reader takes nothing.
TEST(PortForwardTunnel, ALocalReaderThatStopsReadingDoesNotStallTheTerminal) {
  test::ConsoleRecorder console;
  Forwarding s;
  test::LocalServer flood(test::LocalServer::Mode::Flood);
  auto [id, port] = s.started(kTunnel, flood.port());
  auto idle = test::dial(port);  // takes nothing of what the server floods it with
  ASSERT_TRUE(idle);
  ASSERT_TRUE(eventually([&] { return flood.accepted() == 1; }));
  // The wait gives the flood time to fill the buffers before the terminal is used.
  std::this_thread::sleep_for(500ms);  // the flood fills every buffer on the way
  for (int i = 0; i < 3; ++i) {
    std::string marker = "marker" + std::to_string(i) + "z";
    ASSERT_EQ(s.send(s.session_id, "echo " + marker + "\n"), ok("null"));
    EXPECT_TRUE(s.wait_output(s.session_id, marker)) << "the terminal stalled";
  }
  // The flood is still there to read.
  EXPECT_EQ(test::read_exactly(idle.get(), 1 << 20).size(), 1u << 20);
  EXPECT_EQ(s.forwards.stop(id), ok("null"));
}

// Reads until the end of stream or a reset; false when the wait ran out instead.
bool read_until_closed(int fd, std::string* into = nullptr) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n > 0) {
      if (into) into->append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n == 0 || errno == ECONNRESET;
  }
}

// Large transfers one way at a time, with a local side that starts reading
// late, so every buffer on the way fills and the tunnel waits and resumes.
TEST(PortForwardTunnel, LargeTransfersArriveIntactEachWayWhenTheLocalSideLags) {
  test::ConsoleRecorder console;
  Forwarding s;
  const std::string data = test::pattern(48u << 20, 7);
  // The source sends everything and then ends its sending side, so the download ends when the data
  // does.
  test::LocalServer source([&](int fd) {
    test::send_all(fd, data);
    ::shutdown(fd, SHUT_WR);
  });
  std::promise<std::string> uploaded;
  // The sink waits before reading. Its promise carries what it read to the test thread.
  test::LocalServer sink([&](int fd) {
    std::this_thread::sleep_for(300ms);  // the tunnel fills the window and waits
    uploaded.set_value(test::read_to_end(fd));
    ::shutdown(fd, SHUT_WR);
  });
  auto [down_id, down_port] = s.started(kTunnel, source.port());
  auto [up_id, up_port] = s.started(kTunnel, sink.port());

  auto down = test::dial(down_port);
  ASSERT_TRUE(down);
  // The delay before reading lets the download fill every buffer first.
  std::this_thread::sleep_for(300ms);
  std::string got;
  EXPECT_TRUE(read_until_closed(down.get(), &got));
  EXPECT_EQ(got.size(), data.size());
  EXPECT_TRUE(got == data) << "the download differs";

  auto up = test::dial(up_port);
  ASSERT_TRUE(up);
  ASSERT_TRUE(test::send_all(up.get(), data));
  ::shutdown(up.get(), SHUT_WR);
  EXPECT_TRUE(read_until_closed(up.get()));
  auto arrived = uploaded.get_future();
  ASSERT_EQ(arrived.wait_for(kAnswerWithin), std::future_status::ready);
  std::string at_server = arrived.get();
  EXPECT_EQ(at_server.size(), data.size());
  EXPECT_TRUE(at_server == data) << "the upload differs";
  EXPECT_EQ(s.forwards.stop(down_id), ok("null"));
  EXPECT_EQ(s.forwards.stop(up_id), ok("null"));
}

// One side ends its sending while the other goes on: what the other sends
// after that still arrives, and the connection closes once both have ended.
struct HalfClose {
  const char* name;
  bool client_ends_first;
};

class TunnelHalfClose : public ::testing::TestWithParam<HalfClose> {};

// The side that ends first sends 1 MiB; the other keeps sending 6 MiB after that.
TEST_P(TunnelHalfClose, TheOtherSideKeepsSendingUntilItEnds) {
  const HalfClose& c = GetParam();
  test::ConsoleRecorder console;
  Forwarding s;
  const std::string before = test::pattern(1u << 20, 3), after = test::pattern(6u << 20, 4);
  std::promise<std::string> server_got;
  // In the client-first case the server reads to the end before it sends. Otherwise it sends, ends
  // its side, and reads.
  test::LocalServer server([&](int fd) {
    if (c.client_ends_first) {
      std::string got = test::read_to_end(fd);
      test::send_all(fd, after);
      ::shutdown(fd, SHUT_WR);
      server_got.set_value(std::move(got));
    } else {
      test::send_all(fd, before);
      ::shutdown(fd, SHUT_WR);
      server_got.set_value(test::read_to_end(fd));
    }
  });
  auto [id, port] = s.started(kTunnel, server.port());
  auto client = test::dial(port);
  ASSERT_TRUE(client);
  std::string client_got;
  if (c.client_ends_first) {
    ASSERT_TRUE(test::send_all(client.get(), before));
    ::shutdown(client.get(), SHUT_WR);
    EXPECT_TRUE(read_until_closed(client.get(), &client_got));
  } else {
    EXPECT_TRUE(read_until_closed(client.get(), &client_got));
    ASSERT_TRUE(test::send_all(client.get(), after));
    ::shutdown(client.get(), SHUT_WR);
  }
  auto future = server_got.get_future();
  ASSERT_EQ(future.wait_for(kAnswerWithin), std::future_status::ready);
  std::string at_server = future.get();
  // Which payload each side should have got depends on which side ended first.
  const std::string& to_server = c.client_ends_first ? before : after;
  const std::string& to_client = c.client_ends_first ? after : before;
  EXPECT_EQ(at_server.size(), to_server.size());
  EXPECT_TRUE(at_server == to_server);
  EXPECT_EQ(client_got.size(), to_client.size());
  EXPECT_TRUE(client_got == to_client);
  // The closing line counts the bytes each side sent.
  std::string closed =
      "🔌 [SSH Tunnel] Connection closed. Transferred: " + std::to_string(to_server.size()) +
      " bytes from client, " + std::to_string(to_client.size()) + " bytes from server\n";
  EXPECT_TRUE(eventually([&] { return console.out().find(closed) != std::string::npos; }))
      << console.out();
  EXPECT_EQ(s.forwards.stop(id), ok("null"));
}

INSTANTIATE_TEST_SUITE_P(PortForwardTunnel, TunnelHalfClose,
                         ::testing::Values(HalfClose{"ClientEndsFirst", true},
                                           HalfClose{"ServerEndsFirst", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Either end going away in the middle of a transfer ends that connection
// alone: the other end hears of it, and the tunnel carries the next one.
TEST(PortForwardTunnel, AnEndThatClosesMidTransferEndsOnlyItsConnection) {
  test::ConsoleRecorder console;
  Forwarding s;
  test::LocalServer flood(test::LocalServer::Mode::Flood);
  // Reads a little of an upload, then closes with the rest unread (a reset).
  test::LocalServer quitter([](int fd) {
    test::read_exactly(fd, 64u << 10);
    linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    // The socket closes now; the descriptor the server closes later is /dev/null.
    UniqueFd null(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ::dup2(null.get(), fd);
  });
  auto [flood_id, flood_port] = s.started(kTunnel, flood.port());
  auto [quit_id, quit_port] = s.started(kTunnel, quitter.port());
  auto [echo_id, echo_port] = s.started(kTunnel);

  // The local peer reads a part of a flood and closes with the rest unread.
  {
    auto c = test::dial(flood_port);
    ASSERT_TRUE(c);
    EXPECT_EQ(test::read_exactly(c.get(), 1u << 20).size(), 1u << 20);
    // A zero linger makes the client's close at the end of this block a reset.
    linger abort{1, 0};
    ::setsockopt(c.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  }
  // finished() shows the flood server's side of the connection ended too.
  EXPECT_TRUE(eventually([&] { return flood.finished() == 1; }))
      << "the server side's connection stayed open";

  // The server side closes during an upload: the client's connection ends.
  {
    auto c = test::dial(quit_port);
    ASSERT_TRUE(c);
    // The upload runs on its own thread, since it blocks once the server side stops reading.
    auto sender = std::async(std::launch::async, [fd = c.get()] {
      return test::send_all(fd, test::pattern(64u << 20, 5));
    });
    EXPECT_TRUE(read_until_closed(c.get())) << "the client never heard the server side end";
    ::shutdown(c.get(), SHUT_RDWR);
    EXPECT_FALSE(sender.get()) << "the whole upload was taken by a server side that closed";
  }

  // The session and the tunnels carry new connections.
  for (int port : {flood_port, echo_port}) {
    auto c = test::dial(port);
    ASSERT_TRUE(c);
    if (port == echo_port) {
      EXPECT_EQ(echo_through(c.get(), "still carried"), "still carried");
    } else {
      EXPECT_EQ(test::read_exactly(c.get(), 1u << 20).size(), 1u << 20);
    }
  }
  for (const auto& id : {flood_id, quit_id, echo_id}) EXPECT_EQ(s.forwards.stop(id), ok("null"));
}

// The SSH window holds the server side back while the local reader takes
// nothing: the process keeps a bounded amount, and sending resumes once
// the reader reads.
TEST(PortForwardTunnel, AStalledLocalReaderHoldsTheServerSideBack) {
  test::ConsoleRecorder console;
  Forwarding s;
  test::LocalServer flood(test::LocalServer::Mode::Flood);
  auto [id, port] = s.started(kTunnel, flood.port());
  auto idle = test::dial(port);
  ASSERT_TRUE(idle);
  // Settled: the flood has sent nothing more for half a second.
  std::uint64_t settled = 0;
  // Settled means the count did not change over half a second and something was sent.
  EXPECT_TRUE(eventually([&] {
    std::uint64_t before = flood.sent();
    std::this_thread::sleep_for(500ms);
    settled = flood.sent();
    return settled == before && settled > 0;
  })) << "the flood never stopped: "
      << flood.sent();
  // Every socket buffer on the way, the window and the tunnel's own bound.
  EXPECT_LT(settled, 160u << 20);
  // Reading 32 MiB frees room, and the flood must then send more.
  EXPECT_EQ(test::read_exactly(idle.get(), 32u << 20).size(), 32u << 20);
  EXPECT_TRUE(eventually([&] { return flood.sent() > settled; })) << "sending did not resume";
  EXPECT_EQ(s.forwards.stop(id), ok("null"));
}

// A connection is carried by its session's I/O thread alone: open ones,
// idle or not, add no thread each.
TEST(PortForwardTunnel, IdleConnectionsTakeNoThreadEach) {
  test::ConsoleRecorder console;
  Forwarding s;
  // Completes connections in its queue and never reads them: they stay idle.
  auto target = test::listen_on(0, "127.0.0.1", 512);
  auto [id, port] = s.started(kTunnel, test::port_of(target.get()));
  int before = threads_now();
  constexpr long kIdle = 100;
  std::vector<UniqueFd> clients;
  for (long i = 0; i < kIdle; ++i) {
    clients.push_back(test::dial(port));
    ASSERT_TRUE(clients.back());
  }
  // Waits until each connection's channel has opened, so all 100 are really being carried.
  EXPECT_TRUE(eventually([&] {
    auto lines = console.lines(console::Stream::Out);
    return std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
             return l.starts_with("✅ [SSH Tunnel] SSH channel opened to ");
           }) == kIdle;
  }));
  EXPECT_LT(threads_now() - before, 10);
  clients.clear();
  EXPECT_EQ(s.forwards.stop(id), ok("null"));
}

// The proxy stands between the app and sshd, and after the start it stops passing traffic. A
// channel opening on that session then gets no answer.
TEST(PortForwardTunnel, ADeadPeerDoesNotHoldUpOtherSessionsCommands) {
  test::ConsoleRecorder console;
  test::SshApp s;
  test::StallProxy proxy(s.sshd.port());
  std::string stalled_session =
      s.connect(s.add_server({{"password", SshServer::kPassword}, {"port", proxy.port()}}));
  std::string live_server = s.password_server();
  std::string live_session = s.connect(live_server);
  test::LocalServer echo;
  Forwards f{s.app};
  int port = test::unused_port();
  std::string id = f.create(input("local-to-remote", port, echo.port()))["id"];
  ASSERT_EQ(f.start(id, stalled_session), ok("null"));
  // The start happens before the stall, so the forward listens while its session is already dead.
  proxy.stall();

  // A connection whose channel opening the stalled server never answers.
  auto waiting = test::dial(port);
  ASSERT_TRUE(waiting);
  ASSERT_TRUE(eventually([&] {
    return console.out().find("🔗 [SSH Tunnel] New connection from") != std::string::npos;
  }));
  std::this_thread::sleep_for(200ms);
  std::string failure =
      "❌ [SSH Tunnel] Failed to open SSH channel: SSH error: Failed to open "
      "channel: the server did not confirm the channel within 10 s";
  // Meanwhile the session map takes a new session (its write lock) and the
  // live session answers: all before the opening's own time limit ends it.
  std::string another = s.connect(live_server);
  EXPECT_FALSE(another.empty());
  EXPECT_EQ(s.send(live_session, "echo alive\n"), ok("null"));
  EXPECT_TRUE(s.wait_output(live_session, "alive"));
  EXPECT_EQ(call(s.app, "ssh_disconnect", {{"sessionId", another}}), ok("null"));
  // The failure line must not appear yet, so the commands above did not wait for the stalled
  // opening.
  EXPECT_EQ(console.out().find(failure), std::string::npos)
      << "the other commands waited for the stalled opening";
  // The opening ends by its limit, and the connection with it.
  EXPECT_EQ(test::read_to_end(waiting.get()), "");
  EXPECT_TRUE(eventually([&] { return console.out().find(failure) != std::string::npos; }))
      << console.out();
  EXPECT_EQ(f.stop(id), ok("null"));
  EXPECT_EQ(call(s.app, "ssh_disconnect", {{"sessionId", stalled_session}}), ok("null"));
}

// A logout leaves the forward active and carrying data through its session.
TEST(PortForwardTunnel, ForwardsOutliveALogoutAndKeepTheirSessions) {
  test::ConsoleRecorder console;
  Forwarding s;
  auto [id, port] = s.started(kTunnel);
  ASSERT_EQ(call(s.app, "logout"), ok("null"));
  EXPECT_EQ(s.forwards.record(id)["status"], "active");
  auto c = test::dial(port);
  ASSERT_TRUE(c);
  ASSERT_TRUE(test::send_all(c.get(), "still here"));
  EXPECT_EQ(test::read_exactly(c.get(), 10), "still here");
  EXPECT_EQ(s.forwards.stop(id), ok("null"));
}

// ---- relays --------------------------------------------------------------------

TEST(PortForwardRelay, TheRelayListensOnEveryInterface) {
  test::ConsoleRecorder console;
  test::TestApp t;  // a relay needs no profile and no session
  Forwards f{t.app};
  test::LocalServer echo;
  int port = test::unused_port();
  std::string id = f.create(input("remote-to-local", port, echo.port()))["id"];
  ASSERT_EQ(f.start(id), ok("null"));
  // 127.0.0.2 reaches only a listener on every interface, not one on 127.0.0.1.
  auto c = test::dial(port, "127.0.0.2");
  ASSERT_TRUE(c) << "not reachable on another local address";
  ASSERT_TRUE(test::send_all(c.get(), "hello"));
  EXPECT_EQ(test::read_exactly(c.get(), 5), "hello");
  EXPECT_EQ(f.stop(id), ok("null"));
}

// A relay started to `target_port` in an app of its own, its lines recorded;
// stopped when it goes.
struct Relaying {
  test::ConsoleRecorder console;
  test::TestApp t;
  Forwards forwards{t.app};
  int port = test::unused_port();
  std::string id;

  // host replaces the default target, for the lookup test.
  explicit Relaying(int target_port, const std::string& host = "127.0.0.1") {
    Json in = input("remote-to-local", port, target_port);
    in["remoteHost"] = host;
    id = forwards.create(in)["id"];
    EXPECT_EQ(forwards.start(id), ok("null"));
  }
  ~Relaying() { EXPECT_EQ(forwards.stop(id), ok("null")); }

  bool printed(const std::string& text) const {
    return console.out().find(text) != std::string::npos;
  }
};

// The same thread check as for tunnels, with 200 connections carried by the relay.
TEST(PortForwardRelay, IdleConnectionsTakeNoThreadEach) {
  // Completes connections in its queue and never reads them: they stay idle.
  auto target = test::listen_on(0, "127.0.0.1", 512);
  Relaying r(test::port_of(target.get()));
  int before = threads_now();
  constexpr long kIdle = 200;
  std::vector<UniqueFd> clients;
  for (long i = 0; i < kIdle; ++i) {
    clients.push_back(test::dial(r.port));
    ASSERT_TRUE(clients.back());
  }
  EXPECT_TRUE(eventually([&] {
    auto lines = r.console.lines(console::Stream::Out);
    return std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
             return l.starts_with("✅ [Remote→Local] Connected to local ");
           }) == kIdle;
  }));
  EXPECT_LT(threads_now() - before, 10);
}

// The names of this process's threads now.
std::multiset<std::string> thread_names() {
  std::multiset<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::ifstream(task.path() / "comm") >> name;
    names.insert(name);
  }
  return names;
}

// A hub that goes ends its two threads and closes what it still carried.
TEST(PortForwardRelay, AHubThatGoesEndsItsThreadsAndItsConnections) {
  test::SilentPort silent;
  auto before = thread_names();
  auto started = port_forwarding::RelayHub::start();
  ASSERT_TRUE(started) << started.error().to_string();
  std::shared_ptr<port_forwarding::RelayHub> hub = std::move(*started);
  // Each thread names itself once it runs.
  std::multiset<std::string> names;
  EXPECT_TRUE(eventually([&] {
    names = thread_names();
    return names.count("orvane-relays") == before.count("orvane-relays") + 1 &&
           names.count("orvane-lookups") == before.count("orvane-lookups") + 1;
  }));
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  UniqueFd mine(pair[0]);
  // The far end of a socket pair goes in as a connection whose onward connect is to a port that
  // never answers.
  hub->add(UniqueFd(pair[1]),
           std::make_shared<const port_forwarding::RelayTarget>(port_forwarding::RelayTarget{
               "127.0.0.1", static_cast<std::uint16_t>(silent.port())}));
  std::this_thread::sleep_for(100ms);  // its onward connect is under way
  // Dropping the last reference ends the hub. Both thread counts go back down, and the connection
  // is closed at once.
  hub.reset();
  names = thread_names();
  EXPECT_EQ(names.count("orvane-relays"), before.count("orvane-relays"));
  EXPECT_EQ(names.count("orvane-lookups"), before.count("orvane-lookups"));
  // Closed by the time the hub is gone, not at the connect's limit.
  pollfd closed{mine.get(), POLLIN, 0};
  // A poll with a zero timeout shows the socket is already readable, which here is the end of
  // stream.
  ASSERT_EQ(::poll(&closed, 1, 0), 1) << "the connection is still open";
  EXPECT_EQ(test::read_to_end(mine.get()), "");
}

// The relays' onward connect limit, shortened while it lives.
struct ShortConnectLimit {
  explicit ShortConnectLimit(std::chrono::milliseconds limit) {
    port_forwarding::RelayHub::set_connect_limit(limit);
  }
  ~ShortConnectLimit() { port_forwarding::RelayHub::set_connect_limit(old); }
  std::chrono::milliseconds old = port_forwarding::RelayHub::connect_limit();
};

TEST(PortForwardRelay, AnOnwardConnectToASilentAddressEndsAtItsLimit) {
  // The default limit is 10 s, and it is cut to 1 s so the test ends sooner.
  EXPECT_EQ(port_forwarding::RelayHub::connect_limit(), 10s);
  ShortConnectLimit quick(1s);
  test::SilentPort silent;
  Relaying r(silent.port());
  auto waiting = test::dial(r.port);
  ASSERT_TRUE(waiting);
  EXPECT_TRUE(eventually([&] {
    // The connect to the silent port ends at the limit with a timeout, and the waiting client gets
    // an empty read.
    return r.printed("❌ [Remote→Local] Failed to connect to local 127.0.0.1:" +
                     std::to_string(silent.port()) + ": Connection timed out (os error 110)");
  })) << r.console.out();
  EXPECT_EQ(test::read_to_end(waiting.get()), "");
}

// "localhost" is looked up, and each address it gives is tried until one connects.
TEST(PortForwardRelay, ANamedTargetIsLookedUpAndEachAddressTried) {
  test::LocalServer echo;  // on 127.0.0.1 only: "localhost" may name ::1 first
  Relaying r(echo.port(), "localhost");
  auto c = test::dial(r.port);
  ASSERT_TRUE(c);
  EXPECT_EQ(echo_through(c.get(), "named"), "named");
}

// FullDescriptorTable uses up the descriptors and gives one back. The dial takes that one, so the
// relay's accept fails with EMFILE.
TEST(PortForwardRelay, AFullDescriptorTableMakesTheAcceptLoopWaitNotEnd) {
  test::LocalServer echo;
  Relaying r(echo.port());
  UniqueFd waiting;
  {
    test::FullDescriptorTable full;
    full.give_back_one();
    waiting = test::dial(r.port);  // the kernel completes it; the relay cannot take it
    ASSERT_TRUE(waiting);
    // The loop reports the accept error and waits instead of ending.
    EXPECT_TRUE(eventually([&] {
      return r.printed("❌ [Remote→Local] Accept error: Too many open files");
    })) << r.console.out();
  }
  // With descriptors free again the waiting connection is carried, and new ones too.
  ASSERT_TRUE(test::send_all(waiting.get(), "ping"));
  EXPECT_EQ(test::read_exactly(waiting.get(), 4), "ping");
  auto later = test::dial(r.port);
  ASSERT_TRUE(later);
  ASSERT_TRUE(test::send_all(later.get(), "pong"));
  EXPECT_EQ(test::read_exactly(later.get(), 4), "pong");
  // The status stays active through the accept errors.
  EXPECT_EQ(r.forwards.record(r.id)["status"], "active");
}

}  // namespace
}  // namespace orvane
