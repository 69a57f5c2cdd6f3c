/*
 * Encodes and decodes standard padded base64, and uses it to turn optional or required text fields
 * into sealed text and back through the crypto manager. Encryption seals the value and keeps the
 * base64 of the sealed bytes. Decryption first tries strict base64, and text that is not strict
 * base64 is returned unchanged, so values stored as plain text still read back.
 */
#include "vault/vault_field.h"

#include <array>
#include <cstdint>

namespace orvane::vault {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Reverse of kAlphabet, built at compile time; each byte outside it, '=' included, maps to -1.
constexpr std::array<std::int8_t, 256> kDecode = [] {
  std::array<std::int8_t, 256> table{};
  table.fill(-1);
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  }
  return table;
}();

}  // namespace

std::string encode_base64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto byte = [&](std::size_t k) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k]));
  };
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t n = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  // One leftover byte gives two letters and "==", two leftover bytes give three letters and "=".
  if (std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t n = byte(i) << 16 | (rest == 2 ? byte(i + 1) << 8 : 0);
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> decode_base64_strict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t pad = 0;
  // Only the last group can carry padding; an '=' in any other place decodes to -1 and the text is
  // refused.
  if (!text.empty() && text.back() == '=') pad = text[text.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    std::size_t letters = last ? 4 - pad : 4;
    std::uint32_t n = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      std::int8_t v = 0;
      if (k < letters) {
        v = kDecode[static_cast<unsigned char>(text[i + k])];
        if (v < 0) return std::nullopt;
      }
      n = n << 6 | static_cast<std::uint32_t>(v);
    }
    // The bits the padding stands for must be zero, so each text has one decoding.
    if (letters == 3 && (n & 0xFF) != 0) return std::nullopt;
    // For "QQ==", n is 16<<18 | 16<<12 = 0x410000, whose low 16 bits are zero, so it yields the
    // one byte 0x41; "QR==" leaves 0x1000 there and is refused.
    if (letters == 2 && (n & 0xFFFF) != 0) return std::nullopt;
    out += static_cast<char>(n >> 16);
    if (letters > 2) out += static_cast<char>((n >> 8) & 0xFF);
    if (letters > 3) out += static_cast<char>(n & 0xFF);
  }
  return out;
}

Result<std::optional<std::string>> encrypt_field(const crypto::CryptoManager& crypto,
                                                 const std::optional<std::string>& value) {
  // An absent or empty value stays absent and is never sealed.
  if (!value || value->empty()) return std::optional<std::string>();
  auto sealed = encrypt_required_field(crypto, *value);
  if (!sealed) return fail(std::move(sealed).error());
  return std::optional<std::string>(std::move(*sealed));
}

std::optional<std::string> decrypt_field(const crypto::CryptoManager& crypto,
                                         const std::optional<std::string>& value) {
  if (!value || value->empty()) return std::nullopt;
  auto bytes = decode_base64_strict(*value);
  // Text that is not strict base64 is treated as stored unsealed and returned as is; base64 that
  // fails to open gives nothing.
  if (!bytes) return value;
  auto opened = crypto::decrypt(crypto, *bytes);
  if (!opened) return std::nullopt;
  return std::move(*opened);
}

Result<std::string> encrypt_required_field(const crypto::CryptoManager& crypto,
                                           const std::string& value) {
  auto sealed = crypto::encrypt(crypto, value);
  if (!sealed) return fail(std::move(sealed).error());
  return encode_base64(*sealed);
}

std::string decrypt_required_field(const crypto::CryptoManager& crypto, const std::string& value) {
  auto bytes = decode_base64_strict(value);
  // Unlike decrypt_field, both a failed decode and a failed opening return the stored text
  // unchanged.
  if (!bytes) return value;
  auto opened = crypto::decrypt(crypto, *bytes);
  if (!opened) return value;
  return std::move(*opened);
}

}  // namespace orvane::vault
