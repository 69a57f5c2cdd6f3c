/*
 * Builds the container's key chain and seals its chunks. HKDF-SHA256 from OpenSSL turns the
 * recovery key and salt into the key-encryption key, and turns the data key into per-stream nonce
 * bases. libsodium's XChaCha20-Poly1305 wraps and unwraps the data key and seals and opens chunks,
 * each entry point first running a one-time initialisation. ChunkStream's counter picks each
 * chunk's nonce and advances only after a successful seal or open, so chunks must be opened in the
 * order they were sealed.
 */
#include "quorvex/key_hierarchy.h"

#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <sodium.h>

#include <memory>
#include <mutex>

#include "core/fatal.h"
#include "core/secure_random.h"

namespace orvane::quorvex {

namespace {

constexpr std::string_view kKekInfo = "duzozov-a7-v1";
constexpr std::string_view kDekAssociatedData = "dxzhkbh-tsf-u9";
// This is 2^32, the number of values the nonce's four-byte counter field can hold; past it, nonces
// would repeat.
constexpr std::uint64_t kMaxChunks = std::uint64_t{1} << 32;

struct KdfDeleter {
  void operator()(EVP_KDF* k) const { EVP_KDF_free(k); }
  void operator()(EVP_KDF_CTX* c) const { EVP_KDF_CTX_free(c); }
};

// HKDF-SHA256 extract-and-expand; an empty salt means RFC 5869's zero salt.
void hkdf_sha256(const std::uint8_t* ikm, std::size_t ikm_len, const std::uint8_t* salt,
                 std::size_t salt_len, std::string_view info, std::uint8_t* out,
                 std::size_t out_len) {
  // If the fetch fails, both kdf and ctx are null, and the check below stops the process instead
  // of deriving.
  std::unique_ptr<EVP_KDF, KdfDeleter> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
  std::unique_ptr<EVP_KDF_CTX, KdfDeleter> ctx(kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
  // There are five slots: digest, key, an optional salt, info and the end marker.
  OSSL_PARAM params[5];
  std::size_t n = 0;
  // The array is writable because the parameter takes a non-const char pointer; a size of 0 lets
  // OpenSSL take the length from the terminating NUL.
  char digest[] = "SHA256";
  params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
  params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY,
                                                  const_cast<std::uint8_t*>(ikm), ikm_len);
  if (salt_len > 0) {
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT,
                                                    const_cast<std::uint8_t*>(salt), salt_len);
  }
  params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO,
                                                  const_cast<char*>(info.data()), info.size());
  params[n] = OSSL_PARAM_construct_end();
  // HKDF-SHA256 with fixed lengths cannot fail unless the library is broken.
  if (!ctx || EVP_KDF_derive(ctx.get(), out, out_len, params) != 1) {
    fatal("HKDF-SHA256 is unavailable in OpenSSL");
  }
}

void init_sodium() {
  // call_once runs sodium_init a single time even when several threads arrive together.
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) fatal("libsodium could not be initialised");
  });
}

const auto* bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

SecretKey derive_kek(const SecretKey& recovery_key, const Salt& salt) {
  SecretKey kek;
  // The output is as long as the SecretKey's byte array, and the fixed info text keeps this
  // derivation apart from the nonce bases, which use no salt.
  hkdf_sha256(recovery_key.bytes.data(), recovery_key.bytes.size(), salt.data(), salt.size(),
              kKekInfo, kek.bytes.data(), kek.bytes.size());
  return kek;
}

Nonce derive_nonce_base(const SecretKey& data_key, std::string_view label) {
  Nonce base{};
  // With no salt, only the label separates the metadata base from the content base, so the two
  // streams never share nonces under one data key.
  hkdf_sha256(data_key.bytes.data(), data_key.bytes.size(), nullptr, 0, label, base.data(),
              base.size());
  return base;
}

Nonce random_nonce() {
  Nonce n{};
  fill_random(n.data(), n.size());
  return n;
}

