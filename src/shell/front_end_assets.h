// The built front end, stored Brotli-compressed inside the executable and
// found by path through a perfect hash (one hash, one comparison).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvane::shell {

struct AssetEntry {
  std::string_view path;  // "/assets/index-abc.js"
  const unsigned char* data;
  std::size_t size;  // stored (compressed) bytes
};

struct Displacement {
  std::uint32_t d1;
  std::uint32_t d2;
};

struct ScriptHash {
  enum class Kind { Script, Style };
  Kind kind;
  std::string_view value;  // 'sha256-…'
};

struct FrontEndAssets {
  std::span<const AssetEntry> entries;  // in slot order
  std::uint64_t hash_key = 0;
  std::span<const Displacement> displacements;
  std::span<const ScriptHash> script_hashes;

  // The slot a path hashes to, or nothing for an empty table.
  std::optional<std::size_t> slot_of(std::string_view key) const;
  // The file's decompressed bytes, or nothing (absent or damaged).
  std::optional<std::string> get(std::string_view key) const;
};

// Which displacement pair and which position a key's hash selects.
struct AssetHashParts {
  std::uint32_t g, f1, f2;
};
AssetHashParts asset_hash_parts(std::uint64_t hash_key, std::string_view key);
std::uint32_t asset_slot(const AssetHashParts& h, const Displacement& d, std::size_t entries);

// The table built from the front end at build time.
FrontEndAssets embedded_front_end_assets();

}  // namespace orvane::shell
