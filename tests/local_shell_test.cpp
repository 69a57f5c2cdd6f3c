// The local shell on a pseudo terminal, through the dispatcher.
#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <set>
#include <sstream>

#include "local_shell/local_shell_manager.h"
#include "support.h"

namespace orvane {
namespace {

using test::call;
using test::err;
using test::ok;
using namespace std::chrono_literals;

struct Shells : test::TestApp {
  std::string start() {
    auto a = call(app, "local_shell_start");
    EXPECT_TRUE(a.ok) << a.json;
    return Json::parse(a.json);
  }
  std::string output(const std::string& id) {
    std::string text;
    for (const auto& e : shell->events()) {
      if (e.name == "local-shell-output-" + id)
        text += Json::parse(e.payload_json).get<std::string>();
    }
    return text;
  }
  bool wait_output(const std::string& id, const std::string& text,
                   std::chrono::seconds limit = 10s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (output(id).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  // The first capture of `pattern` in the output, once it shows.
  std::string wait_match(const std::string& id, const std::string& pattern) {
    std::regex re(pattern);
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      std::smatch m;
      std::string out = output(id);
      if (std::regex_search(out, m, re)) return m[1].str();
      std::this_thread::sleep_for(20ms);
    }
    return "";
  }
  Answer input(const std::string& id, const std::string& data) {
    return call(app, "local_shell_input", {{"sessionId", id}, {"data", data}});
  }
};

TEST(LocalShell, StartsAtItsSizeWithTheTerminalTypeAndNoProfile) {
  Shells s;
  std::string id = s.start();
  ASSERT_EQ(s.input(id, "echo T=$TERM S=$(stty size)\n"), ok("null"));
  EXPECT_TRUE(s.wait_output(id, "T=xterm-256color S=30 120"));
  ASSERT_EQ(call(s.app, "local_shell_resize", {{"sessionId", id}, {"cols", 100}, {"rows", 40}}),
            ok("null"));
  ASSERT_EQ(s.input(id, "echo NOW=$(stty size)\n"), ok("null"));
  EXPECT_TRUE(s.wait_output(id, "NOW=40 100"));
  // Only the terminal is open in the shell: no descriptor of the program leaked in.
  ASSERT_EQ(s.input(id, "echo PID=$((1000000 + $$))\n"), ok("null"));
  std::string pid = std::to_string(std::stol(s.wait_match(id, R"(PID=(\d{7}))")) - 1000000);
  // The shell may briefly hold a pipe of its own; a leaked descriptor stays.
  std::vector<std::string> extra;
  for (int attempt = 0; attempt < 50; ++attempt) {
    extra.clear();
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + pid + "/fd")) {
      std::string n = fd.path().filename();
      if (n != "0" && n != "1" && n != "2" && n != "255") extra.push_back(n);
    }
    if (extra.empty()) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(extra.empty()) << extra.front();
  EXPECT_EQ(call(s.app, "local_shell_stop", {{"sessionId", id}}), ok("null"));
}

TEST(LocalShell, UnknownSessionsAndBadArguments) {
  Shells s;
  EXPECT_EQ(s.input("nope", "x"), err("Session not found"));
  EXPECT_EQ(call(s.app, "local_shell_resize", {{"sessionId", "nope"}, {"cols", 1}, {"rows", 1}}),
            err("Session not found"));
  EXPECT_EQ(call(s.app, "local_shell_stop", {{"sessionId", "nope"}}), ok("null"));
  EXPECT_EQ(call(s.app, "local_shell_resize", {{"sessionId", "x"}, {"cols", 65536}, {"rows", 1}}),
            err("invalid args `cols` for command `local_shell_resize`: invalid value: integer "
                "`65536`, expected u16"));
}

TEST(LocalShell, StopHangsUpTheShellWhichIsReaped) {
  Shells s;
  std::string id = s.start();
  ASSERT_EQ(s.input(id, "echo PID=$((1000000 + $$))\n"), ok("null"));
  std::string pid = s.wait_match(id, R"(PID=(\d{7}))");
  ASSERT_FALSE(pid.empty());
  std::string proc = "/proc/" + std::to_string(std::stol(pid) - 1000000);
  EXPECT_TRUE(std::filesystem::exists(proc));
  EXPECT_EQ(call(s.app, "local_shell_stop", {{"sessionId", id}}), ok("null"));
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::filesystem::exists(proc) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_FALSE(std::filesystem::exists(proc)) << "the shell ended and was reaped";
  EXPECT_EQ(s.input(id, "x"), err("Session not found"));
}

TEST(LocalShell, AShellThatDoesNotReadNeverBlocksAnother) {
  Shells s;
  std::string stuck = s.start();
  std::string free = s.start();
  ASSERT_EQ(s.input(stuck, "stty -icanon; sleep 60\n"), ok("null"));
  std::this_thread::sleep_for(300ms);
  auto flood =
      std::async(std::launch::async, [&] { return s.input(stuck, std::string(1 << 20, 'x')); });
  std::this_thread::sleep_for(300ms);
  auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(s.input(free, "echo still-free\n"), ok("null"));
  EXPECT_TRUE(s.wait_output(free, "still-free"));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(call(s.app, "local_shell_stop", {{"sessionId", stuck}}), ok("null"));
  flood.wait();  // the hang-up ends the blocked write
}

TEST(LocalShell, OutputIsDecodedAcrossReads) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"caf\xC3", "\xA9!"}, "caf\xC3\xA9!"},
      {{"\xF0", "\x9F", "\x94", "\x91"}, "\xF0\x9F\x94\x91"},
      {{"a\xFF"
        "b"},
       "a\xEF\xBF\xBD"
       "b"},
      {{"x\xE2\x82"}, "x"},  // held back until the character completes
  };
  for (const auto& [reads, text] : cases) {
    Utf8Stream stream;
    std::string out;
    for (const auto& r : reads) out += stream.feed(r);
    EXPECT_EQ(out, text);
  }
  // Every split point of a text with 2-, 3- and 4-byte characters.
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x91z";
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    Utf8Stream stream;
    std::string out = stream.feed(text.substr(0, cut));
    out += stream.feed(text.substr(cut));
    EXPECT_EQ(out, text) << cut;
  }
  Utf8Stream ending;
  EXPECT_EQ(ending.feed("x\xE2\x82"), "x");
  EXPECT_EQ(ending.feed({}), "\xEF\xBF\xBD") << "an unfinished character at the end is replaced";

  Shells s;
  std::string id = s.start();
  ASSERT_EQ(s.input(id, "printf 'A\\377B\\n'\n"), ok("null"));
  EXPECT_TRUE(s.wait_output(id,
                            "A\xEF\xBF\xBD"
                            "B"));
  EXPECT_EQ(call(s.app, "local_shell_stop", {{"sessionId", id}}), ok("null"));
}

}  // namespace
}  // namespace orvane