ContainerResult<WrappedDek> wrap_dek(const SecretKey& kek, const Nonce& dek_nonce,
                                     const SecretKey& data_key) {
  init_sodium();
  WrappedDek out{};
  unsigned long long len = 0;
  // The ciphertext is written straight into the fixed-size WrappedDek as the data key followed by
  // its 16-byte tag; the check below rejects any result other than kWrappedDekLen (32 + 16).
  if (crypto_aead_xchacha20poly1305_ietf_encrypt(
          out.data(), &len, data_key.bytes.data(), data_key.bytes.size(), bytes(kDekAssociatedData),
          kDekAssociatedData.size(), nullptr, dek_nonce.data(), kek.bytes.data()) != 0) {
    return fail(ContainerError::other("Failed to wrap DEK"));
  }
  if (len != out.size()) return fail(ContainerError::other("Invalid wrapped DEK length"));
  return out;
}

ContainerResult<SecretKey> unwrap_dek(const SecretKey& kek, const Nonce& dek_nonce,
                                      const WrappedDek& wrapped) {
  init_sodium();
  SecretKey key;
  unsigned long long len = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(key.bytes.data(), &len, nullptr, wrapped.data(),
                                                 wrapped.size(), bytes(kDekAssociatedData),
                                                 kDekAssociatedData.size(), dek_nonce.data(),
                                                 kek.bytes.data()) != 0) {
    // A wrong KEK and a tampered wrapped key fail authentication alike, so both are reported as an
    // invalid recovery key.
    return fail(ContainerError::invalid_recovery_key());
  }
  if (len != key.bytes.size()) return fail(ContainerError::other("Invalid unwrapped DEK length"));
  return key;
}

Nonce ChunkStream::next_nonce() const {
  Nonce n = nonce_base_;
  // Bytes 20 to 23 are replaced with the counter's low 32 bits, big-endian; a counter of 258
  // (0x102) gives 00 00 01 02. seal and open refuse counters past the limit, so the dropped high
  // bits never matter.
  for (int i = 0; i < 4; ++i) n[20 + i] = static_cast<std::uint8_t>(counter_ >> (8 * (3 - i)));
  return n;
}

ContainerResult<std::string> ChunkStream::seal(std::string_view payload, bool last) {
  init_sodium();
  if (counter_ >= kMaxChunks) return fail(ContainerError::too_many_chunks());
  Nonce nonce = next_nonce();
  // One byte of associated data, 1 for the final chunk and 0 otherwise. Opening a middle chunk as
  // final fails, which exposes a stream cut short.
  const unsigned char ad = last ? 1 : 0;
  // The ciphertext has the payload's length plus the tag, so a 65536-byte payload gives 65552
  // bytes.
  std::string out(payload.size() + kTagLen, '\0');
  unsigned long long len = 0;
  if (crypto_aead_xchacha20poly1305_ietf_encrypt(reinterpret_cast<unsigned char*>(out.data()), &len,
                                                 bytes(payload), payload.size(), &ad, 1, nullptr,
                                                 nonce.data(), key_.bytes.data()) != 0) {
    return fail(ContainerError::other("Failed to encrypt chunk"));
  }
  // The counter advances only on success, so a failed call does not use up a nonce.
  ++counter_;
  return out;
}

ContainerResult<std::string> ChunkStream::open(std::string_view sealed, bool last,
                                               std::uint64_t offset) {
  init_sodium();
  if (counter_ >= kMaxChunks) return fail(ContainerError::too_many_chunks());
  // Input shorter than a tag cannot be a chunk; it is reported as corruption before libsodium sees
  // it.
  if (sealed.size() < kTagLen) return fail(ContainerError::corrupted_at(offset));
  Nonce nonce = next_nonce();
  const unsigned char ad = last ? 1 : 0;
  std::string out(sealed.size() - kTagLen, '\0');
  unsigned long long len = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(out.data()), &len,
                                                 nullptr, bytes(sealed), sealed.size(), &ad, 1,
                                                 nonce.data(), key_.bytes.data()) != 0) {
    // A wrong key, a chunk out of place, a wrong last flag and altered bytes all end up here.
    return fail(ContainerError::corrupted_at(offset));
  }
  ++counter_;
  return out;
}

}  // namespace orvane::quorvex
