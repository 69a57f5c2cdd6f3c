// The places of a connection's session channels, against a stand-in for a
// server that counts sessions as OpenSSH does: it refuses an opening past its
// MaxSessions, and counts a session until it has let it go, which may be
// after our side gave the place back.
#include "ssh_wire/session_slots.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace orvane {
namespace {

using ssh_wire::kNoMoreSessions;
using ssh_wire::SessionHold;
using ssh_wire::SessionSlot;
using ssh_wire::SessionSlots;
using ssh_wire::SessionTimes;
using Place = std::shared_ptr<SessionSlot>;
using SlotClock = std::chrono::steady_clock;

constexpr auto kHour = std::chrono::hours(1);

struct CountingServer {
  unsigned max_sessions;
  unsigned counted = 0;  // sessions the server holds, ours let go or not
  int asked = 0;

  Result<Place> answer(const Place& place) {
    ++asked;
    place->asked();
    if (counted >= max_sessions) {
      place->refused();
      return fail(AppError::text("open failed"));
    }
    ++counted;
    place->opened();
    return place;
  }
};

// A connection's places with the server behind them.
struct PlacesFixture {
  explicit PlacesFixture(unsigned max_sessions, SessionTimes times = {}, unsigned limit = 10)
      : server{max_sessions}, places(std::make_shared<SessionSlots>(limit, times)) {}

  Result<Place> open(SessionHold hold, std::optional<SlotClock::time_point> by = {}) {
    return places->open<Place>(hold, by, [&](const Place& p) { return server.answer(p); });
  }
  Place granted(SessionHold hold) {
    auto p = open(hold);
    if (!p) {
      ADD_FAILURE() << p.error().to_string();
      return nullptr;
    }
    return *p;
  }
  // Our close, and the server letting the session go: only then does the
  // place come back.
  void close(Place& place) {
    place->closing();
    --server.counted;
    place.reset();
  }

