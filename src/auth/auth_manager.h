// The master password: its rules, its stored Argon2id hash, and the session
// key derived from it.
#pragma once

#include <memory>
#include <string_view>

#include "core/app_error.h"
#include "core/secret.h"
#include "db/pool.h"

namespace orvane::auth {

// The four rules, in order; the first broken one is the InvalidInput error.
Result<void> check_password_rules(std::string_view password);

class AuthManager {
 public:
  explicit AuthManager(std::shared_ptr<db::Pool> db) : db_(std::move(db)) {}

  // Stores the hash of a new master password; refuses a second one.
  Result<void> set_master_password(std::string_view password);
  // Checks the password against the stored hash and derives the session key.
  Result<SecretKey> verify_and_derive_key(std::string_view password);

 private:
  std::shared_ptr<db::Pool> db_;
};

}  // namespace orvane::auth
