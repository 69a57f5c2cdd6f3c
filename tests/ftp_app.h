// An application with an unlocked profile and saved FTP servers: the test
// pyftpdlib server or any port on 127.0.0.1.
#pragma once

#include "ftp_client/ftp_registry.h"
#include "ftp_fixture.h"
#include "support.h"

namespace orvane::test {

struct FtpApp : TestApp {
  FtpServer& ftpd = FtpServer::shared();

  FtpApp() { open_profile(app); }

  // A saved server on `port` (the real server by default), `changes` over its fields.
  std::string add_server(Json changes = Json::object(), int port = 0) {
    Json server = {{"name", "ftp"},
                   {"host", "127.0.0.1"},
                   {"port", port ? port : ftpd.port()},
                   {"username", FtpServer::kUser},
                   {"authType", "password"},
                   {"protocol", "ftp"},
                   {"password", FtpServer::kPassword}};
    server.update(changes);
    auto a = call(app, "create_server", {{"server", server}});
    EXPECT_TRUE(a.ok) << a.json;
    return Json::parse(a.json)["id"];
  }

  Answer connect(const std::string& session_id, const std::string& server_id) {
    return call(app, "ftp_connect", {{"sessionId", session_id}, {"serverId", server_id}});
  }
  // A new session on the real server.
  std::string session(Json changes = Json::object()) {
    static int next = 0;
    std::string id = "ftp-" + std::to_string(++next);
    EXPECT_EQ(connect(id, add_server(std::move(changes))), ok("null"));
    return id;
  }
};

// Shortens every FTP wait for one test.
struct ShortTimeLimit {
  ftp_client::Millis old = ftp_client::session_registry().time_limit();
  explicit ShortTimeLimit(ftp_client::Millis limit) {
    ftp_client::session_registry().set_time_limit(limit);
  }
  ~ShortTimeLimit() { ftp_client::session_registry().set_time_limit(old); }
};

inline Json byte_list(const std::string& bytes) {
  Json list = Json::array();
  for (unsigned char c : bytes) list.push_back(c);
  return list;
}

}  // namespace orvane::test
