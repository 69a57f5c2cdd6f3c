#pragma once

#include <memory>

#include "crypto/crypto_manager.h"
#include "db/pool.h"

namespace orvane {

// The saved servers of one profile. Its store arrives with the servers.
class ServerManager {
 public:
  ServerManager(std::shared_ptr<db::Pool> db, std::shared_ptr<CryptoManager> crypto)
      : db_(std::move(db)), crypto_(std::move(crypto)) {}

 private:
  std::shared_ptr<db::Pool> db_;
  std::shared_ptr<CryptoManager> crypto_;  // the profile's one instance
};

}  // namespace orvane
