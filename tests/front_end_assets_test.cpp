// The embedded front end: the perfect-hash table, decompression, and how
// request paths map to stored files.
#include "shell/front_end_assets.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <set>
#include <vector>

#include "core/fs_util.h"
#include "shell/asset_server.h"

namespace orvane::shell {
FrontEndAssets test_front_end_assets();  // generated from tests/fixtures/front_end
}

namespace orvane {
namespace {

// These are the source files the asset table was built from, compared byte for byte below.
const std::filesystem::path kFixture = std::filesystem::path(ORVANE_TEST_FIXTURES) / "front_end";

// relative_path drops the leading "/". Without it, joining "/assets/x.js" would replace kFixture
// instead of landing under it.
std::string fixture_file(std::string_view key) {
  return *read_file(kFixture / std::filesystem::path(key).relative_path());
}

TEST(FrontEndAssets, EveryFileHasASlotOfItsOwnAndDecompressesToItsBytes) {
  auto assets = shell::test_front_end_assets();
  ASSERT_EQ(assets.entries.size(), 7u);
  std::set<std::size_t> slots;
  for (std::size_t i = 0; i < assets.entries.size(); ++i) {
    std::string_view path = assets.entries[i].path;
    // Each entry's path must map to its own index, so the hash table has no collisions among the
    // seven files.
    EXPECT_EQ(assets.slot_of(path), i) << path;
    slots.insert(i);
    auto bytes = assets.get(path);
    ASSERT_TRUE(bytes) << path;
    EXPECT_EQ(*bytes, fixture_file(path)) << path;
  }
  // Lookups are exact: a different letter case, a missing leading slash, a directory prefix and
  // the empty path all miss.
  for (const char* missing : {"/nope.js", "/Index.html", "index.html", "/assets", ""}) {
    EXPECT_FALSE(assets.get(missing)) << missing;
  }
}

TEST(FrontEndAssets, ADamagedStreamIsTreatedAsMissing) {
  auto assets = shell::test_front_end_assets();
  std::vector<shell::AssetEntry> entries(assets.entries.begin(), assets.entries.end());
  // Halving each size leaves every compressed stream truncated. get must then return nothing
  // rather than partial bytes.
  for (auto& e : entries) e.size /= 2;  // cut every stream short
  shell::FrontEndAssets damaged = assets;
  damaged.entries = entries;
  for (const auto& e : entries) EXPECT_FALSE(damaged.get(e.path)) << e.path;
  // A table with no entries finds nothing.
  EXPECT_FALSE(shell::FrontEndAssets{}.get("/index.html"));
}

// Builds the Content-Security-Policy source for a script: base64 of its SHA-256, wrapped in
// quotes.
std::string sha256_quoted(const std::string& bytes) {
  unsigned char digest[32];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  unsigned char b64[64];
  // 32 digest bytes encode to 44 characters plus a terminating NUL, well inside the 64-byte
  // buffer.
  int n = EVP_EncodeBlock(b64, digest, static_cast<int>(len));
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'";
}

// app-1a2b comes before Charts-9z because 'a' < 'c' when case is ignored. In byte order, 'C'
// (0x43) would sort before 'a' (0x61).
TEST(FrontEndAssets, ScriptsAreHashedInCaseInsensitivePathOrder) {
  auto assets = shell::test_front_end_assets();
  ASSERT_EQ(assets.script_hashes.size(), 2u);
  EXPECT_EQ(assets.script_hashes[0].value, sha256_quoted(fixture_file("/assets/app-1a2b.js")));
  EXPECT_EQ(assets.script_hashes[1].value, sha256_quoted(fixture_file("/assets/Charts-9z.js")));
  auto headers = shell::security_headers(assets);
  ASSERT_EQ(headers[0].first, "Content-Security-Policy");
  // The first hash must follow "script-src 'self' " directly.
  EXPECT_NE(
      headers[0].second.find("script-src 'self' " + std::string(assets.script_hashes[0].value)),
      std::string::npos);
  EXPECT_NE(headers[0].second.find("default-src 'self'"), std::string::npos);
}

// Requests are normalised (leading and trailing slash, percent-decoding), then tried as a file, as
// name.html and as dir/index.html. Anything else, including undecodable bytes, falls back to
// /index.html.
TEST(AssetServer, RequestPathsMapToStoredFilesOrThePage) {
  auto assets = shell::test_front_end_assets();
  const std::pair<const char*, const char*> cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/assets/app-1a2b.js", "/assets/app-1a2b.js"},
      {"/assets/app-1a2b.js/", "/assets/app-1a2b.js"},
      {"assets/app-1a2b.js", "/assets/app-1a2b.js"},
      {"/assets/app%2D1a2b.js", "/assets/app-1a2b.js"},
      {"/about", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/settings/appearance", "/index.html"},
      {"/About.html", "/index.html"},  // letter case matters: falls back to the page
      {"/%ff%fe", "/index.html"},
  };
  for (const auto& [request, key] : cases) {
    auto served = shell::serve_asset(assets, request);
    ASSERT_TRUE(served) << request;
    EXPECT_EQ(served->key, key) << request;
    EXPECT_EQ(served->bytes, fixture_file(key)) << request;
  }
  auto js = shell::serve_asset(assets, "/assets/app-1a2b.js");
  EXPECT_EQ(js->mime_type, "text/javascript");

  // The unqualified call finds shell::serve_asset through its shell::FrontEndAssets argument. The
  // message shows the path without its leading slash.
  auto none = serve_asset(shell::FrontEndAssets{}, "/settings");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().to_string(), "asset not found: settings");
}

TEST(AssetServer, ContentTypesFollowTheExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/a/b.css", "text/css"},
      {"/x.svg", "image/svg+xml"},
      {"/f.woff2", "font/woff2"},
      {"/m.wasm", "application/wasm"},
      {"/data.json", "application/json"},
      {"/noext", "application/octet-stream"},
  };
  // A path with no extension gets the generic binary type.
  for (const auto& [path, type] : cases) EXPECT_EQ(shell::mime_type_for(path), type) << path;
}

}  // namespace
}  // namespace orvane
