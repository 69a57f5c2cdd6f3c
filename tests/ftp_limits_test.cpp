// The FTP client against servers that stall, trickle or never stop: every
// command answers within its limit, memory stays bounded, and a disconnect
// ends what runs on its session.
#include <gtest/gtest.h>

#include <future>

#include "console_recorder.h"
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
using Control = FakeFtpServer::Control;

// Runs `name` on another thread; the answer once it comes within `within`.
std::optional<Answer> answer_within(FtpApp& t, std::string name, Json args,
                                    std::chrono::milliseconds within) {
  auto pending = std::async(
      std::launch::async,
      [&t, name = std::move(name), args = std::move(args)] { return call(t.app, name, args); });
  if (pending.wait_for(within) != std::future_status::ready) {
    // The call still ends with the server's own pace; the test has failed already.
    return std::nullopt;
  }
  return pending.get();
}

bool holds(const std::optional<Answer>& a, const std::string& text) {
  return a && !a->ok && a->json.find(text) != std::string::npos;
}

// Connects the session `name` to the scripted server and runs `command` on
// it with `args`; the answer once it comes within `within`.
std::optional<Answer> run_on_session(FtpApp& t, FakeFtpServer& fake, const char* name,
                                     const char* command, Json args,
                                     std::chrono::milliseconds within) {
  EXPECT_EQ(t.connect(name, t.add_server(Json::object(), fake.port())), ok("null"));
  args["sessionId"] = name;
  return answer_within(t, command, std::move(args), within);
}

// The next command on the session is answered as its own: the session is in step.
void expect_in_step(FtpApp& t, const char* name) {
  EXPECT_EQ(call(t.app, "ftp_delete_file", {{"sessionId", name}, {"path", "x"}}), ok("null"));
}

// A greeting that never ends is an error once it passes a line's or a
// reply's cap, or its one deadline, whichever comes first.
TEST(FtpLimits, EndlessRepliesFailWithinTheirLimit) {
  struct Case {
    const char* name;
    std::function<void(Control&)> greeting;
    const char* error;
  };
  const std::string long_line(1024, 'x');
  const std::string short_line = "220-" + std::string(60, 'y') + "\r\n";
  const Case cases[] = {
      {"a line with no end",
       [&](Control& c) {
         test::send_text(c.fd(), "220 ");
         test::keep_sending(c.fd(), long_line, 0ms, 8s);
       },
       "Failed to connect: reply line too long"},
      {"lines with no last one",
       [&](Control& c) { test::keep_sending(c.fd(), short_line, 0ms, 8s); },
       "Failed to connect: reply too long"},
      {"lines trickling past the deadline",
       [&](Control& c) { test::keep_sending(c.fd(), "220-slow\r\n", 100ms, 8s); },
       "Failed to connect: timed out waiting for the server"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    FtpApp t;
    ShortTimeLimit limit(1000ms);
    FakeFtpServer fake(k.greeting);
    auto a = answer_within(
        t, "ftp_connect",
        {{"sessionId", k.name}, {"serverId", t.add_server(Json::object(), fake.port())}}, 6s);
    EXPECT_TRUE(holds(a, k.error)) << (a ? a->json : "no answer");
  }
}

// A listener whose queue is full drops the SYN, so the connect itself meets
// the limit and says so.
TEST(FtpLimits, AConnectionNobodyTakesFailsWithinTheLimit) {
  FtpApp t;
  ShortTimeLimit limit(1000ms);
  int port = 0;
  UniqueFd listener = test::listen_on("127.0.0.1", port);
  ASSERT_EQ(::listen(listener.get(), 0), 0);
  std::vector<UniqueFd> queued;  // fill the queue, taking none
  for (int i = 0; i < 4; ++i) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd.get(), reinterpret_cast<sockaddr*>(&to), sizeof to);
    queued.push_back(std::move(fd));
  }
  std::this_thread::sleep_for(100ms);
  auto a = answer_within(
      t, "ftp_connect",
      {{"sessionId", "untaken"}, {"serverId", t.add_server(Json::object(), port)}}, 6s);
  ASSERT_TRUE(a) << "no answer";
  EXPECT_EQ(*a, err("FTP error: Failed to connect: timed out connecting"));
}

