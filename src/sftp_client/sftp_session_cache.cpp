#include "sftp_client/sftp_session_cache.h"

#include <algorithm>
#include <optional>

#include "core/error_text.h"
#include "ssh_wire/ssh_connection.h"

namespace orvane::sftp_client {

void SessionCache::Turns::next() {
  std::lock_guard lock(mutex);
  next_locked();
}

void SessionCache::Turns::next_locked() {
  ++count;
  changed.notify_all();
}

void SessionCache::Turns::wait(std::unique_lock<std::mutex>& lock) {
  const auto seen = count;
  changed.wait(lock, [&] { return count != seen; });
}

// A session lent to one short call, locked, until the lease goes: one kept
// for short calls (given back then) or the cached one found free.
class SessionCache::Lease {
 public:
  static Lease kept(SessionCache& cache, std::string session_id,
                    std::shared_ptr<SharedSession> shared, bool was_idle) {
    // Nobody else holds a kept session that is not lent: this never waits.
    std::unique_lock lock(shared->mutex);
    return Lease(&cache, std::move(session_id), std::move(shared), std::move(lock), was_idle);
  }
  // The cached session, whose lock the caller took.
  static Lease cached(std::shared_ptr<SharedSession> shared) {
    std::unique_lock lock(shared->mutex, std::adopt_lock);
    return Lease(nullptr, "", std::move(shared), std::move(lock), false);
  }
  Lease(Lease&& other) noexcept
      : cache_(std::exchange(other.cache_, nullptr)),
        session_id_(std::move(other.session_id_)),
        shared_(std::move(other.shared_)),
        lock_(std::move(other.lock_)),
        was_idle_(other.was_idle_) {}
  Lease& operator=(Lease&&) = delete;
  ~Lease() {
    if (lock_.owns_lock()) lock_.unlock();
    if (cache_) cache_->give_back(session_id_, std::move(shared_));
  }

  Session& session() const { return *shared_->session; }
  // Kept from an earlier call rather than opened for this one.
  bool was_idle() const { return was_idle_; }

 private:
  Lease(SessionCache* cache, std::string session_id, std::shared_ptr<SharedSession> shared,
        std::unique_lock<SessionMutex> lock, bool was_idle)
      : cache_(cache),
        session_id_(std::move(session_id)),
        shared_(std::move(shared)),
        lock_(std::move(lock)),
        was_idle_(was_idle) {}

