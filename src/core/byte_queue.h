// Bytes taken from the front and added at the back. Taking only moves an
// offset; the taken part is dropped once it is at least as large as what
// remains (and not tiny), so each byte is moved at most about once however
// the bytes are taken: erasing from the front of a string on every take
// moves the whole rest each time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane {

class ByteQueue {
 public:
  // Below this much taken, dropping it is not worth a move.
  static constexpr std::size_t kCompactAt = 64 * 1024;

  bool empty() const { return start_ == bytes_.size(); }
  std::size_t size() const { return bytes_.size() - start_; }
  const char* data() const { return bytes_.data() + start_; }
  std::string_view view() const { return std::string_view(bytes_).substr(start_); }

  void append(std::string_view more) {
    if (empty()) clear();
    bytes_.append(more);
  }
  // Adopts the string's buffer when nothing is waiting.
  void append(std::string&& more) {
    if (empty()) {
      bytes_ = std::move(more);
      start_ = 0;
    } else {
      bytes_.append(more);
    }
  }

  // Drops the first `n` bytes (at most `size()`).
  void consume(std::size_t n) {
    start_ += n;
    if (start_ >= bytes_.size()) {
      clear();
    } else if (start_ >= kCompactAt && start_ >= bytes_.size() - start_) {
      bytes_.erase(0, start_);
      start_ = 0;
    }
  }

  void clear() {
    bytes_.clear();
    start_ = 0;
  }

 private:
  std::string bytes_;
  std::size_t start_ = 0;
};

}  // namespace orvane
