// The SFTP sessions of one profile's SSH sessions: one cached per SSH session
// for transfers (and short calls when it is free), a few kept per SSH
// session for the short calls, and fresh ones for whoever needs a session
// of its own. They hold no more of the connection's sessions than the
// server allows: past its limit a call takes its turn on those it has, and
// one that sits idle gives its place to another feature's passing session
// (the editor's, insights'), to be opened again when next needed.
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
#include "sftp_client/sftp_client.h"
#include "ssh_wire/session_connection.h"

namespace orvane::sftp_client {

// Made shared: its kept sessions offer their places to their connections'
// openings through weak references to it.
class SessionCache : public std::enable_shared_from_this<SessionCache> {
 public:
  explicit SessionCache(ssh_wire::SessionConnection connections)
      : connections_(std::move(connections)) {}

  // The SFTP session cached for an SSH session (opened on first use by one
  // caller while the others wait for it, and fail with it; kept until the
  // profile closes, also after the SSH session is disconnected, unless it
  // gave its place while idle). One whose channel ended while its
  // connection is up (the server closed it, a protocol error or a time
  // limit ended it) is let go when next asked for while nobody uses it, and
  // a new one opened. When the server allows no
  // more sessions, one kept for short calls becomes the cached one: an idle
  // one at once, else the first one given back.
  Result<std::shared_ptr<SharedSession>> get_sftp_session(const std::string& session_id);
  // A fresh SFTP session that nobody else uses.
  Result<std::shared_ptr<SharedSession>> open_sftp_session(const std::string& session_id);

  // How a short call may use the SSH session's SFTP sessions.
  struct ShortCall {
    // The cached session may serve it when no transfer holds it (so it runs
    // there after a disconnect too); without, only a session for short
    // calls, unless the server allows no more of them.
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
  // `kShortSessions` are and the server allows it, else the cached one
  // when free; else it waits for one of them to be given back. So a short
  // call never queues behind a transfer while the server allows another
  // session, and the channels stay bounded. With no SFTP session of its own
  // to wait for and none the server allows, it fails at once. The wait ends
  // when the connection does: the calls holding the sessions fail then and
  // give them back. A start that fails while a call waits fails the call
  // too, with the start's error: a server that never answers a start would
  // otherwise hold the waiting calls a time limit each, one after another.
  Result<void> run_short(const std::string& session_id, ShortCall how, const Call& call);

  // A listing as a short call on a session for short calls (never the
  // cached one while the server allows another).
  using Listing = std::function<Result<std::vector<file_listing::FileEntry>>(Session&)>;
  Result<std::vector<file_listing::FileEntry>> run_listing(const std::string& session_id,
                                                           const Listing& listing);

 private:
  // The sessions short calls of one SSH session run on at once. With the
  // cached one and the shell they leave room, within the ten sessions
  // OpenSSH allows a connection, for remote commands and the editor's copies.
  static constexpr std::size_t kShortSessions = 4;

  class Lease;
  // Those of one SSH session.
  struct Sessions {
    std::shared_ptr<SharedSession> cached;
    bool cached_opening = false;
    std::vector<std::shared_ptr<SharedSession>> idle;  // kept for short calls, not lent
    std::size_t taken = 0;                             // kept ones lent out or being opened
    std::size_t waiting = 0;  // calls waiting for one: the entry stays while any does
    // Starts that failed otherwise than for want of a place, and the last
    // one's error: the calls waiting meanwhile fail with it.
    std::uint64_t failed_starts = 0;
    std::optional<AppError> start_error;

    // Nothing here will come free for a waiting call.
    bool none() const { return !cached && !cached_opening && idle.empty() && taken == 0; }
  };
  // Guards the sessions and counts what may let a waiting call go on. The
  // sessions' unlocks reach it, and may come after the cache has gone.
  struct Turns {
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t count = 0;  // sessions given back or unlocked, openings ended

    void next();
    void next_locked();
    // Until the count moves on from what the caller, holding the lock, saw.
    void wait(std::unique_lock<std::mutex>& lock);
  };

  Result<std::shared_ptr<ssh_wire::Connection>> connection_of(const std::string& session_id);
  // A session of the cache's own, kept on the connection; its unlocks wake
  // the calls that wait for a session.
  Result<std::shared_ptr<SharedSession>> start(ssh_wire::Connection& connection);
  // Lets `session` go when it sits idle (kept for short calls and not lent,
  // or the cached one that no call holds), closing it so that a passing
  // opening of its connection takes its place; opened again when next
  // needed. Whether it did. Called by the connection with none of its locks
  // held.
  bool give_place(const std::weak_ptr<SharedSession>& session);
  // A session for a short call, the caller's (and locked) until the lease goes.
  Result<Lease> take_short(const std::string& session_id, ssh_wire::Connection& connection);
  void give_back(const std::string& session_id, std::shared_ptr<SharedSession> session);
  // The cached session ended while its connection is up and nobody uses it.
  bool ended_on_live_connection(const std::string& session_id, SharedSession& cached);
  // Lets go of kept sessions whose channel or connection has ended, and of
  // SSH sessions with nothing left; the caller closes them after the lock.
  void prune(std::vector<std::shared_ptr<SharedSession>>& ended);

  std::shared_ptr<Turns> turns_ = std::make_shared<Turns>();
  std::map<std::string, Sessions> sessions_;  // guarded by turns_->mutex
  ssh_wire::SessionConnection connections_;
};

}  // namespace orvane::sftp_client
