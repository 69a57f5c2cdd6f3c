// Build tool: compresses every file of a built front-end folder with Brotli
// and writes a C++ source holding them in a perfect-hash table, with the
// SHA-256 hashes of the scripts.
//
//   embed_assets DIST_DIR OUT.cpp FUNCTION_NAME
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "shell/front_end_assets.h"
#include "tools/byte_literal.h"

namespace fs = std::filesystem;
using orvane::shell::asset_hash_parts;
using orvane::shell::asset_slot;
using orvane::shell::AssetHashParts;
using orvane::shell::Displacement;

namespace {

struct File {
  std::string path;
  std::string bytes;
  std::string compressed;
};

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string brotli(const std::string& in) {
  std::string out(BrotliEncoderMaxCompressedSize(in.size()) + 64, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(11, 22, BROTLI_MODE_GENERIC, in.size(),
                             reinterpret_cast<const std::uint8_t*>(in.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    std::cerr << "embed_assets: compression failed\n";
    std::exit(1);
  }
  out.resize(size);
  return out;
}

std::string sha256_base64(const std::string& in) {
  unsigned char digest[32];
  unsigned int len = 0;
  EVP_Digest(in.data(), in.size(), digest, &len, EVP_sha256(), nullptr);
  unsigned char b64[64];
  int n = EVP_EncodeBlock(b64, digest, static_cast<int>(len));
  return std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n));
}

std::uint64_t splitmix64(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

struct Table {
  std::uint64_t key;
  std::vector<Displacement> displacements;
  std::vector<std::size_t> slot_of_file;
};

// Chooses a hash key and one displacement pair per bucket so that every path
// lands on a slot of its own.
bool try_build(const std::vector<File>& files, std::uint64_t key, Table& out) {
  const std::size_t n = files.size();
  const std::size_t buckets = (n + 4) / 5;
  std::vector<AssetHashParts> hashes;
  std::vector<std::vector<std::size_t>> members(buckets);
  for (std::size_t i = 0; i < n; ++i) {
    hashes.push_back(asset_hash_parts(key, files[i].path));
    members[hashes[i].g % buckets].push_back(i);
  }
  std::vector<std::size_t> order(buckets);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](auto a, auto b) { return members[a].size() > members[b].size(); });
  std::vector<bool> taken(n, false);
  out.key = key;
  out.displacements.assign(buckets, {0, 0});
  out.slot_of_file.assign(n, 0);
  for (std::size_t b : order) {
    bool placed = false;
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        std::vector<std::size_t> slots;
        bool ok = true;
        for (std::size_t i : members[b]) {
          std::size_t s = asset_slot(hashes[i], {d1, d2}, n);
          if (taken[s] || std::find(slots.begin(), slots.end(), s) != slots.end()) {
            ok = false;
            break;
          }
          slots.push_back(s);
        }
        if (!ok) continue;
        for (std::size_t k = 0; k < slots.size(); ++k) {
          taken[slots[k]] = true;
          out.slot_of_file[members[b][k]] = slots[k];
        }
        out.displacements[b] = {d1, d2};
        placed = true;
      }
    }
    if (!placed) return false;
  }
  return true;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: embed_assets DIST_DIR OUT.cpp FUNCTION_NAME\n";
    return 2;
  }
  fs::path dist = argv[1];
  std::vector<File> files;
  for (const auto& e : fs::recursive_directory_iterator(dist)) {
    if (!e.is_regular_file()) continue;
    std::string rel = fs::relative(e.path(), dist).generic_string();
    File f{"/" + rel, read_all(e.path()), {}};
    f.compressed = brotli(f.bytes);
    files.push_back(std::move(f));
  }
  std::sort(files.begin(), files.end(), [](auto& a, auto& b) { return a.path < b.path; });
  if (files.empty()) {
    std::cerr << "embed_assets: no files in " << dist << "\n";
    return 1;
  }

  Table table;
  std::uint64_t seed = 0x6f7276616e65ULL;
  bool built = false;
  for (int attempt = 0; attempt < 10000 && !built; ++attempt) {
    built = try_build(files, splitmix64(seed), table);
  }
  if (!built) {
    std::cerr << "embed_assets: no perfect hash found\n";
    return 1;
  }

  std::vector<const File*> scripts;
  for (const auto& f : files) {
    if (f.path.size() > 3 && f.path.ends_with(".js")) scripts.push_back(&f);
  }
  std::stable_sort(scripts.begin(), scripts.end(),
                   [](auto a, auto b) { return lower(a->path) < lower(b->path); });

  std::ofstream os(argv[2], std::ios::binary);
  os << "// Generated by embed_assets from the built front end. Do not edit.\n"
     << "#include \"shell/front_end_assets.h\"\n\nnamespace orvane::shell {\nnamespace {\n\n";
  std::vector<std::size_t> file_at_slot(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) file_at_slot[table.slot_of_file[i]] = i;
  for (std::size_t s = 0; s < files.size(); ++s) {
    const File& f = files[file_at_slot[s]];
    os << "// " << f.path << ": " << f.bytes.size() << " bytes\n";
    os << "constexpr char kData" << s << "[] =\n    ";
    orvane::tools::write_byte_literal(os, f.compressed);
    os << ";\n\n";
  }
  os << "const AssetEntry kEntries[] = {\n";
  for (std::size_t s = 0; s < files.size(); ++s) {
    const File& f = files[file_at_slot[s]];
    os << "    {\"" << f.path << "\", reinterpret_cast<const unsigned char*>(kData" << s << "), "
       << f.compressed.size() << "},\n";
  }
  os << "};\n\nconstexpr Displacement kDisplacements[] = {\n";
  for (const auto& d : table.displacements) os << "    {" << d.d1 << "u, " << d.d2 << "u},\n";
  os << "};\n\n";
  if (scripts.empty()) {
    os << "constexpr std::span<const ScriptHash> kScriptHashes{};\n\n";
  } else {
    os << "constexpr ScriptHash kScriptHashes[] = {\n";
    for (const File* f : scripts) {
      os << "    {ScriptHash::Kind::Script, \"'sha256-" << sha256_base64(f->bytes) << "'\"},\n";
    }
    os << "};\n\n";
  }
  os << "}  // namespace\n\nFrontEndAssets " << argv[3] << "() {\n"
     << "  return {kEntries, " << table.key << "ULL, kDisplacements, kScriptHashes};\n"
     << "}\n\n}  // namespace orvane::shell\n";
  return os ? 0 : 1;
}
