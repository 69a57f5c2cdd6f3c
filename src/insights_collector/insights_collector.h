#pragma once

#include <memory>

#include "ssh_client/ssh_manager.h"

namespace orvane {

// Remote system insights over the profile's SSH sessions.
class InsightsCollector {
 public:
  explicit InsightsCollector(std::shared_ptr<SSHManager> ssh) : ssh_manager_(std::move(ssh)) {}

 private:
  std::shared_ptr<SSHManager> ssh_manager_;
};

}  // namespace orvane
