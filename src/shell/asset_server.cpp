/*
 * Maps a request path to a stored front-end file and describes the response around it. serve_asset
 * trims one trailing slash, percent-decodes the rest and drops one leading slash. It then tries
 * the path as given, with ".html", as a folder's index.html, and finally the root index.html,
 * taking the first key the store holds; the MIME type comes from that key's extension.
 * security_headers builds the content policy, adding the store's script hashes to script-src.
 */
#include "shell/asset_server.h"

#include <array>

#include "core/fs_util.h"

namespace orvane::shell {

namespace {

// Only a "%" followed by two hex digits is decoded, so "a%2Fb" gives "a/b" while "%zz" or a
// trailing "%4" stays as written.
std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size()) {
      int hi = hex_digit_value(in[i + 1]), lo = hex_digit_value(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += in[i];
  }
  return utf8_lossy(out);
}

}  // namespace

Result<ServedAsset> serve_asset(const FrontEndAssets& assets, std::string_view request_path) {
  std::string_view raw = request_path;
  if (raw.ends_with('/')) raw.remove_suffix(1);
  std::string path = percent_decode(raw);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  // For "docs" the keys are "/docs", "/docs.html", "/docs/index.html" and "/index.html"; the
  // request fails only when the last is missing too.
  const std::array<std::string, 4> candidates = {"/" + path, "/" + path + ".html",
                                                 "/" + path + "/index.html", "/index.html"};
  for (const auto& key : candidates) {
    if (auto bytes = assets.get(key)) {
      // The type follows the key served, so a fallback to index.html is sent as text/html.
      return ServedAsset{key, std::move(*bytes), mime_type_for(key)};
    }
  }
  return fail(AppError::text("asset not found: " + path));
}

std::string mime_type_for(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},   {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".css", "text/css"},     {".json", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"},    {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},    {".webp", "image/webp"},       {".ico", "image/x-icon"},
      {".woff2", "font/woff2"}, {".woff", "font/woff"},        {".ttf", "font/ttf"},
      {".otf", "font/otf"},     {".wasm", "application/wasm"}, {".txt", "text/plain"},
      {".md", "text/markdown"}, {".map", "application/json"},
  };
  for (const auto& [ext, type] : kTypes) {
    // The first matching entry wins; a name that is only the extension, such as ".css", matches
    // none.
    if (path.size() > ext.size() && path.ends_with(ext)) return std::string(type);
  }
  return "application/octet-stream";
}

std::vector<std::pair<std::string, std::string>> security_headers(const FrontEndAssets& assets) {
  std::string scripts = "'self'";
  for (const auto& h : assets.script_hashes) {
    // Only hashes of kind Script join script-src.
    if (h.kind == ScriptHash::Kind::Script) scripts += " " + std::string(h.value);
  }
  std::string policy =
      "default-src 'self'; script-src " + scripts +
      "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data:; "
      "connect-src 'self'; worker-src 'self' blob:; object-src 'none'; base-uri 'self'; "
      "frame-src 'none'; form-action 'none'";
  return {
      {"Content-Security-Policy", policy},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
  };
}

}  // namespace orvane::shell
