// The container's keys: the recovery key opens a key-encryption key (HKDF
// with the header's salt), which unwraps the random data key; the data key
// seals every chunk, with a nonce base per stream derived from it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/secret.h"
#include "quorvex/container_error.h"

namespace orvane::quorvex {

inline constexpr std::size_t kSaltLen = 16;
inline constexpr std::size_t kNonceLen = 24;
inline constexpr std::size_t kTagLen = 16;
inline constexpr std::size_t kWrappedDekLen = 32 + kTagLen;

using Salt = std::array<std::uint8_t, kSaltLen>;
using Nonce = std::array<std::uint8_t, kNonceLen>;
using WrappedDek = std::array<std::uint8_t, kWrappedDekLen>;

inline constexpr std::string_view kMetadataNonceLabel = "metadata-nonce";
inline constexpr std::string_view kContentNonceLabel = "content-nonce";

SecretKey derive_kek(const SecretKey& recovery_key, const Salt& salt);
Nonce derive_nonce_base(const SecretKey& data_key, std::string_view label);
Nonce random_nonce();

ContainerResult<WrappedDek> wrap_dek(const SecretKey& kek, const Nonce& dek_nonce,
                                     const SecretKey& data_key);
// A wrong key (or a damaged header) gives InvalidRecoveryKey.
ContainerResult<SecretKey> unwrap_dek(const SecretKey& kek, const Nonce& dek_nonce,
                                      const WrappedDek& wrapped);

// The sealing state of one stream: chunk i is sealed under the nonce base's
// first 20 bytes followed by i (big-endian), with the last flag as its
// associated data, so chunks cannot be reordered, dropped or cut off unseen.
class ChunkStream {
 public:
  ChunkStream(const SecretKey& key, const Nonce& nonce_base) : key_(key), nonce_base_(nonce_base) {}

  // The sealed chunk (ciphertext then tag) of `payload`.
  ContainerResult<std::string> seal(std::string_view payload, bool last);
  // The payload; a chunk that does not open gives CorruptedAt with `offset`.
  ContainerResult<std::string> open(std::string_view sealed, bool last, std::uint64_t offset);

  // The nonce the next chunk gets.
  Nonce next_nonce() const;
  // Lets a test reach the end of the counter without sealing 2^32 chunks.
  void set_counter_for_test(std::uint64_t counter) { counter_ = counter; }

 private:
  SecretKey key_;
  Nonce nonce_base_;
  std::uint64_t counter_ = 0;  // wider than the nonce's field so its end is seen, not wrapped
};

}  // namespace orvane::quorvex
