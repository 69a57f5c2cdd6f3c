// The SFTP sessions of one profile's SSH sessions: one cached per SSH session
// for transfers (and short calls when it is free), one kept per SSH session
// for the short calls that find it busy, and fresh ones for whoever needs a
// session of its own.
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

namespace orvane::ssh_client {
class SSHManager;
}

namespace orvane::sftp {

class SessionCache {
 public:
  explicit SessionCache(std::shared_ptr<ssh_client::SSHManager> ssh)
      : ssh_manager_(std::move(ssh)) {}

  // The SFTP session cached for an SSH session (opened on first use; kept
  // until the profile closes, also after the SSH session is disconnected).
  Result<std::shared_ptr<SharedSession>> get_sftp_session(const std::string& session_id);
  // A fresh SFTP session that nobody else uses.
  Result<std::shared_ptr<SharedSession>> open_sftp_session(const std::string& session_id);

  // How a short call may use the SSH session's SFTP sessions.
  struct ShortCall {
    // The cached session may serve it when no transfer holds it (so it runs
    // there after a disconnect too); without, only a session of its own.
    bool cached_when_free = false;
    // It only reads: when the kept session's channel turns out to have ended
    // before it answered anything (a server may close idle channels) while
    // the connection is up, it runs again on a fresh session.
    bool reads_only = false;
  };
  using Call = std::function<Result<void>(Session&)>;
  // Runs a short call of the SSH session (a listing, a small file, a
  // create, delete or rename) under the lock of a session no transfer
  // holds: the cached one when allowed and free, else the one kept for
  // short calls when free, else a fresh one (then kept when none is). So a
  // short call never queues behind a transfer, opens no channel after the
  // first, and short calls side by side each have a session.
  Result<void> run_short(const std::string& session_id, ShortCall how, const Call& call);

  // A listing as a short call on a session of its own (never the cached one).
  using Listing = std::function<Result<std::vector<file_listing::FileEntry>>(Session&)>;
  Result<std::vector<file_listing::FileEntry>> run_listing(const std::string& session_id,
                                                           const Listing& listing);

 private:
  Result<std::shared_ptr<ssh::Connection>> connection_of(const std::string& session_id);
  Result<void> run_aside(const std::string& session_id, bool reads_only, const Call& call);
  // The session kept for short calls, which is the caller's until given back.
  std::shared_ptr<SharedSession> take_kept_session(const std::string& session_id);
  void give_back_kept_session(const std::string& session_id,
                              std::shared_ptr<SharedSession> session);

  RwLock<std::map<std::string, std::shared_ptr<SharedSession>>> sftp_sessions_;
  std::mutex kept_mutex_;  // guards kept_sessions_ only, never held across a request
  std::map<std::string, std::shared_ptr<SharedSession>> kept_sessions_;
  std::shared_ptr<ssh_client::SSHManager> ssh_manager_;
};

}  // namespace orvane::sftp
