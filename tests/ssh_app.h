// An application with an unlocked profile and helpers to reach the test
// sshd: saved servers, sessions, and the output events of a session.
#pragma once

#include <functional>

#include "ssh_client/ssh_manager.h"
#include "ssh_fixture.h"
#include "state/profile_member.h"
#include "support.h"

namespace orvane::test {

using namespace std::chrono_literals;

struct SshApp : TestApp {
  SshServer& sshd;
  TempDir home;
  ScopedHome home_set{home.path()};  // no user known_hosts of the machine's

  explicit SshApp(SshServer& server = SshServer::shared()) : sshd(server) { open_profile(app); }

  std::string add_server(Json auth) {
    Json server = {{"name", "local"},        {"host", "127.0.0.1"},
                   {"port", sshd.port()},    {"username", SshServer::kUser},
                   {"authType", "password"}, {"protocol", "ssh"}};
    server.update(auth);
    auto a = call(app, "create_server", {{"server", server}});
    EXPECT_TRUE(a.ok) << a.json;
    return Json::parse(a.json)["id"];
  }
  std::string password_server() { return add_server({{"password", SshServer::kPassword}}); }
  // The limit of each wait on the server, for sessions connected from now on.
  void set_time_limit(std::chrono::seconds limit) {
    (*profile_member<ssh_client::SSHManager>(state()))->set_time_limit(limit);
  }

  std::string connect(const std::string& server_id) {
    auto a = call(app, "ssh_connect", {{"serverId", server_id}});
    EXPECT_TRUE(a.ok) << a.json;
    return a.ok ? Json::parse(a.json).get<std::string>() : "";
  }

  // Everything the session's output events carried so far, as bytes.
  std::string output(const std::string& id) {
    std::string bytes;
    for (const auto& e : shell->events()) {
      if (e.name != "ssh-output-" + id) continue;
      for (const auto& b : Json::parse(e.payload_json)) bytes += static_cast<char>(b.get<int>());
    }
    return bytes;
  }
  int statuses(const std::string& id) {
    int n = 0;
    for (const auto& e : shell->events()) {
      if (e.name == "ssh-status-" + id) {
        EXPECT_EQ(e.payload_json, "\"disconnected\"");
        ++n;
      }
    }
    return n;
  }
  // The payloads of the events named `name`, in order.
  std::vector<Json> events(const std::string& name) {
    std::vector<Json> out;
    for (const auto& e : shell->events()) {
      if (e.name == name) out.push_back(Json::parse(e.payload_json));
    }
    return out;
  }
  bool wait_for(const std::function<bool()>& done,
                std::chrono::seconds limit = test::kRaceChecked ? 60s : 15s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return done();
  }
  bool wait_output(const std::string& id, const std::string& text) {
    return wait_for([&] { return output(id).find(text) != std::string::npos; });
  }
  Answer send(const std::string& id, const std::string& text) {
    Json data = Json::array();
    for (unsigned char c : text) data.push_back(c);
    return call(app, "ssh_send_input", {{"sessionId", id}, {"data", data}});
  }
};

}  // namespace orvane::test
