// The container's byte layout: a 132-byte header, the index chunk count, the
// metadata stream and the content stream, each chunk a u32 length followed
// by the sealed bytes. Integers are little-endian.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/fs_util.h"
#include "core/unique_fd.h"
#include "quorvex/container_error.h"
#include "quorvex/key_hierarchy.h"

namespace orvane::quorvex {

inline constexpr std::string_view kMagic{"ENCQ7\0\0\0", 8};
inline constexpr std::uint16_t kVersion = 1;
inline constexpr std::uint32_t kHeaderLen = 132;
inline constexpr std::uint16_t kFlagSeveral = 1;
inline constexpr std::uint16_t kFlagCompressed = 2;
inline constexpr std::uint16_t kFlagAlways = 4;
inline constexpr std::size_t kPieceSize = 1 << 20;
inline constexpr std::size_t kMaxIndexLen = 100 << 20;
inline constexpr std::size_t kMaxSealedChunk = 10 << 20;
inline constexpr std::size_t kMaxDecompressed = 100 << 20;
inline constexpr std::string_view kExtension = ".enc.q7";

struct ContainerHeader {
  std::uint16_t version = kVersion;
  std::uint32_t header_len = kHeaderLen;
  std::uint16_t flags = 0;
  std::uint8_t compression = 0;
  Salt kdf_salt{};
  Nonce base_nonce{};
  Nonce dek_nonce{};
  WrappedDek wrapped_dek{};
};

// The header's 132 bytes as written.
std::string encode_header(const ContainerHeader& header);

// Writes the container through a small buffer into a file that replaces its
// target only when finished.
class ContainerWriter {
 public:
  explicit ContainerWriter(PendingFile file) : file_(std::move(file)) {}
  ContainerResult<void> write(std::string_view bytes);
  ContainerResult<void> write_chunk(std::string_view sealed);
  ContainerResult<void> write_u32(std::uint32_t value);
  // Flushes and renames the file over its target with `mode`.
  ContainerResult<void> commit(unsigned mode);

 private:
  ContainerResult<void> flush();
  static constexpr std::size_t kBuffer = 8192;
  PendingFile file_;
  std::string buffer_;
};

// Reads the container through a buffer, counting the offset of every byte.
class ContainerReader {
 public:
  explicit ContainerReader(UniqueFd fd) : fd_(std::move(fd)) {}

  // Fills `out` with exactly `n` bytes; fewer before the end gives `short_read`.
  ContainerResult<void> read_exact(char* out, std::size_t n, const ContainerError& short_read);
  ContainerResult<ContainerHeader> read_header();
  // The sealed bytes of the next chunk record, or nothing when the file ends
  // before a whole length field.
  ContainerResult<std::optional<std::string>> read_chunk();
  // True when no byte follows.
  ContainerResult<bool> at_end();
  std::uint64_t offset() const { return offset_; }

 private:
  // Reads what is available into the buffer; 0 at the end of the file.
  ContainerResult<std::size_t> fill();
  static constexpr std::size_t kBuffer = 64 << 10;
  UniqueFd fd_;
  std::string buffer_ = std::string(kBuffer, '\0');
  std::size_t begin_ = 0, end_ = 0;
  std::uint64_t offset_ = 0;
};

}  // namespace orvane::quorvex
