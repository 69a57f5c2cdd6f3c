/*
 * Turns a ContainerError into the message shown to the user. Each kind maps to a fixed text, and
 * the path, number or message is taken from whichever payload alternative that kind's factory
 * stored.
 */
#include "quorvex/container_error.h"

#include "core/fs_util.h"

namespace orvane::quorvex {

std::string ContainerError::display() const {
  // Both lambdas call std::get, which throws std::bad_variant_access on the wrong alternative, so
  // each kind must keep the payload shape its factory gives it.
  auto text = [&] { return std::get<std::string>(payload_); };
  auto number = [&] { return std::to_string(std::get<std::uint64_t>(payload_)); };
  switch (kind_) {
    case Kind::PathNotFound:
      return "Path does not exist: " + shown_path(text());
    case Kind::InvalidMagic:
      return "Not a valid .enc.q7 container (invalid magic bytes)";
    case Kind::UnsupportedVersion:
      return "Unsupported container version: " + number() + ". Please upgrade duzozov-a7.";
    case Kind::ZeroKdfSalt:
      return "Invalid header: KDF salt is all zeros";
    case Kind::ZeroBaseNonce:
      return "Invalid header: base nonce is all zeros";
    case Kind::ChecksumMismatch:
      return "Invalid Recovery Key: checksum mismatch (likely typo)";
    case Kind::InvalidRecoveryKey:
      return "Invalid Recovery Key (decryption failed)";
    case Kind::CorruptedAt:
      return "Container corrupted at byte offset " + number();
    case Kind::Truncated:
      return "Container truncated \xE2\x80\x94 missing last chunk";
    case Kind::DecompressionBomb:
      return "Decompression bomb detected (output would exceed " + number() + " bytes)";
    case Kind::PathTraversal:
      return "Path traversal detected in archive: " + shown_path(text());
    case Kind::IndexTooLarge:
      return "File index exceeds 100 MB limit (" + number() + " bytes)";
    case Kind::TooManyChunks:
      return "Maximum chunk count (2^32) exceeded";
    case Kind::Io:
      // Io holds either a bare IoError, from io or io_errno, or an IoAt, from io_at; only the IoAt
      // form appends the path after the error text.
      if (const auto* at = std::get_if<IoAt>(&payload_)) {
        return at->error.display() + ": " + at->path;
      }
      return std::get<IoError>(payload_).display();
    case Kind::Other:
      return text();
  }
  // Reached only if kind_ holds a value outside the enumerators, since every listed kind returns
  // inside the switch.
  return {};
}

}  // namespace orvane::quorvex
