/*
 * Converts a 256-bit key to 60 symbols and back. to_text packs the key bits five at a time into 52
 * alphabet symbols and then appends the symbols from checksum. display_text breaks raw text into
 * hyphen-joined groups of four. parse reverses both steps: it strips hyphens and upper-cases
 * letters, then checks the length and the checksum before it decodes any bit.
 */
#include "quorvex/recovery_key.h"

#include "quorvex/blake3_block.h"

namespace orvane::quorvex::recovery_key {

std::string to_text(const SecretKey& key) {
  std::string text;
  text.reserve(kTextSymbols);
  // 256 bits in groups of 5, most significant first; the last group holds
  // one bit followed by four zero bits.
  for (std::size_t group = 0; group < kDataSymbols; ++group) {
    unsigned value = 0;
    for (std::size_t b = 0; b < 5; ++b) {
      std::size_t bit = group * 5 + b;
      // bit / 8 picks the byte and 7 - bit % 8 counts from that byte's top bit. For example, bit
      // 13 is byte 1 shifted right by 2.
      unsigned v = bit < 256 ? (key.bytes[bit / 8] >> (7 - bit % 8)) & 1u : 0u;
      value = value << 1 | v;
    }
    text += kAlphabet[value];
  }
  text += checksum(text);
  return text;
}

std::string checksum(std::string_view data_symbols) {
  auto hash = blake3_one_block(data_symbols);
  std::string out;
  // Each symbol is the top 5 bits of one hash byte, since >> 3 maps 0..255 onto 0..31. The
  // checksum therefore carries 40 bits taken from the first 8 hash bytes.
  for (std::size_t i = 0; i < kChecksumSymbols; ++i) out += kAlphabet[hash[i] >> 3];
  return out;
}

std::string display_text(std::string_view raw) {
  std::string out;
  // A 60-symbol raw text gives 15 groups. A shorter final group is kept as it is, and empty input
  // gives an empty string.
  for (std::size_t i = 0; i < raw.size(); i += 4) {
    if (i > 0) out += '-';
    out += raw.substr(i, 4);
  }
  return out;
}

ContainerResult<SecretKey> parse(std::string_view input) {
  std::string text;
  text.reserve(input.size());
  for (char c : input) {
    if (c == '-') continue;
    text += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  const SecretString cleaned(std::move(text));
  const std::string& t = cleaned.value();
  if (t.size() != kTextSymbols) return fail(ContainerError::invalid_recovery_key());
  // The checksum is compared before any symbol is decoded, so a typo in the data part shows as
  // checksum_mismatch rather than as an invalid key.
  if (checksum(std::string_view(t).substr(0, kDataSymbols)) != t.substr(kDataSymbols)) {
    return fail(ContainerError::checksum_mismatch());
  }
  SecretKey key;
  for (std::size_t group = 0; group < kDataSymbols; ++group) {
    // Letters outside the alphabet, such as I, L, O or U, fail here and are never mapped to
    // look-alike digits.
    auto at = kAlphabet.find(t[group]);
    if (at == std::string_view::npos) return fail(ContainerError::invalid_recovery_key());
    for (std::size_t b = 0; b < 5; ++b) {
      std::size_t bit = group * 5 + b;
      if (bit >= 256) break;  // the last four bits carry nothing
      // Reads the symbol's five bits from the top down, shifting by 4, then 3, and so on down to
      // 0.
      if ((at >> (4 - b)) & 1u)
        key.bytes[bit / 8] |= static_cast<std::uint8_t>(1u << (7 - bit % 8));
    }
  }
  return key;
}

}  // namespace orvane::quorvex::recovery_key
