// Sealing of secret fields with the profile's session key (AES-256-GCM).
// A sealed field is nonce (12 bytes) + ciphertext + tag (16 bytes).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "core/rw_lock.h"
#include "core/secret.h"

namespace orvane::crypto {

// Holds the session key: empty until the profile is unlocked.
struct CryptoManager {
  RwLock<std::optional<SecretKey>> session_key;
};

// Seals a text; Encryption "No session key set" before unlocking.
Result<std::string> encrypt(const CryptoManager& crypto, std::string_view text);
// Opens a sealed field back into its text.
Result<std::string> decrypt(const CryptoManager& crypto, std::string_view blob);

}  // namespace orvane::crypto
