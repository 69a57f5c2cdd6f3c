#pragma once

#include <memory>

#include "server_manager/server_manager.h"

namespace orvane {

// The open SSH sessions of one profile. Its sessions arrive with the SSH client.
class SSHManager {
 public:
  explicit SSHManager(std::shared_ptr<ServerManager> servers) : servers_(std::move(servers)) {}

 private:
  std::shared_ptr<ServerManager> servers_;
};

}  // namespace orvane
