/*
 * Encodes the container header and reads and writes its chunk records. ContainerWriter gathers
 * small writes in a buffer and passes large ones straight to the pending file, which commit
 * flushes and installs over its target. ContainerReader reads the descriptor through a window
 * marked by begin_ and end_, and every byte it hands out advances offset_. read_header is meant to
 * come first; read_chunk then walks the length-prefixed records until a clean end.
 */
#include "quorvex/container_format.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orvane::quorvex {

namespace {

// Appends the low `bytes` bytes of value, lowest first: 0x0102 with bytes 2 appends 0x02 then
// 0x01, and any higher bits are dropped.
void put_le(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
}

std::uint64_t get_le(const char* p, int bytes) {
  std::uint64_t v = 0;
  // The cast to uint8_t comes first, so a negative char cannot sign-extend into the high bits.
  for (int i = 0; i < bytes; ++i) v |= std::uint64_t{static_cast<std::uint8_t>(p[i])} << (8 * i);
  return v;
}

template <std::size_t N>
void put_bytes(std::string& out, const std::array<std::uint8_t, N>& a) {
  out.append(reinterpret_cast<const char*>(a.data()), N);
}

template <std::size_t N>
bool all_zero(const std::array<std::uint8_t, N>& a) {
  return std::all_of(a.begin(), a.end(), [](std::uint8_t b) { return b == 0; });
}

// An end inside the header after the magic gives an Io-kind error, while a short magic gives
// invalid_magic.
ContainerError early_end() {
  return ContainerError::io(IoError::custom("failed to fill whole buffer"));
}

}  // namespace

// Twenty fixed bytes come first: 8 magic, 2 version, 4 length, 2 flags, 1 compression and 3 zero
// reserved bytes. The four arrays follow, their sizes set by their types.
std::string encode_header(const ContainerHeader& h) {
  std::string out(kMagic);
  put_le(out, h.version, 2);
  put_le(out, h.header_len, 4);
  put_le(out, h.flags, 2);
  out += static_cast<char>(h.compression);
  out.append(3, '\0');
  put_bytes(out, h.kdf_salt);
  put_bytes(out, h.base_nonce);
  put_bytes(out, h.dek_nonce);
  put_bytes(out, h.wrapped_dek);
  return out;
}

ContainerResult<void> ContainerWriter::flush() {
  if (auto w = file_.write(buffer_); !w) return fail(ContainerError::io(std::move(w).error()));
  // The buffer is cleared only after a successful write, so a failure leaves the bytes buffered.
  buffer_.clear();
  return {};
}

ContainerResult<void> ContainerWriter::write(std::string_view bytes) {
  // With 8000 bytes buffered, 100 more are simply appended. A further 300 first flush the buffer,
  // then get buffered. 9000 bytes are flushed behind the buffer and written directly, which keeps
  // the order.
  if (buffer_.size() + bytes.size() <= kBuffer) {
    buffer_.append(bytes);
    return {};
  }
  ORVANE_TRY(flush());
  if (bytes.size() < kBuffer) {
    buffer_.append(bytes);
    return {};
  }
  if (auto w = file_.write(bytes); !w) return fail(ContainerError::io(std::move(w).error()));
  return {};
}

ContainerResult<void> ContainerWriter::write_u32(std::uint32_t value) {
  std::string le;
  put_le(le, value, 4);
  return write(le);
}

ContainerResult<void> ContainerWriter::write_chunk(std::string_view sealed) {
  ORVANE_TRY(write_u32(static_cast<std::uint32_t>(sealed.size())));
  // Both the length and the body pass through write, so they reach the file in order and stay
  // adjacent.
  return write(sealed);
}

ContainerResult<void> ContainerWriter::commit(unsigned mode) {
  // The buffered tail must reach the file before the commit installs it.
  ORVANE_TRY(flush());
  if (auto c = file_.commit(mode); !c) return fail(ContainerError::io(std::move(c).error()));
  return {};
}

ContainerResult<std::size_t> ContainerReader::fill() {
  // Resetting an emptied window lets the next read use the whole buffer.
  if (begin_ == end_) begin_ = end_ = 0;
  if (end_ == buffer_.size()) return end_ - begin_;
  for (;;) {
    ssize_t n = ::read(fd_.get(), buffer_.data() + end_, buffer_.size() - end_);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(ContainerError::io_errno(errno));
    end_ += static_cast<std::size_t>(n);
    return static_cast<std::size_t>(n);
  }
}

