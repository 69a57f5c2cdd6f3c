// Terminal output under flow control, against the real sshd: while the page
// is behind, output stops at a bounded amount and the server waits; once the
// page catches up the rest arrives with nothing lost.
#include <gtest/gtest.h>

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
  std::size_t acked = 0;
  ASSERT_TRUE(s.wait_for(
      [&] {
        const auto& bytes = log.update();
        s.shell->gates.acknowledge("ssh-output-" + id, bytes.size() - acked);
        acked = bytes.size();
        return bytes.find("FLOW-2-END") != std::string::npos;
      },
      120s));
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
