// Reads the stored files' contents in index order, one piece of at most
// 1 MiB at a time, each file opened once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "containers/container_error.h"
#include "containers/file_index.h"
#include "core/unique_fd.h"

namespace orvane::quorvex {

struct Piece {
  std::size_t entry = 0;
  std::uint64_t offset = 0;
  bool last_of_file = false;
  std::string bytes;
};

class ContentReader {
 public:
  explicit ContentReader(const std::vector<FileEntry>& entries) : entries_(entries) {}
  // The next piece, or nothing past the last file.
  ContainerResult<std::optional<Piece>> next_piece();

 private:
  const std::vector<FileEntry>& entries_;
  std::size_t current_ = 0;
  UniqueFd file_;
  std::uint64_t offset_ = 0;
};

}  // namespace orvane::quorvex
