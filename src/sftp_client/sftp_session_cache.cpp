#include "sftp_client/sftp_session_cache.h"

#include "core/error_text.h"
#include "ssh_wire/ssh_connection.h"

namespace orvane::sftp_client {

// A session for short calls lent to one call, given back when it goes.
class SessionCache::Lease {
 public:
  Lease(SessionCache& cache, std::string session_id, std::shared_ptr<SharedSession> shared,
        bool was_idle)
      : cache_(&cache),
        session_id_(std::move(session_id)),
        shared_(std::move(shared)),
        was_idle_(was_idle) {}
  Lease(Lease&& other) noexcept
      : cache_(std::exchange(other.cache_, nullptr)),
        session_id_(std::move(other.session_id_)),
        shared_(std::move(other.shared_)),
        was_idle_(other.was_idle_) {}
  Lease& operator=(Lease&&) = delete;
  ~Lease() {
    if (cache_) cache_->give_back(session_id_, std::move(shared_));
  }

  SharedSession& shared() const { return *shared_; }
  // Kept from an earlier call rather than opened for this one.
  bool was_idle() const { return was_idle_; }

 private:
  SessionCache* cache_;  // none once moved from
  std::string session_id_;
  std::shared_ptr<SharedSession> shared_;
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

Result<std::shared_ptr<SharedSession>> SessionCache::open_sftp_session(
    const std::string& session_id) {
  auto connection = ORVANE_TRY(connection_of(session_id));
  return start_sftp_channel(*connection);
}

Result<std::shared_ptr<SharedSession>> SessionCache::get_sftp_session(
    const std::string& session_id) {
  {
    auto cached = sftp_sessions_.read();
    if (auto it = cached->find(session_id); it != cached->end()) return it->second;
  }
  auto opened = open_sftp_session(session_id);
  if (!opened) return opened;
  (*sftp_sessions_.write())[session_id] = *opened;
  return opened;
}

Result<SessionCache::Lease> SessionCache::take_short(const std::string& session_id,
                                                     ssh_wire::Connection& connection) {
  std::optional<std::uint64_t> failures_seen;  // once this call waits
  for (;;) {
    std::vector<std::shared_ptr<SharedSession>> ended;  // closed once the lock is let go
    std::unique_lock lock(short_mutex_);
    // Kept sessions whose channel or connection has ended are let go here.
    for (auto it = short_sessions_.begin(); it != short_sessions_.end();) {
      auto& idle = it->second.idle;
      for (auto& s : idle) {
        if (!s->session->usable()) ended.push_back(std::move(s));
      }
      std::erase(idle, nullptr);
      const bool unused = idle.empty() && it->second.taken == 0 && it->second.waiting == 0;
      it = unused ? short_sessions_.erase(it) : std::next(it);
    }
    ShortSessions& mine = short_sessions_[session_id];
    if (!mine.idle.empty()) {
      auto kept = std::move(mine.idle.back());
      mine.idle.pop_back();
      ++mine.taken;
      return Lease(*this, session_id, std::move(kept), true);
    }
    if (failures_seen && mine.failed_starts != *failures_seen) return fail(*mine.start_error);
    // Once the connection has ended, the opening fails at once with its reason.
    if (mine.taken < kShortSessions || !connection.alive()) {
      ++mine.taken;
      lock.unlock();
      auto opened = start_sftp_channel(connection);
      if (opened) return Lease(*this, session_id, std::move(*opened), false);
      lock.lock();
      ShortSessions& after = short_sessions_[session_id];
      --after.taken;
      ++after.failed_starts;
      after.start_error = opened.error();
      lock.unlock();
      short_returned_.notify_all();
      return fail(std::move(opened).error());
    }
    if (!failures_seen) failures_seen = mine.failed_starts;
    if (ended.empty()) {
      ++mine.waiting;
      short_returned_.wait(lock);
      --mine.waiting;
    }
  }
}

void SessionCache::give_back(const std::string& session_id,
                             std::shared_ptr<SharedSession> session) {
  {
    std::lock_guard lock(short_mutex_);
    ShortSessions& mine = short_sessions_[session_id];
    --mine.taken;
    if (session->session->usable()) mine.idle.push_back(std::move(session));
  }
  // An unusable session closes here, after the lock.
  short_returned_.notify_all();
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
    Session& session = *lease.shared().session;
    std::lock_guard lock(lease.shared().mutex);  // the lease's alone: never waits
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
