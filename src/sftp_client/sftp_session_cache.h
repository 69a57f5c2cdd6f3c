// The SFTP sessions of one profile's SSH sessions: one cached per SSH session
// for the file commands, one kept per SSH session for listings, and fresh
// ones for whoever needs a session of its own.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/app_error.h"
#include "core/rw_lock.h"
#include "sftp_client/sftp_client.h"

namespace orvane {

class SSHManager;
namespace ssh {
class Connection;
}

class SftpSessionCache {
 public:
  explicit SftpSessionCache(std::shared_ptr<SSHManager> ssh) : ssh_manager_(std::move(ssh)) {}

  // The SFTP session cached for an SSH session (opened on first use; kept
  // until the profile closes, also after the SSH session is disconnected).
  Result<std::shared_ptr<SharedSftpSession>> get_sftp_session(const std::string& session_id);
  // A fresh SFTP session that nobody else uses.
  Result<std::shared_ptr<SharedSftpSession>> open_sftp_session(const std::string& session_id);

  // Runs a listing of the SSH session on a session of its own: the one kept
  // from an earlier listing when it is free, else a fresh one (then kept
  // when none is). So a listing opens no channel after the first, never
  // waits behind a transfer on the cached session, and listings side by
  // side each have a session. `listing` must only read: when the kept
  // session's channel turns out to have ended before it answered anything
  // (a server may close idle channels) while the connection is up, it runs
  // again on a fresh session, as it would have with no session kept.
  using Listing = std::function<Result<std::vector<FileEntry>>(SharedSftpSession&)>;
  Result<std::vector<FileEntry>> run_listing(const std::string& session_id, const Listing& listing);

 private:
  Result<std::shared_ptr<ssh::Connection>> connection_of(const std::string& session_id);
  // The kept listing session, which is the caller's until given back.
  std::shared_ptr<SharedSftpSession> take_listing_session(const std::string& session_id);
  void give_back_listing_session(const std::string& session_id,
                                 std::shared_ptr<SharedSftpSession> session);

  RwLock<std::map<std::string, std::shared_ptr<SharedSftpSession>>> sftp_sessions_;
  std::mutex listing_mutex_;
  std::map<std::string, std::shared_ptr<SharedSftpSession>> listing_sessions_;
  std::shared_ptr<SSHManager> ssh_manager_;
};

}  // namespace orvane
