// The FTP client against a scripted server: the exact lines sent, and what
// it refuses to do whatever a record or a server says.
#include <gtest/gtest.h>
#include <poll.h>

#include <future>

#include "ftp_app.h"
#include "ftp_client/ftp_registry.h"
#include "ftp_fake_server.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using test::call;
using test::err;
using test::FakeFtpServer;
using test::FtpApp;
using test::ok;
using test::ShortTimeLimit;
using Lines = std::vector<std::string>;

// Every transcript checked through fake.received() starts with these three commands in this order,
// so expected lists are built on top of them.
const Lines kLogin = {"USER " + std::string(test::FtpServer::kUser),
                      "PASS " + std::string(test::FtpServer::kPassword), "TYPE I"};

// Takes rest by value and appends it to a copy of kLogin; for example {"QUIT"} gives USER, PASS,
// TYPE I, QUIT.
Lines with_login(Lines rest) {
  Lines all = kLogin;
  all.insert(all.end(), rest.begin(), rest.end());
  return all;
}

// A zero timeout makes poll return at once, and POLLIN on a listening socket means a connection is
// waiting to be accepted, so false shows that no client ever connected to it.
bool has_pending_connection(int listener) {
  pollfd p{listener, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

// The script's answers must come in the same order as the client's commands, one answer per
// command, or the client would read a reply meant for another command.
TEST(FtpWire, SendsExactlyTheListedCommands) {
  FtpApp t;
  FakeFtpServer fake([](FakeFtpServer::Control& c) {
    c.greet_and_log_in();
    c.answer("257 \"/new\" created");
    c.answer("250 CWD ok");
    {
      // Leaving this block drops data, which ends the listing's data connection before the 226
      // reply is sent.
      auto data = c.passive();
      c.read_line();  // LIST
      c.reply("150 here it comes");
      test::send_text(data.get(), "total 1\r\n-rw-r--r-- 1 u g 3 Jan 5 10:00 f\r\n");
    }
    c.reply("226 done");
    c.answer("350 ready for RNTO");
    c.answer("250 renamed");
    c.answer("221 bye");
  });
  auto id = "fake-exact";
  ASSERT_EQ(t.connect(id, t.add_server(Json::object(), fake.port())), ok("null"));
  EXPECT_EQ(call(t.app, "ftp_create_directory", {{"sessionId", id}, {"path", "/new"}}), ok("null"));
  // The entry's path joins the listed directory and the name ("/new" + "/f"), and modified keeps
  // the three date columns as text.
  EXPECT_EQ(call(t.app, "ftp_list_directory", {{"sessionId", id}, {"path", "/new"}}),
            ok(R"([{"name":"f","path":"/new/f","size":3,"is_directory":false,)"
               R"("modified":"Jan 5 10:00","permissions":"-rw-r--r--"}])"));
  // "g h" checks that a name with a space goes into RNTO unquoted, as the transcript below shows.
  EXPECT_EQ(call(t.app, "ftp_rename", {{"sessionId", id}, {"from", "f"}, {"to", "g h"}}),
            ok("null"));
  EXPECT_EQ(call(t.app, "ftp_disconnect", {{"sessionId", id}}), ok("null"));
  fake.join();
  EXPECT_EQ(fake.received(),
            with_login({"MKD /new", "CWD /new", "PASV", "LIST", "RNFR f", "RNTO g h", "QUIT"}));
}

// Listings as servers that omit columns or use another layout send them.
TEST(FtpWire, ListingsWithoutTheGroupOrInAnotherLayout) {
  FtpApp t;
  // Each listing answers CWD and then serves the text over a passive data connection; the fake's
  // replies stay in step only if the client sends exactly these commands.
  auto list_once = [](FakeFtpServer::Control& c, const std::string& text) {
    c.answer("250 CWD ok");
    {
      auto data = c.passive();
      c.read_line();  // LIST
      c.reply("150 here it comes");
      test::send_text(data.get(), text);
    }
    c.reply("226 done");
  };
  FakeFtpServer fake([&](FakeFtpServer::Control& c) {
    c.greet_and_log_in();
    // There is no group column here, so 7 must be read as the size; the double space inside the
    // name is kept.
    list_once(c, "total 1\r\n-rw-r--r-- 1 owner 7 Dec 15 03:32 two  spaces.txt\r\n");
    // This layout is not parsed, so the second call gets the "format not recognised" error rather
    // than an empty list.
    list_once(c, "12-15-24  03:32AM       <DIR>          docs\r\n");
    // A listing with only its "total" line gives an empty array, not an error.
    list_once(c, "total 0\r\n");
    c.answer("221 bye");
  });
  auto id = "fake-layouts";
  ASSERT_EQ(t.connect(id, t.add_server(Json::object(), fake.port())), ok("null"));
  auto list = [&] { return call(t.app, "ftp_list_directory", {{"sessionId", id}, {"path", "/"}}); };
  EXPECT_EQ(list(),
            ok(R"([{"name":"two  spaces.txt","path":"/two  spaces.txt","size":7,)"
               R"("is_directory":false,"modified":"Dec 15 03:32","permissions":"-rw-r--r--"}])"));
  EXPECT_EQ(list(), err("FTP error: Failed to list directory: listing format not recognised"));
  EXPECT_EQ(list(), ok("[]"));
  EXPECT_EQ(call(t.app, "ftp_disconnect", {{"sessionId", id}}), ok("null"));
  fake.join();
}

TEST(FtpWire, RenameStopsWhenRnfrIsRefused) {
  FtpApp t;
  FakeFtpServer fake([](FakeFtpServer::Control& c) {
    c.greet_and_log_in();
    c.answer("550 no such file");
    // Keeps the control connection open until the client closes it, so no later command is
    // answered.
    c.wait_closed();
  });
  auto id = "fake-rnfr";
  ASSERT_EQ(t.connect(id, t.add_server(Json::object(), fake.port())), ok("null"));
  EXPECT_EQ(call(t.app, "ftp_rename", {{"sessionId", id}, {"from", "a"}, {"to", "b"}}),
            err("FTP error: Failed to rename: 550 no such file"));
  // Removing the session closes it without QUIT, so the transcript ends at RNFR; that proves no
  // RNTO followed the 550.
  ftp_client::session_registry().remove(id);  // closes without QUIT
  fake.join();
  EXPECT_EQ(fake.received(), with_login({"RNFR a"}));
}

TEST(FtpWire, LineBreaksAreRefusedBeforeAnythingIsSent) {
  FtpApp t;
  FakeFtpServer fake([](FakeFtpServer::Control& c) {
    c.greet_and_log_in();
    c.answer("221 bye");
  });
  auto id = "fake-crlf";
  ASSERT_EQ(t.connect(id, t.add_server(Json::object(), fake.port())), ok("null"));
  // The explicit length 3 keeps the NUL; built from the literal alone, the string would stop at
  // "a".
  const std::string bad[] = {"a\r\nDELE b", "a\nb", std::string("a\0b", 3)};
  for (const auto& path : bad) {
    const std::pair<const char*, Json> calls[] = {
        {"ftp_create_directory", {{"path", path}}},
        {"ftp_delete_file", {{"path", path}}},
        {"ftp_delete_directory", {{"path", path}}},
        {"ftp_list_directory", {{"path", path}}},
        {"ftp_download_file", {{"remotePath", path}}},
        {"ftp_upload_file", {{"remotePath", path}, {"content", {1}}}},
        {"ftp_rename", {{"from", "ok"}, {"to", path}}},
        {"ftp_rename", {{"from", path}, {"to", "ok"}}},
    };
    // args is a copy, because calls is const and each call needs its own sessionId added.
    for (auto [name, args] : calls) {
      args["sessionId"] = id;
      auto a = call(t.app, name, args);
      EXPECT_FALSE(a.ok) << name;
      EXPECT_NE(a.json.find("text holds CR, LF or NUL"), std::string::npos) << a.json;
    }
  }
  EXPECT_EQ(call(t.app, "ftp_disconnect", {{"sessionId", id}}), ok("null"));
  fake.join();
  // Three paths times eight calls gives 24 refusals, and the server saw only QUIT after login, so
  // none of them sent a byte.
  EXPECT_EQ(fake.received(), with_login({"QUIT"}));

  // A user name or password with a line break never reaches a server.
  int port = 0;
  // port starts at 0 and is passed by reference; its value afterwards is used to build the server
  // profiles below.
  auto listener = test::listen_on("127.0.0.1", port);
  EXPECT_EQ(t.connect("never", t.add_server({{"password", "p\nw"}}, port)),
            err("FTP error: Login failed: text holds CR, LF or NUL"));
  // Such a user name is no longer saved; one stored by an older version is
  // refused before connecting.
  std::string stored = t.add_server(Json::object(), port);
  // Writing straight into the store skips the checks add_server makes, which is how a stored bad
  // user name is set up.
  ASSERT_TRUE(
      test::profile_db(t.app).execute("UPDATE servers SET username = ? WHERE id = ?",
                                      {db::Value(std::string("u\r\nDELE x")), db::Value(stored)}));
  EXPECT_EQ(t.connect("never", stored),
            err("Validation error: Username contains control characters"));
  // Neither failed login attempt opened a connection to the listener.
  EXPECT_FALSE(has_pending_connection(listener.get()));
}

TEST(FtpWire, FtpsIsRefusedWithoutConnecting) {
  FtpApp t;
  int port = 0;
  auto listener = test::listen_on("127.0.0.1", port);
  // The store admits "ftps" in lower case only (its check constraint); the
  // command compares in any case all the same.
  EXPECT_EQ(t.connect("s", t.add_server({{"protocol", "ftps"}}, port)),
            err("FTP error: FTPS is not yet supported in this version. Please use FTP or "
                "SSH/SFTP instead."));
  // The refusal happens before any connection, which the idle listener confirms.
  EXPECT_FALSE(has_pending_connection(listener.get()));
}

// A server that stops answering fails its own command after the time limit,
// and other sessions go on meanwhile.
TEST(FtpWire, StalledReplyTimesOutWhileOthersWork) {
  FtpApp t;
  // Shortens the wait for a reply to 1500 ms while limit is in scope.
  ShortTimeLimit limit(1500ms);
  std::promise<void> release;
  auto released = release.get_future();
  FakeFtpServer fake([&](FakeFtpServer::Control& c) {
    c.greet_and_log_in();
    // The MKD is read but never answered; the script then holds the connection for up to 10 s or
    // until released.
    c.read_line();  // MKD, never answered
    released.wait_for(10s);
  });
  ASSERT_EQ(t.connect("stalled", t.add_server(Json::object(), fake.port())), ok("null"));
  auto other = t.session();

  auto stalled = std::async(std::launch::async, [&] {
    return call(t.app, "ftp_create_directory", {{"sessionId", "stalled"}, {"path", "/x"}});
  });
  // Gives the stalled call time to send MKD and start waiting before the other session is used.
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(call(t.app, "ftp_list_directory", {{"sessionId", other}, {"path", "/"}}).ok);
  // wait_for(0s) only polls: the other session's listing finished while this call was still
  // waiting, so one stalled session does not hold up others.
  EXPECT_EQ(stalled.wait_for(0s), std::future_status::timeout);  // still waiting for its reply
  EXPECT_EQ(stalled.get(),
            err("FTP error: Failed to create directory: timed out waiting for the server"));
  // The connection out of step is closed; later commands fail at once.
  EXPECT_EQ(call(t.app, "ftp_delete_file", {{"sessionId", "stalled"}, {"path", "/x"}}),
            err("FTP error: Failed to delete: connection lost"));
  // Lets the fake's thread end now instead of after its 10 s wait.
  release.set_value();
}

TEST(FtpWire, ControlConnectionEndIsConnectionLost) {
  FtpApp t;
  FakeFtpServer fake([](FakeFtpServer::Control& c) {
    c.greet_and_log_in();
    c.read_line();
    // Closing the control connection after reading the command is reported as a lost connection,
    // not a timeout.
    c.hang_up();
  });
  ASSERT_EQ(t.connect("ended", t.add_server(Json::object(), fake.port())), ok("null"));
  EXPECT_EQ(call(t.app, "ftp_delete_file", {{"sessionId", "ended"}, {"path", "/x"}}),
            err("FTP error: Failed to delete: connection lost"));
}

// In active mode only the control connection's peer may deliver the data.
TEST(FtpWire, ActiveModeHangsUpOnAForeignDataPeer) {
  FtpApp t;
  bool foreign_hung_up = false;
  FakeFtpServer fake([&](FakeFtpServer::Control& c) {
    c.greet_and_log_in();
    // The six numbers hold the address and the port; the port is p1*256+p2, e.g. 195,80 gives
    // 50000.
    std::string port_line = c.read_line();  // PORT h1,h2,h3,h4,p1,p2
    int n[6] = {};
    std::sscanf(port_line.c_str(), "PORT %d,%d,%d,%d,%d,%d", &n[0], &n[1], &n[2], &n[3], &n[4],
                &n[5]);
    c.reply("200 PORT ok");
    c.read_line();  // RETR
    c.reply("150 opening");
    const int port = n[4] * 256 + n[5];
    {
      // A connection from another loopback address to the client's data port; a readable socket
      // whose recv gives 0 or less within 5 s means the client closed it without taking the data.
      auto foreign = test::connect_from("127.0.0.2", port);
      test::send_text(foreign.get(), "forged");
      pollfd p{foreign.get(), POLLIN, 0};
      char byte;
      foreign_hung_up = ::poll(&p, 1, 5000) > 0 && ::recv(foreign.get(), &byte, 1, 0) <= 0;
    }
    {
      // Only this connection's bytes are returned: 114,101,97,108 are "real".
      auto real = test::connect_from("127.0.0.1", port);
      test::send_text(real.get(), "real");
    }
    c.reply("226 done");
    c.wait_closed();
  });
  auto id = "fake-active";
  ASSERT_EQ(t.connect(id, t.add_server({{"usePassiveMode", false}}, fake.port())), ok("null"));
  EXPECT_EQ(call(t.app, "ftp_download_file", {{"sessionId", id}, {"remotePath", "f"}}),
            ok("[114,101,97,108]"));
  ftp_client::session_registry().remove(id);
  fake.join();
  EXPECT_TRUE(foreign_hung_up);
  // Three login commands, PORT and RETR; there is no QUIT because the session is removed from the
  // registry.
  ASSERT_EQ(fake.received().size(), 5u);
  EXPECT_EQ(fake.received()[3].rfind("PORT 127,0,0,1,", 0), 0u);
  EXPECT_EQ(fake.received()[4], "RETR f");
}

// A quick server can deliver a small file and send its closing reply together
// with the 150, before the client accepts the data connection.
TEST(FtpWire, ActiveModeTakesADataConnectionMadeBeforeTheReplies) {
  FtpApp t;
  FakeFtpServer fake([&](FakeFtpServer::Control& c) {
    c.greet_and_log_in();
    std::string port_line = c.read_line();
    int n[6] = {};
    std::sscanf(port_line.c_str(), "PORT %d,%d,%d,%d,%d,%d", &n[0], &n[1], &n[2], &n[3], &n[4],
                &n[5]);
    c.reply("200 PORT ok");
    c.read_line();  // RETR
    {
      // The data connection is made, filled and closed before any reply, so it is already waiting
      // when the client gets to the 150.
      auto data = test::connect_from("127.0.0.1", n[4] * 256 + n[5]);
      test::send_text(data.get(), "small");
    }
    // Both replies arrive together; the client must use the 226 here and not leave it for the next
    // command.
    c.reply("150 opening\r\n226 done");
    // Answering the DELE with 250 only works out if the 226 was consumed during the download.
    c.answer("250 deleted");
    c.wait_closed();
  });
  auto id = "fake-active-quick";
  ASSERT_EQ(t.connect(id, t.add_server({{"usePassiveMode", false}}, fake.port())), ok("null"));
  EXPECT_EQ(call(t.app, "ftp_download_file", {{"sessionId", id}, {"remotePath", "f"}}),
            ok("[115,109,97,108,108]"));
  EXPECT_EQ(call(t.app, "ftp_delete_file", {{"sessionId", id}, {"path", "f"}}), ok("null"));
  ftp_client::session_registry().remove(id);
  fake.join();
}

// A transfer that goes wrong after the server accepted it fails with a clear
// error, and the next command reads its own reply, not the transfer's.
TEST(FtpWire, FailedTransfersLeaveTheSessionInStep) {
  using Control = FakeFtpServer::Control;
  // One transfer that fails after the server accepted it, with the error expected from it and from
  // the delete that follows.
  struct Case {
    const char* name;
    Json server;
    std::function<void(Control&)> transfer;  // the server's side of the failing command
    const char* command;
    Json args;
    std::string error;       // the failing command's answer holds this
    const char* next_error;  // the next command's answer; null when it works
  };
  // 1 << 20 bytes of 'x', i.e. 1 MiB of upload content.
  const std::string big(1 << 20, 'x');
  const Case cases[] = {
      {"final reply refused",
       Json::object(),
       [](Control& c) {
         auto data = c.passive();
         c.answer("150 sending");
         test::send_text(data.get(), "abc");
         // Closes the data connection after three bytes so the client reaches the end of the data,
         // then sees 451 as the final reply.
         data.reset();
         c.reply("451 local error");
       },
       "ftp_download_file",
       {{"remotePath", "f"}},
       "Failed to download: 451 local error",
       nullptr},
      {"data connection dropped during an upload",
       Json::object(),
       [](Control& c) {
         auto data = c.passive();
         c.answer("150 send it");
         // Drops the data connection without reading; only the message prefix is checked, so the
         // detail may come from the failed write or from the 426.
         data.reset();
         c.reply("426 transfer aborted");
       },
       "ftp_upload_file",
       {{"remotePath", "f"}, {"content", test::byte_list(big)}},
       "Failed to upload: ",
       nullptr},
      {"server gone during a download",
       Json::object(),
       [](Control& c) {
         auto data = c.passive();
         c.answer("150 sending");
         test::send_text(data.get(), "abc");
         // Ends the control connection mid-transfer, so the session is gone and the following
         // delete fails with connection lost.
         c.hang_up();
       },
       "ftp_download_file",
       {{"remotePath", "f"}},
       "Failed to download: connection lost",
       "FTP error: Failed to delete: connection lost"},
      {"data stalls during a download",
       Json::object(),
       [](Control& c) {
         auto data = c.passive();
         c.answer("150 sending");
         test::send_text(data.get(), "abc");
         // Neither connection ends nor a reply comes before the 1000 ms limit, so the client times
         // out and closes the session; the next delete fails at once.
         c.wait_closed(8000);  // neither the data's end nor a reply ever comes
       },
       "ftp_download_file",
       {{"remotePath", "f"}},
       "Failed to download: timed out waiting for the server",
       "FTP error: Failed to delete: connection lost"},
      {"active data connection never made",
       {{"usePassiveMode", false}},
       [](Control& c) {
         // Active mode: PORT is accepted, but the server never connects and reports 425 after the
         // 150.
         c.answer("200 PORT ok");
         c.answer("150 opening");
         c.reply("425 cannot open data connection");
       },
       "ftp_download_file",
       {{"remotePath", "f"}},
       "Failed to download: 425 cannot open data connection",
       nullptr},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    FtpApp t;
    ShortTimeLimit limit(1000ms);
    // After the failing command the fake answers one more command with 250; a session left in step
    // reads that 250 as its delete reply and returns ok.
    FakeFtpServer fake([&](Control& c) {
      c.greet_and_log_in();
      k.transfer(c);
      c.answer("250 deleted");
      c.wait_closed();
    });
    ASSERT_EQ(t.connect(k.name, t.add_server(k.server, fake.port())), ok("null"));
    Json args = k.args;
    args["sessionId"] = k.name;
    auto failed = call(t.app, k.command, args);
    EXPECT_FALSE(failed.ok);
    EXPECT_NE(failed.json.find(k.error), std::string::npos) << failed.json;
    auto next = call(t.app, "ftp_delete_file", {{"sessionId", k.name}, {"path", "x"}});
    // A null next_error means the session is expected to stay usable.
    EXPECT_EQ(next, k.next_error ? err(k.next_error) : ok("null"));
    // Closes without QUIT, which lets the fake's wait_closed return before the next case.
    ftp_client::session_registry().remove(k.name);
  }
}

// A server that stops reading cannot hold a command sending to it.
TEST(FtpWire, StalledCommandWriteTimesOut) {
  FtpApp t;
  ShortTimeLimit limit(1000ms);
  std::promise<void> release;
  auto released = release.get_future();
  FakeFtpServer fake(
      [&](FakeFtpServer::Control& c) {
        c.greet_and_log_in();
        released.wait_for(20s);  // reads nothing more
        c.hang_up();
      },
      test::Intake::Small);
  ASSERT_EQ(t.connect("deaf", t.add_server(Json::object(), fake.port())), ok("null"));
  // 2 << 20 bytes is 2 MiB, so the MKD line cannot be written in full to a server that reads
  // nothing, and the send itself must hit the 1000 ms limit.
  const std::string path(2 << 20, 'p');  // many times what the buffers hold
  auto sent = std::async(std::launch::async, [&] {
    return call(t.app, "ftp_create_directory", {{"sessionId", "deaf"}, {"path", path}});
  });
  // The 10 s bound is far above the limit; releasing the fake before the checks lets its thread
  // end even if the call never returned.
  const bool answered = sent.wait_for(10s) == std::future_status::ready;
  release.set_value();
  EXPECT_TRUE(answered);
  EXPECT_EQ(sent.get(),
            err("FTP error: Failed to create directory: timed out waiting for the server"));
}

}  // namespace
}  // namespace orvane