  SessionCache* cache_;  // none for the cached session, or once moved from
  std::string session_id_;
  std::shared_ptr<SharedSession> shared_;
  std::unique_lock<SessionMutex> lock_;
  bool was_idle_;
};

Result<std::shared_ptr<ssh_wire::Connection>> SessionCache::connection_of(
    const std::string& session_id) {
  // The connection is copied out: no lock of the sessions is held while a
  // channel opens.
  auto connection = connections_(session_id);
  if (!connection) {
    return fail(AppError::not_found("SSH session not found: " + quote_for_error(session_id)));
  }
  return connection;
}

Result<std::shared_ptr<SharedSession>> SessionCache::start(ssh_wire::Connection& connection) {
  auto shared = ORVANE_TRY(start_sftp_channel(connection, ssh_wire::SessionHold::Kept));
  shared->mutex.on_unlock([turns = std::weak_ptr<Turns>(turns_)] {
    if (auto t = turns.lock()) t->next();
  });
  shared->session->offer_place([cache = weak_from_this(), session = std::weak_ptr(shared)] {
    auto c = cache.lock();
    return c && c->give_place(session);
  });
  return shared;
}

bool SessionCache::give_place(const std::weak_ptr<SharedSession>& session) {
  auto wanted = session.lock();
  if (!wanted) return false;
  std::shared_ptr<SharedSession> idle;
  {
    std::lock_guard lock(turns_->mutex);
    for (auto& [id, mine] : sessions_) {
      if (auto kept = std::find(mine.idle.begin(), mine.idle.end(), wanted);
          kept != mine.idle.end()) {
        idle = std::move(*kept);
        mine.idle.erase(kept);
        break;
      }
      // Calls take their reference to the cached one under this lock: held
      // by the cache and `wanted` alone, no call uses it or is about to.
      if (mine.cached == wanted && mine.cached.use_count() == 2) {
        idle = std::move(mine.cached);
        break;
      }
    }
  }
  // The last references: the session closes, giving its place back.
  wanted.reset();
  const bool given = idle != nullptr;
  idle.reset();
  return given;
}

Result<std::shared_ptr<SharedSession>> SessionCache::open_sftp_session(
    const std::string& session_id) {
  auto connection = ORVANE_TRY(connection_of(session_id));
  return start_sftp_channel(*connection, ssh_wire::SessionHold::Passing);
}

Result<std::shared_ptr<SharedSession>> SessionCache::get_sftp_session(
    const std::string& session_id) {
  std::unique_lock lock(turns_->mutex);
  std::optional<std::uint64_t> failures_seen;  // once this call waits
  for (;;) {
    Sessions& mine = sessions_[session_id];
    if (mine.cached) {
      auto cached = mine.cached;
      lock.unlock();
      if (!ended_on_live_connection(session_id, *cached)) return cached;
      lock.lock();
      Sessions& still = sessions_[session_id];
      if (still.cached == cached) still.cached.reset();
      lock.unlock();
      // Closed before a new one is asked for: its place is free again.
      cached.reset();
      turns_->next();
      lock.lock();
      continue;
    }
    if (failures_seen && mine.failed_starts != *failures_seen) return fail(*mine.start_error);
    if (!mine.cached_opening) break;
    if (!failures_seen) failures_seen = mine.failed_starts;
    ++mine.waiting;
    turns_->wait(lock);
    --mine.waiting;
  }
  sessions_[session_id].cached_opening = true;
  // Kept ones the server closed while idle go first, giving back their
  // places (and are not made the cached one below).
  std::vector<std::shared_ptr<SharedSession>> ended;
  prune(ended);
  lock.unlock();
  if (!ended.empty()) {
    ended.clear();
    turns_->next();
  }
  auto connection = connection_of(session_id);
  auto opened = connection ? start(**connection) : fail(std::move(connection).error());
  lock.lock();
  turns_->next_locked();
  {
    Sessions& mine = sessions_[session_id];
    mine.cached_opening = false;
    if (opened) {
      mine.cached = *opened;
      return opened;
    }
    if (!no_session_left(opened.error())) {
      ++mine.failed_starts;
      mine.start_error = opened.error();
      return opened;
    }
  }
  // The server allows no more sessions: one kept for short calls becomes
  // the cached one.
  for (;;) {
    Sessions& mine = sessions_[session_id];
    if (mine.cached) return mine.cached;
    if (!mine.idle.empty()) {
      mine.cached = std::move(mine.idle.back());
      mine.idle.pop_back();
      return mine.cached;
    }
    if (mine.taken == 0) return opened;
    turns_->wait(lock);
  }
}

bool SessionCache::ended_on_live_connection(const std::string& session_id, SharedSession& cached) {
  {
    // One in use is its user's to find ended; the check never waits for it.
    std::unique_lock lock(cached.mutex, std::try_to_lock);
    if (!lock.owns_lock() || cached.session->usable()) return false;
  }
  // Once the connection has gone (a disconnect), the session stays: calls
  // on it fail with their own text rather than for want of an SSH session.
  auto connection = connections_(session_id);
  return connection && connection->alive();
}

void SessionCache::prune(std::vector<std::shared_ptr<SharedSession>>& ended) {
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    auto& idle = it->second.idle;
    for (auto& s : idle) {
      if (!s->session->usable()) ended.push_back(std::move(s));
    }
    std::erase(idle, nullptr);
    const bool unused = it->second.none() && it->second.waiting == 0;
    it = unused ? sessions_.erase(it) : std::next(it);
  }
}

