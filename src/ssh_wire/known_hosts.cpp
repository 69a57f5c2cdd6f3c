/*
 * Decides whether any known_hosts line names a host, so that a damaged entry stops trust on first
 * use. `prepare_first_use` lists the program's file, then the user's if set, and calls
 * `check_host_unlisted`. That builds the host's name, reads each file line by line, and asks
 * `line_names`, which skips comment and marker lines and tests the first field as a hashed name or
 * as a comma list of glob patterns. Only when no line names the host is the program's file made
 * owner-only.
 */
#include "ssh_wire/known_hosts.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cctype>
#include <cerrno>
#include <optional>
#include <string_view>

#include "core/error_text.h"
#include "core/fs_util.h"
#include "core/owner_only.h"

namespace orvane::ssh_wire {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  // Each 4 characters decode to 3 bytes, but EVP_DecodeBlock counts '=' padding as zero bytes:
  // "YQ==" gives n = 3, and dropping 2 for padding leaves 1 byte.
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

// |1|base64(salt)|base64(HMAC-SHA1 of the name keyed with the salt)
bool hashed_name_matches(std::string_view field, const std::string& name) {
  // The caller has already matched the "|1|" prefix that this drops.
  field.remove_prefix(3);
  auto bar = field.find('|');
  if (bar == std::string_view::npos) return false;
  auto salt = base64_decode(field.substr(0, bar));
  auto hash = base64_decode(field.substr(bar + 1));
  if (!salt || !hash) return false;
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_length = 0;
  if (!HMAC(EVP_sha1(), salt->data(), static_cast<int>(salt->size()),
            reinterpret_cast<const unsigned char*>(name.data()), name.size(), mac, &mac_length)) {
    return false;
  }
  // HMAC-SHA1 yields 20 bytes, so a stored hash of any other length never matches; CRYPTO_memcmp
  // compares in constant time.
  return mac_length == hash->size() && CRYPTO_memcmp(mac, hash->data(), mac_length) == 0;
}

// Shell-style pattern with * (any run) and ? (one character).
bool glob_matches(std::string_view pattern, std::string_view text) {
  // `star` holds the last '*' seen and `resume` the text position it took over from. On a mismatch
  // the star takes one more character: for "a*c" against "abc", 'c' fails on 'b', then t moves to
  // 2 and 'c' matches.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// A comma list of patterns. The client reads "!pattern" as a pattern that
// matches nothing rather than as an exclusion, so "*,!host" names the host
// for it: that is the reading that decides what it trusts.
bool pattern_list_matches(std::string_view list, const std::string& name) {
  while (!list.empty()) {
    auto comma = list.find(',');
    // Lowercased because `name` is lowercased too.
    std::string pattern = lower(list.substr(0, comma));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    if (!pattern.starts_with('!') && glob_matches(pattern, name)) return true;
  }
  return false;
}

bool line_names(std::string_view line, const std::string& name) {
  auto start = line.find_first_not_of(" \t");
  // Blank lines, '#' comments and '@' marker lines name no host.
  if (start == std::string_view::npos || line[start] == '#' || line[start] == '@') return false;
  line.remove_prefix(start);
  // Only the first field counts, so a line with a host and no key still names it.
  std::string_view field = line.substr(0, line.find_first_of(" \t"));
  if (field.starts_with("|1|")) return hashed_name_matches(field, name);
  return pattern_list_matches(field, name);
}

}  // namespace

std::string known_hosts_name(const std::string& host, std::uint16_t port) {
  // Off port 22 the name takes the bracketed form, such as "[example.org]:2222".
  if (port == 22) return lower(host);
  return "[" + lower(host) + "]:" + std::to_string(port);
}

Result<void> check_host_unlisted(const std::string& host, std::uint16_t port,
                                 const std::vector<std::filesystem::path>& files) {
  const std::string name = known_hosts_name(host, port);
  for (const auto& file : files) {
    auto text = read_file(file);
    if (!text) {
      // A missing file is passed over; any other read error fails.
      if (text.error().code() == ENOENT) continue;
      return fail(AppError::text("cannot read " + path_text(file) + ": " + text.error().display()));
    }
    std::string_view rest = *text;
    for (std::size_t number = 1; !rest.empty(); ++number) {
      auto end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      // Handles files with CRLF line ends.
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!line_names(line, name)) continue;
      return fail(AppError::text(
          "the entry for " + quote_for_error(name) + " in " + path_text(file) + " (line " +
          std::to_string(number) +
          ") cannot be read, so its key cannot be checked; correct or remove that line"));
    }
  }
  return {};
}

Result<void> prepare_first_use(const ConnectOptions& options) {
  std::vector<std::filesystem::path> files{options.app_known_hosts};
  if (options.user_known_hosts) files.push_back(*options.user_known_hosts);
  if (auto unlisted = check_host_unlisted(options.host, options.port, files); !unlisted) {
    return unlisted;
  }
  // Created only once no file names the host.
  if (auto made = prepare_private_file(options.app_known_hosts); !made) {
    return fail(AppError::text("cannot create " + path_text(options.app_known_hosts) + ": " +
                               made.error().display()));
  }
  return {};
}

}  // namespace orvane::ssh_wire
