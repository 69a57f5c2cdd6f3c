// The SFTP sessions of one profile's SSH sessions: one cached per SSH session
// for transfers (and short calls when it is free), a few kept per SSH
// session for the short calls, and fresh ones for whoever needs a session
// of its own.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/app_error.h"
#include "core/rw_lock.h"
#include "sftp_client/sftp_client.h"
#include "ssh_wire/session_connection.h"

namespace orvane::sftp_client {

class SessionCache {
 public:
  explicit SessionCache(ssh_wire::SessionConnection connections)
      : connections_(std::move(connections)) {}

  // The SFTP session cached for an SSH session (opened on first use; kept
  // until the profile closes, also after the SSH session is disconnected).
  Result<std::shared_ptr<SharedSession>> get_sftp_session(const std::string& session_id);
  // A fresh SFTP session that nobody else uses.
  Result<std::shared_ptr<SharedSession>> open_sftp_session(const std::string& session_id);

  // How a short call may use the SSH session's SFTP sessions.
  struct ShortCall {
    // The cached session may serve it when no transfer holds it (so it runs
    // there after a disconnect too); without, only a session for short calls.
    bool cached_when_free = false;
    // It only reads: when a kept session's channel turns out to have ended
    // before it answered anything (a server may close idle channels) while
    // the connection is up, it runs again on another session.
    bool reads_only = false;
  };
  using Call = std::function<Result<void>(Session&)>;
  // Runs a short call of the SSH session (a listing, a small file, a
  // create, delete or rename) under the lock of a session no transfer
  // holds: the cached one when allowed and free, else one kept for short
  // calls when one is free, else a new one while fewer than
  // `kShortSessions` are, else it waits for one to come free. So a short
  // call never queues behind a transfer and the channels stay bounded. The
  // wait ends when the connection does: the calls holding the sessions
  // fail then and give them back. A start that fails while a call waits
  // fails the call too, with the start's error: a server that never
  // answers a start would otherwise hold the waiting calls a time limit
  // each, one after another.
  Result<void> run_short(const std::string& session_id, ShortCall how, const Call& call);

  // A listing as a short call on a session for short calls (never the cached one).
  using Listing = std::function<Result<std::vector<file_listing::FileEntry>>(Session&)>;
  Result<std::vector<file_listing::FileEntry>> run_listing(const std::string& session_id,
                                                           const Listing& listing);

 private:
  // The sessions short calls of one SSH session run on at once. With the
  // cached one and the shell they leave room, within the ten sessions
  // OpenSSH allows a connection, for remote commands and the editor's copies.
  static constexpr std::size_t kShortSessions = 4;

  class Lease;
  Result<std::shared_ptr<ssh_wire::Connection>> connection_of(const std::string& session_id);
  // A session for short calls, the caller's until the lease goes.
  Result<Lease> take_short(const std::string& session_id, ssh_wire::Connection& connection);
  void give_back(const std::string& session_id, std::shared_ptr<SharedSession> session);

  RwLock<std::map<std::string, std::shared_ptr<SharedSession>>> sftp_sessions_;

  // The sessions for short calls of one SSH session.
  struct ShortSessions {
    std::vector<std::shared_ptr<SharedSession>> idle;
    std::size_t taken = 0;    // lent out or being opened
    std::size_t waiting = 0;  // calls waiting for one: the entry stays while any does
    std::uint64_t failed_starts = 0;
    std::optional<AppError> start_error;  // the last failed start's
  };
  std::mutex short_mutex_;  // guards short_sessions_ only, never held across a request
  std::condition_variable short_returned_;
  std::map<std::string, ShortSessions> short_sessions_;

  ssh_wire::SessionConnection connections_;
};

}  // namespace orvane::sftp_client
