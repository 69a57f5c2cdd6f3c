/*
 * Builds ssh-keygen's environment so that it runs this same program as its askpass helper. In that
 * helper run, one line from standard input is passed to standard output. The variable set by the
 * first step is what makes the second act instead of returning nothing.
 */
#include "generators/askpass.h"

#include <openssl/crypto.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>

namespace orvane::generators {

namespace {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::vector<std::string> askpass_environment(char** base) {
  const std::string variable(kAskpassVariable);
  std::vector<std::string> env;
  // A null `base` yields just the three entries added below.
  for (char** e = base; e && *e; ++e) {
    std::string_view entry(*e);
    // Inherited askpass settings are dropped so that each appears once, with the value set here.
    if (entry.starts_with("SSH_ASKPASS=") || entry.starts_with("SSH_ASKPASS_REQUIRE=") ||
        entry.starts_with(variable + "=")) {
      continue;
    }
    env.emplace_back(entry);
  }
  env.push_back("SSH_ASKPASS=/proc/" + std::to_string(::getpid()) + "/exe");
  env.push_back("SSH_ASKPASS_REQUIRE=force");
  env.push_back(variable + "=1");
  return env;
}

std::optional<int> answer_askpass_prompt() {
  const char* asked = std::getenv(std::string(kAskpassVariable).c_str());
  if (!asked || std::string_view(asked) != "1") return std::nullopt;
  // ssh-keygen reads an answer into 1024 bytes; the rest of a longer line is
  // read past, never kept.
  std::array<char, 1025> line;
  std::size_t size = 0;
  bool ended = false;
  for (;;) {
    char c;
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (c == '\n') {
      ended = true;
      break;
    }
    // Bytes past 1024 are dropped, leaving room for the newline added below: a 1500-byte line
    // sends 1024 bytes and then a newline.
    if (size < line.size() - 1) line[size++] = c;
  }
  int status = 1;  // no answer left: ssh-keygen sees the failure
  // A final line without a newline is still answered; input that ends before any byte gives status
  // 1.
  if (ended || size > 0) {
    line[size++] = '\n';
    status = write_all(STDOUT_FILENO, std::string_view(line.data(), size)) ? 0 : 1;
  }
  OPENSSL_cleanse(line.data(), line.size());
  return status;
}

}  // namespace orvane::generators
