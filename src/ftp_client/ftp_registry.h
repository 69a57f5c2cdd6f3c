// The process-wide map of open FTP sessions, keyed by the id the page chose.
// It outlives profiles. The map's lock is held only to find, insert or remove
// a session; each session has its own lock, held across its exchange with the
// server, so a slow server holds up only its own sessions.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "ftp_client/ftp_connection.h"

namespace orvane::ftp_client {

// `ftp_disconnect` never waits for `mutex`: while a command holds it, the
// connection is cancelled (`FtpConnection::abort`) instead.
struct FtpSession {
  std::mutex mutex;  // held by the one command talking to the server
  std::unique_ptr<FtpConnection> connection;
};

class FtpRegistry {
 public:
  std::shared_ptr<FtpSession> find(const std::string& id) const;
  // Inserts under `id`; a session it replaces is closed without QUIT once
  // no command uses it.
  void insert(const std::string& id, std::unique_ptr<FtpConnection> connection);
  std::shared_ptr<FtpSession> remove(const std::string& id);

  // How long a login or a command's replies may take, and the period in
  // which a transfer must make progress; tests shorten it.
  Millis time_limit() const { return time_limit_.load(); }
  void set_time_limit(Millis limit) { time_limit_.store(limit); }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<FtpSession>> sessions_;
  std::atomic<Millis> time_limit_{Millis(30000)};
};

// The one registry of the process, made on first use and never destroyed.
FtpRegistry& session_registry();

}  // namespace orvane::ftp_client
