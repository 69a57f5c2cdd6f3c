#include "ssh_wire/session_slots.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace orvane::ssh_wire {

SessionSlots::SessionSlots(unsigned limit, SessionTimes times)
    : times_(times), limit_(std::max(limit, 1u)) {}

void SessionSlots::end(std::string why) {
  {
    std::lock_guard lock(mutex_);
    ended_ = std::move(why);
  }
  changed_.notify_all();
}

unsigned SessionSlots::limit() const {
  std::lock_guard lock(mutex_);
  return limit_;
}

bool SessionSlots::may_ask_again(Clock::time_point now) const {
  return !asking_again_ && refused_at_ &&
         (now - *refused_at_ >= times_.refusal_held_for || freed_ != refused_freed_);
}

Result<std::shared_ptr<SessionSlot>> SessionSlots::take(SessionHold hold,
                                                        std::optional<Clock::time_point> by) {
  std::unique_lock lock(mutex_);
  // Past the limit only a passing session of ours brings a place back, or
  // the answer to an opening that asks the server once more.
  auto settled = [&] { return ended_ || used_ < limit_ || (passing_ == 0 && !asking_again_); };
  for (;;) {
    if (!by) {
      changed_.wait(lock, settled);
    } else if (!changed_.wait_until(lock, *by, settled)) {
      return fail(AppError::text("all " + std::to_string(limit_) +
                                 " sessions of the connection stayed in use"));
    }
    if (ended_) return fail(AppError::text(*ended_));
    const bool ask_again = used_ >= limit_ && may_ask_again(Clock::now());
    if (used_ >= limit_ && !ask_again) {
      // Every place is kept: a kept session that sits idle may give its
      // own to a passing one, which brings it back soon. Asked without the
      // lock: a giver closes its session, which gives up its place here.
      if (hold != SessionHold::Passing || givers_.empty()) {
        return fail(AppError::text(std::string(kNoMoreSessions)));
      }
      std::vector<std::function<bool()>> givers;
      for (const auto& [key, give] : givers_) givers.push_back(give);
      lock.unlock();
      const bool given =
          std::any_of(givers.begin(), givers.end(), [](auto& give) { return give(); });
      givers.clear();
      lock.lock();
      if (!given) return fail(AppError::text(std::string(kNoMoreSessions)));
      continue;  // the place comes back once the server has let that session go
    }
    ++used_;
    if (hold == SessionHold::Passing) ++passing_;
    if (ask_again) asking_again_ = true;
    return std::make_shared<SessionSlot>(shared_from_this(), hold, ask_again);
  }
}

SessionSlots::Next SessionSlots::after_failure(SessionSlot& slot,
                                               std::optional<Clock::time_point> by) {
  const auto refusal = slot.take_refusal();
  const bool again = refusal && (refusal->again_at_once || refusal->again_soon);
  if (!again) slot.give_back();
  if (!refusal) return Next::Fail;
  // Refused with the limit learned: the place went back, freeing none,
  // and the next turn waits for one of ours or fails at once.
  if (!again) return Next::AnotherPlace;
  if (refusal->again_at_once) return Next::AskAgain;
  // The server may still count a session of ours given back just now:
  // asked again once another of ours is given back or the server has had
  // time to let it go.
  std::unique_lock lock(mutex_);
  const auto seen = refusal->freed_seen;
  auto moved = [&] { return ended_ || freed_ != seen; };
  auto until = freed_at_ + times_.reap;
  if (by) until = std::min(until, *by);
  changed_.wait_until(lock, until, moved);
  if (ended_ || (by && Clock::now() >= *by)) {
    lock.unlock();
    slot.give_back();
    return Next::Fail;
  }
  return Next::AskAgain;
}

void SessionSlot::give_back() {
  {
    std::lock_guard lock(slots_->mutex_);
    if (given_back_) return;
    given_back_ = true;
    --slots_->used_;
    if (hold_ == SessionHold::Passing) --slots_->passing_;
    if (closing_) --slots_->closing_;
    if (open_) {
      --slots_->open_;
      ++slots_->freed_;
      slots_->freed_at_ = SessionSlots::Clock::now();
    }
    if (giver_) slots_->givers_.erase(*giver_);
    settle_asking_again();
  }
  slots_->changed_.notify_all();
}

void SessionSlot::closing() {
  {
    std::lock_guard lock(slots_->mutex_);
    if (given_back_ || closing_) return;
    closing_ = true;
    ++slots_->closing_;
    if (hold_ == SessionHold::Kept) {
      hold_ = SessionHold::Passing;
      ++slots_->passing_;
    }
    if (giver_) slots_->givers_.erase(*giver_);
    giver_.reset();
  }
  slots_->changed_.notify_all();
}

void SessionSlot::offer(std::function<bool()> give) {
  std::lock_guard lock(slots_->mutex_);
  if (given_back_ || hold_ == SessionHold::Passing) return;
  if (!giver_) giver_ = slots_->next_giver_++;
  slots_->givers_[*giver_] = std::move(give);
}

void SessionSlot::opened() {
  {
    std::lock_guard lock(slots_->mutex_);
    if (given_back_) return;  // the opener stopped waiting
    open_ = true;
    ++slots_->open_;
    slots_->limit_ = std::max(slots_->limit_, slots_->open_);
    settle_asking_again();
  }
  slots_->changed_.notify_all();
}

void SessionSlot::asked() {
  std::lock_guard lock(slots_->mutex_);
  freed_when_asked_ = slots_->freed_;
}

// The sessions this connection held when it asked, closing ones included
// (the server counts them until it lets them go), are all the server
// allows, for now. Asked again at once when some of them have been let go
// since; soon when one was let go just before, which the server may still
// count for a moment.
void SessionSlot::refused() {
  {
    std::lock_guard lock(slots_->mutex_);
    const auto now = SessionSlots::Clock::now();
    const auto let_go = static_cast<unsigned>(slots_->freed_ - freed_when_asked_);
    refusal_ = {slots_->freed_, let_go > 0,
                let_go == 0 && slots_->closing_ == 0 && slots_->freed_ > 0 &&
                    now - slots_->freed_at_ < slots_->times_.reap};
    slots_->limit_ = std::min(slots_->limit_, slots_->open_ + let_go);
    slots_->refused_at_ = now;
    slots_->refused_freed_ = slots_->freed_;
  }
  slots_->changed_.notify_all();
}

std::optional<SessionSlot::Refusal> SessionSlot::take_refusal() {
  std::lock_guard lock(slots_->mutex_);
  return std::exchange(refusal_, std::nullopt);
}

void SessionSlot::settle_asking_again() {
  if (std::exchange(asking_again_, false)) slots_->asking_again_ = false;
}

}  // namespace orvane::ssh_wire
