#include "sftp_client/sftp_session_cache.h"

#include "core/error_text.h"
#include "ssh_client/ssh_manager.h"
#include "ssh_wire/ssh_connection.h"

namespace orvane::sftp {

Result<std::shared_ptr<ssh::Connection>> SessionCache::connection_of(
    const std::string& session_id) {
  // The connection is copied out: no lock of the map is held while a
  // channel opens.
  auto session = ssh_manager_->session(session_id);
  if (!session) {
    return fail(AppError::not_found("SSH session not found: " + quote_for_error(session_id)));
  }
  return (*session)->handle;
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

std::shared_ptr<SharedSession> SessionCache::take_kept_session(const std::string& session_id) {
  std::vector<std::shared_ptr<SharedSession>> dead;  // closed once the lock is let go
  std::lock_guard lock(kept_mutex_);
  // Kept sessions whose connection has ended (a disconnect) are let go here.
  for (auto it = kept_sessions_.begin(); it != kept_sessions_.end();) {
    if (it->second->session->usable()) {
      ++it;
    } else {
      dead.push_back(std::move(it->second));
      it = kept_sessions_.erase(it);
    }
  }
  auto it = kept_sessions_.find(session_id);
  if (it == kept_sessions_.end()) return nullptr;
  auto taken = std::move(it->second);
  kept_sessions_.erase(it);
  return taken;
}

void SessionCache::give_back_kept_session(const std::string& session_id,
                                          std::shared_ptr<SharedSession> session) {
  if (!session->session->usable()) return;
  std::lock_guard lock(kept_mutex_);
  // One is kept; one that another call gave back first wins.
  kept_sessions_.try_emplace(session_id, std::move(session));
}

Result<void> SessionCache::run_aside(const std::string& session_id, bool reads_only,
                                     const Call& call) {
  auto connection = connection_of(session_id);
  if (!connection) {
    (void)take_kept_session(session_id);  // the SSH session is gone: so is its kept session
    return fail(std::move(connection).error());
  }
  if (auto kept = take_kept_session(session_id)) {
    Result<void> done;
    bool closed_while_idle = false;
    {
      std::lock_guard lock(kept->mutex);  // nobody else has it: never waits
      const std::uint64_t answered = kept->session->answered();
      done = call(*kept->session);
      closed_while_idle = !done && kept->session->answered() == answered &&
                          !kept->session->usable() && (*connection)->alive();
    }
    if (!closed_while_idle || !reads_only) {
      give_back_kept_session(session_id, std::move(kept));
      return done;
    }
  }
  auto fresh = ORVANE_TRY(start_sftp_channel(**connection));
  Result<void> done;
  {
    std::lock_guard lock(fresh->mutex);
    done = call(*fresh->session);
  }
  give_back_kept_session(session_id, std::move(fresh));
  return done;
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
  return run_aside(session_id, how.reads_only, call);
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

}  // namespace orvane::sftp
