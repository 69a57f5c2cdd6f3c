// Sealing and opening secret fields with the session key.
#include <gtest/gtest.h>

#include "crypto/crypto_manager.h"

namespace orvane {
namespace {

// Every byte of the session key is set to `fill`, so Keyed(7) and Keyed(8) hold different keys,
// which the wrong-key case relies on.
struct Keyed : crypto::CryptoManager {
  explicit Keyed(std::uint8_t fill) {
    SecretKey key;
    key.bytes.fill(fill);
    *session_key.write() = key;
  }
};

// Returns the error's text, or "(no error)" on success, so an unexpected success shows as a text
// mismatch rather than a read of an absent error.
std::string error_of(const Result<std::string>& r) {
  return r ? "(no error)" : r.error().to_string();
}

TEST(FieldEncryption, SealsWithFreshNoncesAndOpensAgain) {
  Keyed c(7);
  for (const std::string& text : std::vector<std::string>{
           "", "hunter2", "p\xC3\xA4ss \xF0\x9F\x94\x91", std::string(5000, 'x')}) {
    auto a = crypto::encrypt(c, text);
    auto b = crypto::encrypt(c, text);
    ASSERT_TRUE(a && b);
    // Sealing adds 28 bytes whatever the length: the empty text seals to 28 bytes and "hunter2" to
    // 35.
    EXPECT_EQ(a->size(), text.size() + 28);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(*crypto::decrypt(c, *a), text);
    EXPECT_EQ(*crypto::decrypt(c, *b), text);
  }
}

TEST(FieldEncryption, FailuresHaveTheirTexts) {
  crypto::CryptoManager no_key;
  Keyed c(7);
  Keyed other(8);
  auto sealed = *crypto::encrypt(c, "secret");
  const char* kFailed = "Encryption error: Decryption failed: aead error";

  EXPECT_EQ(error_of(crypto::encrypt(no_key, "x")), "Encryption error: No session key set");
  EXPECT_EQ(error_of(crypto::decrypt(no_key, sealed)), "Encryption error: No session key set");
  // Too short for a nonce: reported before the key is looked at.
  EXPECT_EQ(error_of(crypto::decrypt(no_key, std::string(11, 'a'))),
            "Encryption error: Invalid ciphertext length");
  // A bare 12 bytes passes the length check but still fails, as do a sealed text cut to 27 bytes
  // and one sealed under another key; every cause gives the same text.
  EXPECT_EQ(error_of(crypto::decrypt(c, std::string(12, 'a'))), kFailed);
  EXPECT_EQ(error_of(crypto::decrypt(c, sealed.substr(0, 27))), kFailed);
  EXPECT_EQ(error_of(crypto::decrypt(other, sealed)), kFailed);
  // The sealed "secret" is 6 + 28 = 34 bytes, so this tries all 272 single-bit flips; each one
  // must fail.
  for (std::size_t bit = 0; bit < sealed.size() * 8; ++bit) {
    std::string flipped = sealed;
    flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
    ASSERT_EQ(error_of(crypto::decrypt(c, flipped)), kFailed) << "bit " << bit;
  }
  // Sealing takes any bytes. On opening, the 0xFF at index 2 fails the UTF-8 check after the text
  // has been authenticated.
  auto not_text = *crypto::encrypt(c, "ok\xFFno");
  EXPECT_EQ(error_of(crypto::decrypt(c, not_text)),
            "Encryption error: Invalid UTF-8: invalid utf-8 sequence from index 2");
}

}  // namespace
}  // namespace orvane