ContainerResult<void> ContainerReader::read_exact(char* out, std::size_t n,
                                                  const ContainerError& short_read) {
  while (n > 0) {
    if (begin_ == end_) {
      // A large read goes straight to its destination.
      if (n >= buffer_.size()) {
        ssize_t got = ::read(fd_.get(), out, n);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail(ContainerError::io_errno(errno));
        // An end of file before n bytes gives the caller's error; the bytes already copied stay in
        // out.
        if (got == 0) return fail(short_read);
        out += got;
        n -= static_cast<std::size_t>(got);
        offset_ += static_cast<std::uint64_t>(got);
        continue;
      }
      if (ORVANE_TRY(fill()) == 0) return fail(short_read);
    }
    std::size_t take = std::min(n, end_ - begin_);
    std::memcpy(out, buffer_.data() + begin_, take);
    begin_ += take;
    out += take;
    n -= take;
    offset_ += take;
  }
  return {};
}

ContainerResult<bool> ContainerReader::at_end() {
  // Buffered bytes are left for later reads; a fill here only probes, and whatever it reads stays
  // buffered.
  if (begin_ != end_) return false;
  return ORVANE_TRY(fill()) == 0;
}

ContainerResult<ContainerHeader> ContainerReader::read_header() {
  ContainerHeader h;
  char magic[8];
  ORVANE_TRY(read_exact(magic, sizeof magic, ContainerError::invalid_magic()));
  if (std::string_view(magic, 8) != kMagic) return fail(ContainerError::invalid_magic());
  char field[8];
  ORVANE_TRY(read_exact(field, 2, early_end()));
  h.version = static_cast<std::uint16_t>(get_le(field, 2));
  // Older versions pass; only a version newer than kVersion is refused.
  if (h.version > kVersion) return fail(ContainerError::unsupported_version(h.version));
  ORVANE_TRY(read_exact(field, 4, early_end()));
  h.header_len = static_cast<std::uint32_t>(get_le(field, 4));
  if (h.header_len != kHeaderLen) return fail(ContainerError::other("Invalid header length"));
  ORVANE_TRY(read_exact(field, 2, early_end()));
  h.flags = static_cast<std::uint16_t>(get_le(field, 2));
  ORVANE_TRY(read_exact(field, 4, early_end()));  // compression byte and reserved: not trusted
  h.compression = static_cast<std::uint8_t>(field[0]);
  auto read_array = [&](auto& a) {
    return read_exact(reinterpret_cast<char*>(a.data()), a.size(), early_end());
  };
  ORVANE_TRY(read_array(h.kdf_salt));
  // An all-zero salt or base nonce is refused before the rest of the header is read.
  if (all_zero(h.kdf_salt)) return fail(ContainerError::zero_kdf_salt());
  ORVANE_TRY(read_array(h.base_nonce));
  if (all_zero(h.base_nonce)) return fail(ContainerError::zero_base_nonce());
  ORVANE_TRY(read_array(h.dek_nonce));
  ORVANE_TRY(read_array(h.wrapped_dek));
  return h;
}

ContainerResult<std::optional<std::string>> ContainerReader::read_chunk() {
  char len_bytes[4];
  std::size_t have = 0;
  // A clean end, also inside the length field, means no chunk is left.
  while (have < 4) {
    if (begin_ == end_ && ORVANE_TRY(fill()) == 0) return std::optional<std::string>();
    std::size_t take = std::min<std::size_t>(4 - have, end_ - begin_);
    std::memcpy(len_bytes + have, buffer_.data() + begin_, take);
    begin_ += take;
    have += take;
    offset_ += take;
  }
  std::uint64_t len = get_le(len_bytes, 4);
  // The length is checked before the allocation, so a corrupt length up to 4 GiB cannot force a
  // buffer larger than 10 MiB.
  if (len > kMaxSealedChunk) {
    return fail(ContainerError::other("Chunk exceeds max size (possible corruption or bomb)"));
  }
  std::string sealed(len, '\0');
  // An end inside the body gives truncated, unlike an end inside the length, which counts as no
  // chunk.
  ORVANE_TRY(read_exact(sealed.data(), sealed.size(), ContainerError::truncated()));
  return std::optional<std::string>(std::move(sealed));
}

}  // namespace orvane::quorvex
