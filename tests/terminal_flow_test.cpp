// Terminal output under flow control, against the real sshd: while the page
// is behind, output stops at a bounded amount and the server waits; once the
// page catches up the rest arrives with nothing lost.
#include <gtest/gtest.h>

#include <algorithm>

#include "ssh_app.h"

namespace orvane {
namespace {

using test::SshApp;
using namespace std::chrono_literals;

// The bytes of a session's output events, read incrementally (the events
// carry JSON arrays of byte values).
struct OutputLog {
  OutputLog(SshApp& app, std::string event) : app(app), event(std::move(event)) {}
  SshApp& app;
  std::string event;
  std::size_t seen = 0;
  std::size_t acknowledged = 0;
  std::string bytes;

  const std::string& update() {
    auto events = app.shell->events();
    for (; seen < events.size(); ++seen) {
      if (events[seen].name != event) continue;
      int value = -1;
      for (char c : events[seen].payload_json) {
        if (c >= '0' && c <= '9') {
          value = (value < 0 ? 0 : value * 10) + (c - '0');
        } else if (value >= 0) {
          bytes += static_cast<char>(value);
          value = -1;
        }
      }
    }
    return bytes;
  }
  // Takes what arrived and acknowledges it, as the page's listener does;
  // whether `text` is there yet.
  bool take_until(const std::string& text) {
    update();
    app.shell->gates.acknowledge(event, bytes.size() - acknowledged);
    acknowledged = bytes.size();
    return bytes.find(text) != std::string::npos;
  }
};

constexpr std::size_t kFlood = 40u << 20;
const std::string kLine = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

TEST(TerminalFlow, OutputWaitsForThePageAndArrivesWhole) {
  SshApp s;
  s.shell->acknowledges = true;
  auto id = s.connect(s.password_server());
  OutputLog log{s, "ssh-output-" + id};
  s.send(id, "stty -echo -opost; yes " + kLine + " | head -c " + std::to_string(kFlood) +
                 "; echo FLOW-$((1+1))-END\n");

  // The page acknowledges nothing: output stops at the high-water mark.
  std::size_t stalled = 0;
  ASSERT_TRUE(s.wait_for([&] {
    std::size_t now = log.update().size();
    bool still = now > 0 && now == stalled;
    stalled = now;
    std::this_thread::sleep_for(300ms);
    return still && log.update().size() == now;
  }));
  EXPECT_GE(stalled, StreamGates::kHighWater);
  EXPECT_LT(stalled, StreamGates::kHighWater + (1u << 20));

  // The page catches up, chunk by chunk: the rest arrives, in order.
  ASSERT_TRUE(s.wait_for([&] { return log.take_until("FLOW-2-END"); }, 120s));
  const auto& bytes = log.update();
  std::size_t start = bytes.find(kLine + "\n");
  std::size_t end = bytes.find("FLOW-2-END");
  ASSERT_NE(start, std::string::npos);
  std::string body = bytes.substr(start, end - start);
  std::size_t full = kFlood / (kLine.size() + 1) * (kLine.size() + 1);
  ASSERT_GE(body.size(), full);
  for (std::size_t at = 0; at < full; at += kLine.size() + 1) {
    ASSERT_EQ(body.compare(at, kLine.size() + 1, kLine + "\n"), 0) << "at byte " << at;
  }
}

// A login that prints more than the page may have outstanding before the
// page has said a word: the session still answers once the page listens.
TEST(TerminalFlow, OutputBeforeThePagesFirstCallNeverFreezesTheSession) {
  SshApp s(test::SshServer::configured(
      "ForceCommand head -c 10485760 /dev/zero | tr '\\0' x; echo; exec sh -i\n"));
  s.shell->acknowledges = true;
  auto id = s.connect(s.password_server());
  std::shared_ptr<StreamGate> gate = s.shell->gates.find("ssh-output-" + id);
  ASSERT_TRUE(gate);
  // Until the reader takes no more: nobody has taken anything yet.
  std::uint64_t last = 0;
  ASSERT_TRUE(s.wait_for(
      [&] {
        std::uint64_t now = gate->outstanding();
        bool still = now >= (1u << 20) && now == last;
        last = now;
        std::this_thread::sleep_for(500ms);
        return still;
      },
      60s));

  // The page's first calls, then its listener taking what comes.
  OutputLog log{s, "ssh-output-" + id};
  ASSERT_TRUE(
      test::call(s.app, "ssh_resize_terminal", {{"sessionId", id}, {"cols", 80}, {"rows", 24}}).ok);
  ASSERT_EQ(s.send(id, "echo typed-$((2+3))\r"), test::ok("null"));
  EXPECT_TRUE(s.wait_for([&] { return log.take_until("typed-5"); }, 60s))
      << log.update().size() << " bytes reached the page";
  EXPECT_GE(std::count(log.update().begin(), log.update().end(), 'x'), 10485760);
}

TEST(TerminalFlow, ADisconnectEndsAReaderThatWaitsForThePage) {
  SshApp s;
  s.shell->acknowledges = true;
  auto id = s.connect(s.password_server());
  OutputLog log{s, "ssh-output-" + id};
  s.send(id, "stty -echo; yes | head -c " + std::to_string(kFlood) + "\n");
  ASSERT_TRUE(s.wait_for([&] { return log.update().size() >= StreamGates::kHighWater; }));
  EXPECT_TRUE(test::call(s.app, "ssh_disconnect", {{"sessionId", id}}).ok);
  EXPECT_TRUE(s.wait_for([&] { return s.statuses(id) == 1; }));
}

}  // namespace
}  // namespace orvane