  CountingServer server;
  std::shared_ptr<SessionSlots> places;
};

std::string error_of(const Result<Place>& r) {
  return r ? std::string("granted") : r.error().to_string();
}

// A server's MaxSessions is learned from its first refusal: the opening past
// it asks once, and the ones after it fail at once without asking.
TEST(SessionSlots, TheServersLimitIsLearnedFromOneRefusal) {
  for (unsigned max : {1u, 2u, 10u}) {
    SCOPED_TRACE(max);
    PlacesFixture f(max);
    std::vector<Place> kept;
    for (unsigned i = 0; i < max; ++i) kept.push_back(f.granted(SessionHold::Kept));
    const int asked_within = f.server.asked;
    EXPECT_EQ(error_of(f.open(SessionHold::Kept)), kNoMoreSessions);
    EXPECT_EQ(error_of(f.open(SessionHold::Passing)), kNoMoreSessions);
    EXPECT_LE(f.server.asked - asked_within, 1);
    EXPECT_EQ(f.places->limit(), max);

    // A place that comes back is taken again without a new refusal.
    const int asked_before = f.server.asked;
    f.close(kept.back());
    EXPECT_TRUE(f.granted(SessionHold::Kept));
    EXPECT_EQ(f.server.asked - asked_before, 1);
  }
}

// Past the limit a passing opening waits for a place a passing session of
// ours brings back; one that only kept sessions hold fails at once.
TEST(SessionSlots, APassingOpeningWaitsForAPlaceThatComesBack) {
  PlacesFixture f(2, {}, 2);
  Place kept = f.granted(SessionHold::Kept);
  Place passing = f.granted(SessionHold::Passing);

  EXPECT_EQ(
      error_of(f.open(SessionHold::Passing, SlotClock::now() + std::chrono::milliseconds(20))),
      "all 2 sessions of the connection stayed in use");

  std::optional<Result<Place>> waited;
  std::thread opener([&] { waited = f.open(SessionHold::Passing, SlotClock::now() + kHour); });
  f.close(passing);  // before or after the opener waits: it must get the place
  opener.join();
  ASSERT_TRUE(waited && *waited) << error_of(*waited);
  EXPECT_EQ(f.server.asked, 3);
}

// A closed session whose process still runs holds its place until the server
// lets it go: meanwhile an opening waits instead of asking the server (which
// would refuse) or failing.
TEST(SessionSlots, AClosedSessionsPlaceLingersUntilTheServerLetsItGo) {
  PlacesFixture f(2, {}, 2);
  Place a = f.granted(SessionHold::Kept);
  Place lingering = f.granted(SessionHold::Kept);
  lingering->closing();

  const int asked = f.server.asked;
  EXPECT_EQ(
      error_of(f.open(SessionHold::Passing, SlotClock::now() + std::chrono::milliseconds(20))),
      "all 2 sessions of the connection stayed in use");
  EXPECT_EQ(f.server.asked, asked);

  --f.server.counted;  // the server lets it go
  lingering.reset();
  EXPECT_TRUE(f.granted(SessionHold::Passing));
  EXPECT_EQ(f.server.asked, asked + 1);
  EXPECT_EQ(f.places->limit(), 2u);
}

// The server still counted a session of ours that we had stopped waiting
// for, so its refusal taught a limit below its own. The refusal is a hint:
// past its time, or once a place of ours came back, the server is asked once
// more and its grant raises the limit; before that, nothing is asked.
TEST(SessionSlots, ALimitLearnedTooLowComesBackUp) {
  struct Case {
    const char* name;
    SlotClock::duration held_for;
    bool place_comes_back;
    bool asks_again;
  };
  const Case cases[] = {
      {"refusal still held", kHour, false, false},
      {"refusal's time passed", std::chrono::milliseconds(100), false, true},
      {"a place of ours came back", kHour, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionTimes times;
    times.refusal_held_for = c.held_for;
    times.reap = std::chrono::seconds(0);
    PlacesFixture f(3, times);
    Place shell = f.granted(SessionHold::Kept);
    Place other = f.granted(SessionHold::Kept);
    Place command = f.granted(SessionHold::Passing);
    // Our wait for the command's end ran out: its place goes back while its
    // process still runs, and the server still counts it.
    command->closing();
    command.reset();

    EXPECT_EQ(error_of(f.open(SessionHold::Kept)), kNoMoreSessions);
    EXPECT_EQ(f.places->limit(), 2u);
    --f.server.counted;  // the process ended: the server lets it go
    Place refill;
    if (c.place_comes_back) {
      f.close(other);
      refill = f.granted(SessionHold::Kept);  // within the learned limit
    }
    if (c.held_for < kHour) std::this_thread::sleep_for(c.held_for);  // the refusal's time

    const int asked = f.server.asked;
    auto next = f.open(SessionHold::Kept);
    if (!c.asks_again) {
      EXPECT_EQ(error_of(next), kNoMoreSessions);
      EXPECT_EQ(f.server.asked, asked);
      continue;
    }
    ASSERT_TRUE(next) << error_of(next);
    EXPECT_EQ(f.server.asked, asked + 1);
    EXPECT_EQ(f.places->limit(), 3u);
  }
}

// A refusal that comes right after one of ours was given back may count that
// session still: the opening asks again once the server had time to let it go.
TEST(SessionSlots, ARefusalJustAfterAPlaceCameBackIsAskedAgainSoon) {
  SessionTimes times;
  times.reap = std::chrono::seconds(1);
  PlacesFixture f(1, times);
  Place first = f.granted(SessionHold::Passing);
  first->closing();
  first.reset();  // ours again; the server lets it go only on its next turn

  auto second = f.places->open<Place>(SessionHold::Passing, {}, [&](const Place& p) {
    auto answer = f.server.answer(p);
    if (!answer) --f.server.counted;
    return answer;
  });
  ASSERT_TRUE(second) << error_of(second);
  EXPECT_EQ(f.server.asked, 3);
  EXPECT_EQ(f.places->limit(), 1u);
}

// With every place kept, a passing opening asks the kept sessions that offer
// theirs; a kept opening never takes one, and with none given it fails.
TEST(SessionSlots, AnIdleKeptSessionGivesItsPlaceToAPassingOpening) {
  PlacesFixture f(2, {}, 2);
  Place shell = f.granted(SessionHold::Kept);
  Place idle = f.granted(SessionHold::Kept);
  bool busy = true;
  int asked_to_give = 0;
  idle->offer([&] {
    ++asked_to_give;
    if (busy) return false;
    f.close(idle);
    return true;
  });

  EXPECT_EQ(error_of(f.open(SessionHold::Passing)), kNoMoreSessions);
  EXPECT_EQ(asked_to_give, 1);
  EXPECT_EQ(error_of(f.open(SessionHold::Kept)), kNoMoreSessions);
  EXPECT_EQ(asked_to_give, 1);

  busy = false;
  EXPECT_TRUE(f.granted(SessionHold::Passing));
  EXPECT_EQ(asked_to_give, 2);
  EXPECT_FALSE(idle);
}

// The connection's end fails what waits for a place, with its reason.
TEST(SessionSlots, TheConnectionsEndFailsAWaitingOpening) {
  PlacesFixture f(1, {}, 1);
  Place passing = f.granted(SessionHold::Passing);
  std::optional<Result<Place>> waited;
  std::thread opener([&] { waited = f.open(SessionHold::Passing); });
  f.places->end("the connection was lost");
  opener.join();
  ASSERT_TRUE(waited);
  EXPECT_EQ(error_of(*waited), "the connection was lost");
}

}  // namespace
}  // namespace orvane
