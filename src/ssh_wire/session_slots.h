// The places of a connection's session channels among those the server
// allows. The server's limit is not announced: it is learned from a refused
// opening, and a refusal is only a hint (the server may still count a
// session of ours it has not let go yet). Pure bookkeeping, shared by the
// threads that open channels and the I/O thread that hears the server.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.h"

namespace orvane::ssh_wire {

// How a session channel holds its place among the connection's sessions:
// given back on its own when its work ends (a command, a copy), or kept for
// as long as its owner lives (the shell, SFTP sessions kept for later calls).
enum class SessionHold { Passing, Kept };

// Why an opening fails at once: every session the server allows is held,
// and none of them by a channel that gives its place back on its own.
inline constexpr std::string_view kNoMoreSessions =
    "the server allows no more sessions on this connection";

struct SessionTimes {
  // How long after one of our sessions was given back the server may still
  // count it: a session is given back once the server has let it go, but a
  // server may let it go on a later turn of its loop than the one that read
  // our close.
  std::chrono::steady_clock::duration reap = std::chrono::milliseconds(250);
  // How long a refusal is taken as the server's limit before an opening past
  // it asks once more. The server may count a session we no longer watch (its
  // process outlived our wait for its end), so the limit learned can be below
  // what it allows once that process ends. Long enough that a burst of calls
  // past the limit (thirty reads at once) costs the server one more refused
  // opening at most; short enough that a call made after the server has made
  // room finds it within seconds.
  std::chrono::steady_clock::duration refusal_held_for = std::chrono::seconds(3);
};

class SessionSlot;

class SessionSlots : public std::enable_shared_from_this<SessionSlots> {
 public:
  using Clock = std::chrono::steady_clock;

  // `limit`: the most at once until the server refuses one.
  explicit SessionSlots(unsigned limit, SessionTimes times = {});

  // Takes a place for a session channel and opens it with `ask`, which
  // tells the place of the server's answer (`SessionSlot::asked`, `opened`,
  // `refused`). A refusal teaches the limit: refused while this connection
  // holds N sessions, the server allows N. A while after it, or once a place
  // of ours came back, an opening past the limit asks the server once more,
  // and a grant raises the limit. Past the limit an opening waits for a
  // place that a passing channel of ours gives back; with every place kept,
  // a passing opening asks the kept sessions that offer theirs, and with
  // none given it fails at once with `kNoMoreSessions`. `end`, or `by` when
  // given, ends the wait.
  template <typename T>
  Result<T> open(SessionHold hold, std::optional<Clock::time_point> by,
                 const std::function<Result<T>(const std::shared_ptr<SessionSlot>&)>& ask) {
    for (;;) {
      auto slot = ORVANE_TRY(take(hold, by));
      for (;;) {
        auto opened = ask(slot);
        if (opened) return opened;
        const auto next = after_failure(*slot, by);
        if (next == Next::Fail) return opened;
        if (next == Next::AnotherPlace) break;
      }
    }
  }

  // The connection ended: every wait fails with `why`.
  void end(std::string why);
  // The most sessions at once, as known now.
  unsigned limit() const;

 private:
  friend class SessionSlot;
  enum class Next { AskAgain, AnotherPlace, Fail };
  Result<std::shared_ptr<SessionSlot>> take(SessionHold hold, std::optional<Clock::time_point> by);
  // What an opening does after `ask` failed with its place.
  Next after_failure(SessionSlot& slot, std::optional<Clock::time_point> by);
  bool may_ask_again(Clock::time_point now) const;

  const SessionTimes times_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  unsigned limit_;           // the most at once; what the server allows once it refused one
  unsigned used_ = 0;        // places taken, by openings, open sessions and closing ones
  unsigned open_ = 0;        // of them, sessions the server confirmed and has not let go
  unsigned passing_ = 0;     // of them, held by channels that give theirs back on their own
  unsigned closing_ = 0;     // of them, held by sessions closed but not yet let go by the server
  std::uint64_t freed_ = 0;  // open sessions given back
  Clock::time_point freed_at_{};  // when a place was last given back
  // The last refusal taken as the limit, and `freed_` then: an opening past
  // the limit asks again once `refusal_held_for` has passed or a place of
  // ours came back, one at a time.
  std::optional<Clock::time_point> refused_at_;
  std::uint64_t refused_freed_ = 0;
  bool asking_again_ = false;
  // What kept sessions offer to give their places (`SessionSlot::offer`), by slot.
  std::map<std::uint64_t, std::function<bool()>> givers_;
  std::uint64_t next_giver_ = 0;
  std::optional<std::string> ended_;  // why the connection ended
};

// One session channel's place: taken before the opening, given back by the
// opener when the opening failed, or by the place itself when it goes
// (after the channel's close, once the server has let the session go).
class SessionSlot {
 public:
  SessionSlot(std::shared_ptr<SessionSlots> slots, SessionHold hold, bool asking_again)
      : slots_(std::move(slots)), hold_(hold), asking_again_(asking_again) {}
  SessionSlot(const SessionSlot&) = delete;
  SessionSlot& operator=(const SessionSlot&) = delete;
  ~SessionSlot() { give_back(); }

  // Once; a session the server had confirmed counts as one it let go.
  void give_back();
  // The channel closes: its place comes back on its own from now on.
  void closing();
  // For a kept session: `give` closes it when its owner holds it idle, and
  // answers whether it did.
  void offer(std::function<bool()> give);
  // The opening goes to the server now.
  void asked();
  // The server granted the opening; a grant past the limit raises it.
  void opened();
  // The server refused the opening.
  void refused();

 private:
  friend class SessionSlots;
  // What `refused` found of the last answer, for the opener; none before
  // the answer or when it was no refusal.
  struct Refusal {
    std::uint64_t freed_seen = 0;
    bool again_at_once = false;
    bool again_soon = false;
  };
  std::optional<Refusal> take_refusal();
  // With the slots' mutex held: the server answered an opening past the
  // limit, or it will not.
  void settle_asking_again();

  std::shared_ptr<SessionSlots> slots_;
  // Guarded by the slots' mutex.
  SessionHold hold_;
  bool asking_again_;  // taken past the limit, to ask the server once more
  bool closing_ = false;
  bool open_ = false;
  std::uint64_t freed_when_asked_ = 0;
  bool given_back_ = false;
  std::optional<std::uint64_t> giver_;  // key of what it offers in `givers_`
  std::optional<Refusal> refusal_;
};

}  // namespace orvane::ssh_wire
