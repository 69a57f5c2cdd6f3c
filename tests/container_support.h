// Helpers for container tests: containers crafted from an index and pieces
// with a known key, the chunk layout of a container, and trees on disk.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "quorvex/compression.h"
#include "quorvex/container_format.h"
#include "quorvex/file_index.h"
#include "quorvex/key_hierarchy.h"
#include "quorvex/recovery_key.h"

namespace orvane::test {

inline std::string read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_bytes(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), bytes.size());
}

// Every item below `root`: relative path to content ("/" for a folder).
inline std::map<std::string, std::string> tree_of(const std::filesystem::path& root) {
  std::map<std::string, std::string> out;
  for (auto it = std::filesystem::recursive_directory_iterator(root);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    std::string rel = it->path().lexically_relative(root).string();
    out[rel] = it->is_directory() ? "/" : read_bytes(it->path());
  }
  return out;
}

// The same tree with every content longer than a line given as its length
// and a hash, so a failed comparison of large files stays readable.
inline std::map<std::string, std::string> abridged(std::map<std::string, std::string> tree) {
  for (auto& [path, content] : tree) {
    if (content.size() > 64) {
      content = std::to_string(content.size()) + " bytes, hash " +
                std::to_string(std::hash<std::string>{}(content));
    }
  }
  return tree;
}

// The temporary files a restore writes beside its targets, found anywhere
// below `root` without following links.
inline std::vector<std::string> temporaries(const std::filesystem::path& root) {
  std::vector<std::string> found;
  if (!std::filesystem::exists(root)) return found;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (e.path().filename().string().find(".tmp-") != std::string::npos) {
      found.push_back(e.path().string());
    }
  }
  return found;
}

// Bytes that zstd barely shrinks.
inline std::string noise(std::size_t n, std::uint32_t seed) {
  std::string s(n, '\0');
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (auto& c : s) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x);
  }
  return s;
}

// Where each chunk record of a container starts, stream by stream.
struct Layout {
  std::vector<std::size_t> metadata, content;  // offsets of the length fields
  std::uint32_t length_at(const std::string& bytes, std::size_t offset) const {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
      v |= std::uint32_t{static_cast<std::uint8_t>(bytes[offset + i])} << (8 * i);
    return v;
  }
};

inline Layout layout_of(const std::string& bytes) {
  Layout l;
  std::size_t at = quorvex::kHeaderLen;
  std::uint32_t count = l.length_at(bytes, at);
  at += 4;
  for (std::uint32_t i = 0; i < count; ++i) {
    l.metadata.push_back(at);
    at += 4 + l.length_at(bytes, at);
  }
  while (at + 4 <= bytes.size()) {
    l.content.push_back(at);
    at += 4 + l.length_at(bytes, at);
  }
  return l;
}

// Seals chosen plaintexts into a well-formed container under a fixed key,
// so a test can hand the reader an index or content the writer never makes.
struct CraftedContainer {
  SecretKey recovery;
  SecretKey data_key;
  quorvex::ContainerHeader header;
  bool compress = true;

  CraftedContainer() {
    for (std::size_t i = 0; i < 32; ++i) {
      recovery.bytes[i] = static_cast<std::uint8_t>(i + 1);
      data_key.bytes[i] = static_cast<std::uint8_t>(0x80 + i);
    }
    header.flags = quorvex::kFlagCompressed | quorvex::kFlagAlways | quorvex::kFlagSeveral;
    header.compression = 1;
    header.kdf_salt.fill(7);
    header.base_nonce.fill(9);
    header.dek_nonce.fill(11);
    header.wrapped_dek = *quorvex::wrap_dek(quorvex::derive_kek(recovery, header.kdf_salt),
                                            header.dek_nonce, data_key);
  }
  std::string key_text() const {
    return quorvex::recovery_key::display_text(quorvex::recovery_key::to_text(recovery));
  }

  std::string payload(std::string_view piece) const {
    if (!compress) return std::string(piece);
    quorvex::Compressor c;
    return *c.compress(piece);
  }

  // Index slices and content pieces as plaintext; each becomes one chunk,
  // the last of each stream flagged. Payloads may be given raw instead.
  std::string build(const std::vector<std::string>& index_slices,
                    const std::vector<std::string>& pieces, bool raw_payloads = false) const {
    std::string out = quorvex::encode_header(header);
    quorvex::ChunkStream meta(data_key,
                              quorvex::derive_nonce_base(data_key, quorvex::kMetadataNonceLabel));
    quorvex::ChunkStream content(data_key,
                                 quorvex::derive_nonce_base(data_key, quorvex::kContentNonceLabel));
    auto put_u32 = [&](std::uint32_t v) {
      for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
    };
    put_u32(static_cast<std::uint32_t>(index_slices.size()));
    for (std::size_t i = 0; i < index_slices.size(); ++i) {
      std::string sealed = *meta.seal(payload(index_slices[i]), i + 1 == index_slices.size());
      put_u32(static_cast<std::uint32_t>(sealed.size()));
      out += sealed;
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      std::string sealed =
          *content.seal(raw_payloads ? pieces[i] : payload(pieces[i]), i + 1 == pieces.size());
      put_u32(static_cast<std::uint32_t>(sealed.size()));
      out += sealed;
    }
    return out;
  }

  std::string build(const quorvex::FileIndex& index, const std::vector<std::string>& pieces) const {
    return build(std::vector<std::string>{*quorvex::encode_index(index)}, pieces);
  }
};

inline quorvex::FileEntry file_entry(std::string path, std::uint64_t size,
                                     std::uint32_t mode = 0644) {
  quorvex::FileEntry e;
  e.path = std::move(path);
  e.size = size;
  e.mode = mode;
  e.modified = {1'700'000'000, 0};
  return e;
}

inline quorvex::FileEntry dir_entry(std::string path, std::uint32_t mode = 0755) {
  quorvex::FileEntry e = file_entry(std::move(path), 0, mode);
  e.is_dir = true;
  return e;
}

inline quorvex::FileIndex index_of(std::string root, std::vector<quorvex::FileEntry> entries) {
  quorvex::FileIndex index;
  index.root_name = std::move(root);
  for (const auto& e : entries) index.total_size += e.is_dir ? 0 : e.size;
  index.entries = std::move(entries);
  index.created_at = {1'700'000'000, 5};
  return index;
}

}  // namespace orvane::test
