#include "sftp_client/sftp_session_cache.h"

#include "sftp_client/sftp_client.h"
#include "ssh_client/ssh_manager.h"

namespace orvane {

Result<std::shared_ptr<SharedSftpSession>> SftpSessionCache::open_sftp_session(
    const std::string& session_id) {
  // The connection is copied out: no lock of the map is held while the
  // channel opens.
  std::shared_ptr<ssh::Connection> connection;
  {
    auto session = ssh_manager_->session(session_id);
    if (!session) return fail(AppError::not_found("SSH session not found: " + session_id));
    connection = (*session)->handle;
  }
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

}  // namespace orvane