Result<SessionCache::Lease> SessionCache::take_short(const std::string& session_id,
                                                     ssh_wire::Connection& connection) {
  // Set when the connection had no place for another session: until one
  // of ours comes back, this call asks for none.
  std::optional<AppError> no_place;
  std::optional<std::uint64_t> failures_seen;  // once this call waits
  for (;;) {
    std::vector<std::shared_ptr<SharedSession>> ended;  // closed once the lock is let go
    std::unique_lock lock(turns_->mutex);
    prune(ended);
    if (!ended.empty()) {
      // Closed before anything is decided: their places are free again.
      lock.unlock();
      ended.clear();
      turns_->next();
      no_place.reset();
      continue;
    }
    Sessions& mine = sessions_[session_id];
    if (!mine.idle.empty()) {
      auto kept = std::move(mine.idle.back());
      mine.idle.pop_back();
      ++mine.taken;
      lock.unlock();
      return Lease::kept(*this, session_id, std::move(kept), true);
    }
    if (failures_seen && mine.failed_starts != *failures_seen) return fail(*mine.start_error);
    // Once the connection has ended, the opening fails at once with its reason.
    if (!no_place && (mine.taken < kShortSessions || !connection.alive())) {
      ++mine.taken;
      lock.unlock();
      auto opened = start(connection);
      if (opened) return Lease::kept(*this, session_id, std::move(*opened), false);
      lock.lock();
      Sessions& after = sessions_[session_id];
      --after.taken;
      if (!no_session_left(opened.error())) {
        ++after.failed_starts;
        after.start_error = opened.error();
        turns_->next_locked();
        return fail(std::move(opened).error());
      }
      lock.unlock();
      no_place = std::move(opened).error();
      continue;
    }
    if (no_place) {
      if (mine.cached && mine.cached->mutex.try_lock()) {
        auto cached = mine.cached;
        lock.unlock();
        return Lease::cached(std::move(cached));
      }
      if (mine.none()) return fail(*no_place);
    }
    if (!failures_seen) failures_seen = mine.failed_starts;
    ++mine.waiting;
    turns_->wait(lock);
    --mine.waiting;
    no_place.reset();  // one of ours came back: its place may be free again
  }
}

void SessionCache::give_back(const std::string& session_id,
                             std::shared_ptr<SharedSession> session) {
  {
    std::lock_guard lock(turns_->mutex);
    Sessions& mine = sessions_[session_id];
    --mine.taken;
    if (session->session->usable()) mine.idle.push_back(std::move(session));
  }
  // An unusable session closes first, giving its place back to the connection.
  session.reset();
  turns_->next();
}

Result<void> SessionCache::run_short(const std::string& session_id, ShortCall how,
                                     const Call& call) {
  if (how.cached_when_free) {
    auto cached = ORVANE_TRY(get_sftp_session(session_id));
    // A transfer holds the cached session for its whole copy: then this
    // call goes aside rather than queue behind it.
    if (std::unique_lock lock(cached->mutex, std::try_to_lock); lock.owns_lock()) {
      return call(*cached->session);
    }
  }
  auto connection = ORVANE_TRY(connection_of(session_id));
  for (;;) {
    Lease lease = ORVANE_TRY(take_short(session_id, *connection));
    Session& session = lease.session();
    const std::uint64_t answered = session.answered();
    auto done = call(session);
    const bool closed_while_idle = !done && lease.was_idle() && session.answered() == answered &&
                                   !session.usable() && connection->alive();
    if (!closed_while_idle || !how.reads_only) return done;
  }
}

Result<std::vector<file_listing::FileEntry>> SessionCache::run_listing(
    const std::string& session_id, const Listing& listing) {
  std::vector<file_listing::FileEntry> entries;
  auto listed = run_short(session_id, {.cached_when_free = false, .reads_only = true},
                          [&](Session& session) -> Result<void> {
                            auto got = listing(session);
                            if (!got) return fail(std::move(got).error());
                            entries = std::move(*got);
                            return {};
                          });
  if (!listed) return fail(std::move(listed).error());
  return entries;
}

}  // namespace orvane::sftp_client
