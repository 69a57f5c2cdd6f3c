// The SFTP sessions of one profile's SSH sessions: one cached per SSH session
// for the file commands, and fresh ones for listings.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "core/app_error.h"
#include "core/rw_lock.h"

namespace orvane {

class SSHManager;
struct SharedSftpSession;

class SftpSessionCache {
 public:
  explicit SftpSessionCache(std::shared_ptr<SSHManager> ssh) : ssh_manager_(std::move(ssh)) {}

  // The SFTP session cached for an SSH session (opened on first use; kept
  // until the profile closes, also after the SSH session is disconnected).
  Result<std::shared_ptr<SharedSftpSession>> get_sftp_session(const std::string& session_id);
  // A fresh SFTP session that nobody else uses.
  Result<std::shared_ptr<SharedSftpSession>> open_sftp_session(const std::string& session_id);

 private:
  RwLock<std::map<std::string, std::shared_ptr<SharedSftpSession>>> sftp_sessions_;
  std::shared_ptr<SSHManager> ssh_manager_;
};

}  // namespace orvane
