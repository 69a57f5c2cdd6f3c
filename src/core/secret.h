// Secrets that are wiped from memory when they are dropped.
#pragma once

#include <openssl/crypto.h>

#include <array>
#include <cstdint>
#include <string>

#include "core/json_io.h"

namespace orvane {

// A text secret (a password) whose bytes are overwritten when it goes.
class SecretString {
 public:
  using json_shape = std::string;  // sent as a text

  SecretString() = default;
  // Takes a copy and wipes the source, short (in-place) texts included.
  explicit SecretString(std::string&& value) : value_(value) { wipe(value); }
  SecretString(SecretString&& o) noexcept : value_(o.value_) { o.wipe(); }
  SecretString& operator=(SecretString&& o) noexcept {
    if (this != &o) {
      wipe();
      value_ = o.value_;
      o.wipe();
    }
    return *this;
  }
  SecretString(const SecretString&) = delete;
  SecretString& operator=(const SecretString&) = delete;
  ~SecretString() { wipe(); }

  const std::string& value() const { return value_; }

 private:
  static void wipe(std::string& s) {
    OPENSSL_cleanse(s.data(), s.capacity());
    s.clear();
  }
  void wipe() { wipe(value_); }
  std::string value_;
};

// A 32-byte key, wiped when dropped.
struct SecretKey {
  std::array<std::uint8_t, 32> bytes{};
  SecretKey() = default;
  SecretKey(const SecretKey&) = default;
  SecretKey& operator=(const SecretKey&) = default;
  ~SecretKey() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

template <>
inline Result<SecretString> from_json<SecretString>(const Json& j) {
  auto text = from_json<std::string>(j);
  if (!text) return fail(std::move(text).error());
  return SecretString(std::move(*text));
}

}  // namespace orvane
