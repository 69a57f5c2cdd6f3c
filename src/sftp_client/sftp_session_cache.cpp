#include "sftp_client/sftp_session_cache.h"

#include "core/error_text.h"
#include "ssh_client/ssh_connection.h"
#include "ssh_client/ssh_manager.h"

namespace orvane {

Result<std::shared_ptr<ssh::Connection>> SftpSessionCache::connection_of(
    const std::string& session_id) {
  // The connection is copied out: no lock of the map is held while a
  // channel opens.
  auto session = ssh_manager_->session(session_id);
  if (!session) {
    return fail(AppError::not_found("SSH session not found: " + quote_for_error(session_id)));
  }
  return (*session)->handle;
}

Result<std::shared_ptr<SharedSftpSession>> SftpSessionCache::open_sftp_session(
    const std::string& session_id) {
  auto connection = ORVANE_TRY(connection_of(session_id));
  return sftp_client::start_sftp_channel(*connection);
}

Result<std::shared_ptr<SharedSftpSession>> SftpSessionCache::get_sftp_session(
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

std::shared_ptr<SharedSftpSession> SftpSessionCache::take_listing_session(
    const std::string& session_id) {
  std::vector<std::shared_ptr<SharedSftpSession>> dead;  // closed once the lock is let go
  std::lock_guard lock(listing_mutex_);
  // Kept sessions whose connection has ended (a disconnect) are let go here.
  for (auto it = listing_sessions_.begin(); it != listing_sessions_.end();) {
    if (it->second->session->usable()) {
      ++it;
    } else {
      dead.push_back(std::move(it->second));
      it = listing_sessions_.erase(it);
    }
  }
  auto it = listing_sessions_.find(session_id);
  if (it == listing_sessions_.end()) return nullptr;
  auto taken = std::move(it->second);
  listing_sessions_.erase(it);
  return taken;
}

void SftpSessionCache::give_back_listing_session(const std::string& session_id,
                                                 std::shared_ptr<SharedSftpSession> session) {
  if (!session->session->usable()) return;
  std::lock_guard lock(listing_mutex_);
  // One is kept; one that another listing gave back first wins.
  listing_sessions_.try_emplace(session_id, std::move(session));
}

Result<std::vector<FileEntry>> SftpSessionCache::run_listing(const std::string& session_id,
                                                             const Listing& listing) {
  auto connection = connection_of(session_id);
  if (!connection) {
    (void)take_listing_session(session_id);  // the SSH session is gone: so is its listing session
    return fail(std::move(connection).error());
  }
  if (auto kept = take_listing_session(session_id)) {
    const std::uint64_t answered = kept->session->answered();
    auto listed = listing(*kept);
    const bool closed_while_idle = !listed && kept->session->answered() == answered &&
                                   !kept->session->usable() && (*connection)->alive();
    if (!closed_while_idle) {
      give_back_listing_session(session_id, std::move(kept));
      return listed;
    }
  }
  auto fresh = ORVANE_TRY(sftp_client::start_sftp_channel(**connection));
  auto listed = listing(*fresh);
  give_back_listing_session(session_id, std::move(fresh));
  return listed;
}

}  // namespace orvane