// Each step answered just inside the limit still fails the login: the limit
// is for the whole exchange, not for each reply.
TEST(FtpLimits, LoginHasOneLimitForTheWholeExchange) {
  FtpApp t;
  ShortTimeLimit limit(1000ms);
  FakeFtpServer fake([](Control& c) {
    for (const char* line : {"220 slow", "331 password", "230 in", "200 binary"}) {
      std::this_thread::sleep_for(450ms);
      c.reply(line);
      if (c.read_line().empty()) return;
    }
  });
  auto a = t.connect("slow-login", t.add_server(Json::object(), fake.port()));
  EXPECT_FALSE(a.ok);
  EXPECT_NE(a.json.find("timed out waiting for the server"), std::string::npos) << a.json;
}

// A data connection that moves too little within the limit fails, however
// steadily its few bytes come; the control connection stays in step.
TEST(FtpLimits, TricklingDataConnectionsFail) {
  struct Case {
    const char* name;
    std::function<void(Control&)> transfer;
    const char* command;
    Json args;
    const char* error;
  };
  const Case cases[] = {
      {"download",
       [](Control& c) {
         auto data = c.passive();
         c.answer("150 sending");
         test::keep_sending(data.get(), "x", 100ms, 15s);
       },
       "ftp_download_file",
       {{"remotePath", "f"}},
       "Failed to download: timed out waiting for the server"},
      {"listing",
       [](Control& c) {
         c.answer("250 CWD ok");
         auto data = c.passive();
         c.answer("150 listing");
         test::keep_sending(data.get(), "-", 100ms, 15s);
       },
       "ftp_list_directory",
       {{"path", "/"}},
       "Failed to list directory: timed out waiting for the server"},
      {"upload",
       [](Control& c) {
         auto data = c.passive(test::Intake::Small);
         c.answer("150 send it");
         test::keep_reading(data.get(), 4096, 500ms, 15s);
       },
       "ftp_upload_file",
       {{"remotePath", "f"}, {"content", test::byte_list(std::string(512 << 10, 'u'))}},
       "Failed to upload: timed out waiting for the server"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    FtpApp t;
    ShortTimeLimit limit(1000ms);
    FakeFtpServer fake([&](Control& c) {
      c.greet_and_log_in();
      k.transfer(c);
      c.reply("426 transfer aborted");
      c.answer("250 deleted");
      c.wait_closed();
    });
    auto a = run_on_session(t, fake, k.name, k.command, k.args, 10s);
    EXPECT_TRUE(holds(a, k.error)) << (a ? a->json : "no answer");
    if (a) expect_in_step(t, k.name);
    ftp_client::session_registry().remove(k.name);
  }
}

// A long listing line, as servers write them; `n` makes each name its own.
std::string listing_line(std::size_t n) {
  return "-rw-r--r--   1 user group      4096 Jan 01 00:00 file-" + std::to_string(n) + ".txt\r\n";
}

// A listing or an in-memory download that never ends stops at its cap with
// an error that says so, and the server's closing reply keeps the session
// in step for the next command.
TEST(FtpLimits, EndlessStreamsStopAtTheirCap) {
  struct Case {
    const char* name;
    bool listing;
    const char* command;
    Json args;
    const char* error;
  };
  const Case cases[] = {
      {"listing",
       true,
       "ftp_list_directory",
       {{"path", "/"}},
       "Failed to list directory: listing too large"},
      {"download into memory",
       false,
       "ftp_download_file",
       {{"remotePath", "f"}},
       "Failed to download: file too large"},
  };
  std::string lines;
  for (std::size_t n = 0; lines.size() < (64 << 10); ++n) lines += listing_line(n);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    FtpApp t;
    FakeFtpServer fake([&](Control& c) {
      c.greet_and_log_in();
      if (k.listing) c.answer("250 CWD ok");
      auto data = c.passive();
      c.answer("150 here it comes");
      test::keep_sending(data.get(), lines, 0ms, 60s);
      c.reply("426 transfer aborted");
      c.answer("250 deleted");
      c.wait_closed();
    });
    auto a = run_on_session(t, fake, k.name, k.command, k.args, 45s);
    EXPECT_TRUE(holds(a, k.error)) << (a ? a->json.substr(0, 200) : "no answer");
    if (a) expect_in_step(t, k.name);
    ftp_client::session_registry().remove(k.name);
  }
}

