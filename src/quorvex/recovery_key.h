// The recovery key's text: 52 base32 symbols (Crockford's alphabet) for the
// 256 key bits, then 8 checksum symbols from BLAKE3, so a typo is told apart
// from a wrong key.
#pragma once

#include <string>
#include <string_view>

#include "core/secret.h"
#include "quorvex/container_error.h"

namespace orvane::quorvex::recovery_key {

inline constexpr std::string_view kAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
inline constexpr std::size_t kDataSymbols = 52;
inline constexpr std::size_t kChecksumSymbols = 8;
inline constexpr std::size_t kTextSymbols = kDataSymbols + kChecksumSymbols;

// The 60-symbol raw text of a key.
std::string to_text(const SecretKey& key);
// The 8 checksum symbols of 52 data symbols.
std::string checksum(std::string_view data_symbols);
// The raw text in 15 groups of 4 joined by "-".
std::string display_text(std::string_view raw);
// The key from a text as typed: hyphens dropped, case ignored, nothing else forgiven.
ContainerResult<SecretKey> parse(std::string_view input);

}  // namespace orvane::quorvex::recovery_key
