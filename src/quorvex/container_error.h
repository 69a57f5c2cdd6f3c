// The encrypted containers' own error values. The container commands answer
// with `display()` as it stands, with no prefix.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "core/app_error.h"
#include "core/expected.h"

namespace orvane::quorvex {

// Pairs a kind with one payload. The constructor is private, so values come only from the static
// factories, and these fix which variant alternative goes with each kind.
class ContainerError {
 public:
  enum class Kind {
    PathNotFound,
    InvalidMagic,
    UnsupportedVersion,
    ZeroKdfSalt,
    ZeroBaseNonce,
    ChecksumMismatch,
    InvalidRecoveryKey,
    CorruptedAt,
    Truncated,
    DecompressionBomb,
    PathTraversal,
    IndexTooLarge,
    TooManyChunks,
    Io,
    Other,
  };

  static ContainerError path_not_found(std::string path) {
    return {Kind::PathNotFound, std::move(path)};
  }
  static ContainerError invalid_magic() { return {Kind::InvalidMagic, {}}; }
  // The 16-bit version is widened so that it shares the uint64_t alternative that display()
  // formats for offsets, limits and lengths.
  static ContainerError unsupported_version(std::uint16_t v) {
    return {Kind::UnsupportedVersion, std::uint64_t{v}};
  }
  static ContainerError zero_kdf_salt() { return {Kind::ZeroKdfSalt, {}}; }
  static ContainerError zero_base_nonce() { return {Kind::ZeroBaseNonce, {}}; }
  static ContainerError checksum_mismatch() { return {Kind::ChecksumMismatch, {}}; }
  static ContainerError invalid_recovery_key() { return {Kind::InvalidRecoveryKey, {}}; }
  static ContainerError corrupted_at(std::uint64_t offset) { return {Kind::CorruptedAt, offset}; }
  static ContainerError truncated() { return {Kind::Truncated, {}}; }
  static ContainerError decompression_bomb(std::uint64_t limit) {
    return {Kind::DecompressionBomb, limit};
  }
  static ContainerError path_traversal(std::string path) {
    return {Kind::PathTraversal, std::move(path)};
  }
  static ContainerError index_too_large(std::uint64_t length) {
    return {Kind::IndexTooLarge, length};
  }
  static ContainerError too_many_chunks() { return {Kind::TooManyChunks, {}}; }
  // A bare IoError is shown without a path, unlike io_at, whose IoAt also carries the file name.
  static ContainerError io(IoError e) { return {Kind::Io, std::move(e)}; }
  static ContainerError io_errno(int code) { return io(IoError::from_errno(code)); }
  // An I/O error on a file the user named, told with its path.
  static ContainerError io_at(int code, std::string path) {
    // The errno code becomes an IoError, and the call delegates to the overload below, so both
    // forms store the same IoAt shape.
    return io_at(IoError::from_errno(code), std::move(path));
  }
  static ContainerError io_at(IoError e, std::string path) {
    return {Kind::Io, IoAt{std::move(e), std::move(path)}};
  }
  static ContainerError other(std::string message) { return {Kind::Other, std::move(message)}; }

  Kind kind() const { return kind_; }
  std::string display() const;

 private:
  struct IoAt {
    IoError error;
    std::string path;
  };
  using Payload = std::variant<std::monostate, std::string, std::uint64_t, IoError, IoAt>;
  ContainerError(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}
  Kind kind_;
  Payload payload_;
};

// Expected with ContainerError as its error type; the .cpp files build the failing side with
// fail(...) and propagate it with ORVANE_TRY.
template <typename T>
using ContainerResult = Expected<T, ContainerError>;

}  // namespace orvane::quorvex
