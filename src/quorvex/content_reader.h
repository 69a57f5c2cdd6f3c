// Reads the stored files' contents in index order, one piece of at most
// 1 MiB at a time, each file opened once. Files of one piece are opened and
// read ahead by a few threads, in index order and within a byte budget, so
// a tree of small files is not read one open and one read after another;
// larger files are streamed by the caller's thread as it reaches them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/unique_fd.h"
#include "quorvex/container_error.h"
#include "quorvex/file_index.h"

namespace orvane::quorvex {

struct Piece {
  std::size_t entry = 0;
  std::uint64_t offset = 0;
  bool last_of_file = false;
  std::string bytes;
  // The compressed payload of `bytes`, when the reader was asked to make it
  // (`bytes` is then left empty and `size` holds its length).
  std::optional<std::string> payload;
  std::size_t size = 0;
};

struct ReadAhead {
  std::size_t threads = 4;
  // What a file held ahead counts beyond its bytes, so that many tiny files
  // are bounded too.
  static constexpr std::size_t kFileCost = 256;
  // Bytes of files held ahead at once; a file that alone exceeds it is still
  // read when nothing else is held, so this never stalls.
  std::size_t budget = 8 << 20;
  // Whether the threads also compress what they read.
  bool compress = false;
};

class ContentReader {
 public:
  explicit ContentReader(const std::vector<FileEntry>& entries, ReadAhead ahead = {});
  ContentReader(const ContentReader&) = delete;
  ContentReader& operator=(const ContentReader&) = delete;
  ~ContentReader();

  // The next piece, or nothing past the last file.
  ContainerResult<std::optional<Piece>> next_piece();
  // The most bytes the read-ahead held at once, as counted against the budget.
  std::size_t peak_ahead() const;

 private:
  using Read = ContainerResult<Piece>;
  void read_ahead();
  std::size_t cost(std::size_t entry) const;
  Read take_ahead();

  const std::vector<FileEntry>& entries_;
  const ReadAhead ahead_;
  std::size_t current_ = 0;
  UniqueFd file_;
  std::uint64_t offset_ = 0;

  // Entries read ahead (files of one piece), in index order; those from
  // `taken_` to `claimed_` are in flight, their reads in `window_`.
  std::vector<std::size_t> small_;
  mutable std::mutex mutex_;
  std::condition_variable room_, ready_;
  std::deque<std::optional<Read>> window_;
  std::size_t taken_ = 0, claimed_ = 0, held_ = 0, peak_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace orvane::quorvex
