// Sealing and opening of the vault's secret fields: the stored form is the
// padded standard Base64 text of the session-key blob. Reading never fails:
// a value that is not strict Base64 is plain text kept as stored.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "crypto/crypto_manager.h"

namespace orvane::vault {

std::string encode_base64(std::string_view bytes);
// Standard alphabet with canonical padding and zero unused bits; anything
// else (white space, URL-safe letters, missing padding) is refused.
std::optional<std::string> decode_base64_strict(std::string_view text);

// Absent or empty seals to absent; errors are display texts.
Result<std::optional<std::string>> encrypt_field(const crypto::CryptoManager& crypto,
                                                 const std::optional<std::string>& value);
// A value that decodes but does not open reads as absent.
std::optional<std::string> decrypt_field(const crypto::CryptoManager& crypto,
                                         const std::optional<std::string>& value);

// The required variants: the empty text is sealed too, and a value that does
// not open comes back as stored.
Result<std::string> encrypt_required_field(const crypto::CryptoManager& crypto,
                                           const std::string& value);
std::string decrypt_required_field(const crypto::CryptoManager& crypto, const std::string& value);

}  // namespace orvane::vault
