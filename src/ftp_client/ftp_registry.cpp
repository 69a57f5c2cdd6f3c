/*
 * Keeps the shared sessions in a map guarded by one lock, held only for the lookup or change
 * itself. Callers get shared pointers, so a session that was found or removed stays alive for as
 * long as a command still holds it.
 */
#include "ftp_client/ftp_registry.h"

namespace orvane::ftp_client {

std::shared_ptr<FtpSession> FtpRegistry::find(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id);
  return it == sessions_.end() ? nullptr : it->second;
}

void FtpRegistry::insert(const std::string& id, std::unique_ptr<FtpConnection> connection) {
  auto session = std::make_shared<FtpSession>();
  session->connection = std::move(connection);
  std::shared_ptr<FtpSession> replaced;
  {
    std::lock_guard lock(mutex_);
    // std::exchange puts the new session in place and returns the old one, or null when the id is
    // new.
    replaced = std::exchange(sessions_[id], std::move(session));
  }
  // `replaced` closes here, outside the map's lock, unless a command still
  // holds it.
}

std::shared_ptr<FtpSession> FtpRegistry::remove(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return nullptr;
  auto session = std::move(it->second);
  sessions_.erase(it);
  return session;
}

FtpRegistry& session_registry() {
  static FtpRegistry registry;
  return registry;
}

}  // namespace orvane::ftp_client
