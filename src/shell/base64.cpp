/*
 * Converts bytes to and from standard base64 with OpenSSL's block functions, feeding them in
 * pieces so each length fits the int those functions take.
 */
#include "shell/base64.h"

#include <openssl/evp.h>

#include <algorithm>

namespace orvane::shell {

namespace {
// Whole groups, within an int: three bytes make four characters.
constexpr std::size_t kBytePiece = 3u << 20;
constexpr std::size_t kTextPiece = 4u << 20;
}  // namespace

std::string base64(std::string_view bytes) {
  // Room for four characters per started group of three bytes, plus the terminating NUL the
  // encoder writes: 5 bytes give 9, of which 8 stay.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  std::size_t at = 0;
  // kBytePiece is a multiple of three, so only the last piece can end in padding.
  for (std::size_t from = 0; from < bytes.size(); from += kBytePiece) {
    std::size_t n = std::min(kBytePiece, bytes.size() - from);
    at += static_cast<std::size_t>(EVP_EncodeBlock(
        reinterpret_cast<unsigned char*>(out.data() + at),
        reinterpret_cast<const unsigned char*>(bytes.data() + from), static_cast<int>(n)));
  }
  out.resize(at);
  return out;
}

std::optional<std::string> unbase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  std::size_t at = 0;
  for (std::size_t from = 0; from < text.size(); from += kTextPiece) {
    std::size_t n = std::min(kTextPiece, text.size() - from);
    int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data() + at),
                                  reinterpret_cast<const unsigned char*>(text.data() + from),
                                  static_cast<int>(n));
    if (written < 0) return std::nullopt;
    at += static_cast<std::size_t>(written);
  }
  // The decoder writes padding as zero bytes.
  std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
  // Four characters always decode to three bytes here: "QQ==" writes 3, and the padding count of 2
  // leaves 1.
  out.resize(at - padding);
  return out;
}

}  // namespace orvane::shell