// The caps stand well above real folders: a million entries (about 71 MiB
// of listing) are all answered.
TEST(FtpLimits, MillionEntryListingIsAnswered) {
  constexpr std::size_t kEntries = 1'000'000;
  std::string listing;
  listing.reserve(kEntries * 64);
  for (std::size_t n = 0; n < kEntries; ++n) listing += listing_line(n);
  FtpApp t;
  FakeFtpServer fake([&](Control& c) {
    c.greet_and_log_in();
    c.answer("250 CWD ok");
    auto data = c.passive();
    c.answer("150 listing");
    test::send_text(data.get(), listing);
    data.reset();
    c.reply("226 done");
    c.wait_closed();
  });
  ASSERT_EQ(t.connect("big", t.add_server(Json::object(), fake.port())), ok("null"));
  auto a = call(t.app, "ftp_list_directory", {{"sessionId", "big"}, {"path", "/"}});
  ASSERT_TRUE(a.ok) << a.json.substr(0, 200);
  std::size_t entries = 0;
  for (auto at = a.json.find("\"is_directory\""); at != std::string::npos;
       at = a.json.find("\"is_directory\"", at + 1)) {
    ++entries;
  }
  EXPECT_EQ(entries, kEntries);
  ftp_client::session_registry().remove("big");
}

// A transfer that stalls answers within its limit: after the data stops
// moving, the closing reply of the abandoned transfer is not awaited for a
// second whole limit. The session is then out of step, and later commands
// fail at once instead of reading a late reply as theirs.
TEST(FtpLimits, StalledTransfersAnswerWithinTheirLimit) {
  struct Case {
    const char* name;
    bool listing;
    test::Intake intake;
    const char* command;
    Json args;
    const char* error;
  };
  const Case cases[] = {
      {"download",
       false,
       test::Intake::Normal,
       "ftp_download_file",
       {{"remotePath", "f"}},
       "Failed to download: timed out waiting for the server"},
      {"listing",
       true,
       test::Intake::Normal,
       "ftp_list_directory",
       {{"path", "/"}},
       "Failed to list directory: timed out waiting for the server"},
      {"upload",
       false,
       test::Intake::Small,
       "ftp_upload_file",
       {{"remotePath", "f"}, {"content", test::byte_list(std::string(512 << 10, 'u'))}},
       "Failed to upload: timed out waiting for the server"},
  };
  // Timed from the server's go-ahead, so what comes before (the log-in, the
  // data connection) does not count: a loaded machine slows those. The limit
  // is long enough that the wait after the stall (a quarter of it) and the
  // old second limit lie well apart.
  constexpr auto kLimit = 6000ms;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    FtpApp t;
    ShortTimeLimit limit(kLimit);
    std::promise<std::chrono::steady_clock::time_point> go_ahead;
    FakeFtpServer fake([&](Control& c) {
      c.greet_and_log_in();
      if (k.listing) c.answer("250 CWD ok");
      auto data = c.passive(k.intake);
      c.answer("150 go on");
      go_ahead.set_value(std::chrono::steady_clock::now());
      c.wait_closed(30000);  // then silence: no data, no reading, no reply
    });
    ASSERT_EQ(t.connect(k.name, t.add_server(Json::object(), fake.port())), ok("null"));
    Json args = k.args;
    args["sessionId"] = k.name;
    auto a = answer_within(t, k.command, args, 20s);
    const auto answered = std::chrono::steady_clock::now();
    EXPECT_TRUE(holds(a, k.error)) << (a ? a->json : "no answer");
    const auto took = answered - go_ahead.get_future().get();
    EXPECT_LT(took, kLimit * 5 / 3)
        << "answered " << std::chrono::duration<double>(took).count() << " s after the go-ahead";
    auto next = answer_within(t, "ftp_delete_file", {{"sessionId", k.name}, {"path", "x"}}, 1s);
    EXPECT_TRUE(holds(next, "Failed to delete: connection lost")) << (next ? next->json : "none");
    ftp_client::session_registry().remove(k.name);
  }
}

