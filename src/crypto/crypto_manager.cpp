/*
 * Seals and opens text with AES-256-GCM under the session key read from the CryptoManager's lock.
 * encrypt writes a fresh random 12-byte nonce, the ciphertext and the 16-byte tag into one string.
 * decrypt splits a blob back into those three parts and checks the tag. It returns the text only
 * when the tag authenticates and the text is valid UTF-8.
 */
#include "crypto/crypto_manager.h"

#include <openssl/evp.h>

#include <memory>

#include "core/fs_util.h"
#include "core/secure_random.h"

namespace orvane::crypto {

namespace {

constexpr std::size_t kNonce = 12;
constexpr std::size_t kTag = 16;

struct CipherDeleter {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter>;

const auto* bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

Result<std::string> encrypt(const CryptoManager& crypto, std::string_view text) {
  auto key = crypto.session_key.read();
  if (!*key) return fail(AppError::encryption("No session key set"));
  CipherPtr ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, (*key)->bytes.data(),
                                 nullptr) != 1) {
    return fail(AppError::encryption("Failed to create cipher: cipher setup failed"));
  }
  // One buffer sized for all three parts: 5 bytes of text give 12 + 5 + 16 = 33 bytes.
  std::string out(kNonce + text.size() + kTag, '\0');
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  // The nonce is set by a second init after the key, and it stays as the blob's first 12 bytes so
  // decrypt can read it back.
  fill_random(o, kNonce);
  int len = 0;
  bool ok =
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, nullptr, o) == 1 &&
      EVP_EncryptUpdate(ctx.get(), o + kNonce, &len, bytes(text), static_cast<int>(text.size())) ==
          1 &&
      EVP_EncryptFinal_ex(ctx.get(), o + kNonce + len, &len) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTag, o + kNonce + text.size()) == 1;
  if (!ok) return fail(AppError::encryption("Encryption failed: the cipher failed"));
  return out;
}

Result<std::string> decrypt(const CryptoManager& crypto, std::string_view blob) {
  if (blob.size() < kNonce) return fail(AppError::encryption("Invalid ciphertext length"));
  auto key = crypto.session_key.read();
  if (!*key) return fail(AppError::encryption("No session key set"));
  CipherPtr ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, (*key)->bytes.data(),
                                 bytes(blob.substr(0, kNonce))) != 1) {
    return fail(AppError::encryption("Failed to create cipher: cipher setup failed"));
  }
  const auto failed = [] { return AppError::encryption("Decryption failed: aead error"); };
  std::string_view rest = blob.substr(kNonce);
  if (rest.size() < kTag) return fail(failed());
  std::string_view ciphertext = rest.substr(0, rest.size() - kTag);
  std::string plain(ciphertext.size(), '\0');
  int len = 0;
  // The last 16 bytes are the tag. It must be set before DecryptFinal, which is where
  // authentication is checked.
  std::string tag(rest.substr(ciphertext.size()));
  bool ok = EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len,
                              bytes(ciphertext), static_cast<int>(ciphertext.size())) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, tag.data()) == 1 &&
            EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len,
                                &len) == 1;
  if (!ok) {
    // The buffer may hold unauthenticated plaintext, so it is wiped before the error returns.
    OPENSSL_cleanse(plain.data(), plain.size());
    return fail(failed());
  }
  // Any result other than the text's full length is rejected, and it is reported as the index
  // where valid UTF-8 stops.
  if (auto at = utf8_valid_prefix(plain); at != plain.size()) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return fail(AppError::encryption("Invalid UTF-8: invalid utf-8 sequence from index " +
                                     std::to_string(at)));
  }
  return plain;
}

}  // namespace orvane::crypto