// Disconnect answers at once: a transfer it interrupts and a command queued
// behind it fail, and a server that never answers QUIT does not hold it.
TEST(FtpLimits, DisconnectEndsWhatRunsOnTheSession) {
  FtpApp t;
  ShortTimeLimit limit(8s);
  std::promise<void> sending;
  FakeFtpServer fake([&](Control& c) {
    c.greet_and_log_in();
    auto data = c.passive();
    c.answer("150 sending");
    test::send_text(data.get(), "abc");
    sending.set_value();
    c.wait_closed(15000);  // neither the data's end nor a reply ever comes
  });
  const char* id = "busy";
  ASSERT_EQ(t.connect(id, t.add_server(Json::object(), fake.port())), ok("null"));
  auto download = std::async(std::launch::async, [&] {
    return call(t.app, "ftp_download_file", {{"sessionId", id}, {"remotePath", "f"}});
  });
  sending.get_future().wait();
  auto queued = std::async(std::launch::async, [&] {
    return call(t.app, "ftp_delete_file", {{"sessionId", id}, {"path", "f"}});
  });
  std::this_thread::sleep_for(100ms);

  auto disconnected = answer_within(t, "ftp_disconnect", {{"sessionId", id}}, 3s);
  EXPECT_EQ(disconnected, ok("null"));
  ASSERT_EQ(download.wait_for(3s), std::future_status::ready);
  EXPECT_EQ(download.get(), err("FTP error: Failed to download: session disconnected"));
  ASSERT_EQ(queued.wait_for(3s), std::future_status::ready);
  // Queued behind the transfer, or too late to find the session at all.
  auto q = queued.get();
  EXPECT_TRUE(q == err("FTP error: Failed to delete: session disconnected") ||
              q == err("FTP error: Session not found"))
      << q.json;
  EXPECT_EQ(call(t.app, "ftp_delete_file", {{"sessionId", id}, {"path", "f"}}),
            err("FTP error: Session not found"));
  fake.join();
  EXPECT_EQ(fake.received().back(), "RETR f");  // no QUIT in the middle of a transfer

  // An idle session's QUIT goes out, but its missing reply holds nobody.
  FakeFtpServer silent([](Control& c) {
    c.greet_and_log_in();
    c.read_line();  // QUIT, never answered
    c.wait_closed(15000);
  });
  ASSERT_EQ(t.connect("idle", t.add_server(Json::object(), silent.port())), ok("null"));
  EXPECT_EQ(answer_within(t, "ftp_disconnect", {{"sessionId", "idle"}}, 3s), ok("null"));
  silent.join();
  EXPECT_EQ(silent.received().back(), "QUIT");
}

// A server that cannot switch to binary type is still usable: the refusal
// is logged and the login goes on.
TEST(FtpLimits, RefusedBinaryTypeIsLoggedAndLoginGoesOn) {
  FtpApp t;
  test::ConsoleRecorder console;
  FakeFtpServer fake([](Control& c) {
    c.greet_and_log_in("502 TYPE not implemented");
    c.answer("250 deleted");
    c.wait_closed();
  });
  const char* id = "no-type";
  ASSERT_EQ(t.connect(id, t.add_server(Json::object(), fake.port())), ok("null"));
  EXPECT_EQ(call(t.app, "ftp_delete_file", {{"sessionId", id}, {"path", "f"}}), ok("null"));
  EXPECT_NE(console.err().find("TYPE I refused: 502 TYPE not implemented"), std::string::npos)
      << console.err();
  ftp_client::session_registry().remove(id);
}

}  // namespace
}  // namespace orvane
