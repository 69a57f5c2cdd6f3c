#include "generators/key_pair.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>
#include <vector>

#include "core/error_text.h"
#include "core/exit_cleanup.h"
#include "core/fs_util.h"
#include "core/new_id.h"
#include "core/run_program.h"
#include "core/unique_fd.h"
#include "generators/askpass.h"

extern char** environ;

namespace orvane::generators {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kKeyFilePrefix = "zazaduzi7_temp_key_";

std::string os_text(int error) {
  return std::strerror(error);
}

constexpr std::string_view kFolderPrefix = "orvane-keygen-";

// "<pid>-<start time>" of process `pid`, which tells it from a later process
// given the same id; none when it is gone.
std::optional<std::string> process_mark(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  auto name_end = line.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  // After the name: the state is field 3, the start time field 22.
  std::istringstream fields(line.substr(name_end + 1));
  std::string field;
  for (int i = 3; i <= 22; ++i) {
    if (!(fields >> field)) return std::nullopt;
  }
  return std::to_string(pid) + "-" + field;
}

// A folder only the owner may enter, removed with all it holds when dropped
// or when the program ends first, so no key file outlives the command. Its
// name tells which process made it ("orvane-keygen-<pid>-<start time>-…"),
// so one a killed program left behind is recognised at the next start.
class PrivateTempFolder {
 public:
  static Result<PrivateTempFolder> create() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) return fail(AppError::text(ec.message()));
    auto maker = process_mark(::getpid());
    if (!maker) return fail(AppError::text("this process is not listed in /proc"));
    std::string pattern = (base / (std::string(kFolderPrefix) + *maker + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
      return fail(AppError::text(os_text(errno)));  // mkdtemp makes it 0700
    remove_folder_at_exit(pattern);
    return PrivateTempFolder(pattern);
  }
  PrivateTempFolder(PrivateTempFolder&& o) noexcept : path_(std::exchange(o.path_, {})) {}
  PrivateTempFolder& operator=(PrivateTempFolder&&) = delete;
  ~PrivateTempFolder() {
    if (!path_.empty()) remove_folder_now(path_);
  }
  const fs::path& path() const { return path_; }

 private:
  explicit PrivateTempFolder(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

Result<void> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(AppError::text(os_text(errno)));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// A pipe whose reading end holds the passphrase once for each of ssh-keygen's
// two prompts, then ends. It fits the pipe's buffer, so the write never waits.
Result<UniqueFd> passphrase_pipe(const std::string& passphrase) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(AppError::text(os_text(errno)));
  UniqueFd read_end(fds[0]);
  UniqueFd write_end(fds[1]);
  SecretString answers(passphrase + "\n" + passphrase + "\n");
  if (auto written = write_all(write_end.get(), answers.value()); !written) {
    return fail(written.error());
  }
  return read_end;
}

// A prompt answer ends at the first line break and is read into 1024 bytes,
// so only a passphrase within those bounds reaches ssh-keygen unchanged.
Result<void> check_passphrase(const std::string& passphrase) {
  if (passphrase.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    return fail(
        AppError::text("Invalid passphrase: line breaks and NUL characters are not allowed"));
  }
  if (passphrase.size() > kMaxPassphraseBytes) {
    return fail(AppError::text("Invalid passphrase: at most " +
                               std::to_string(kMaxPassphraseBytes) + " bytes are allowed"));
  }
  return {};
}

Result<std::string> read_text(const fs::path& path) {
  auto bytes = read_file(path);
  if (!bytes) return fail(AppError::text(bytes.error().display()));
  if (!is_valid_utf8(*bytes)) return fail(AppError::text("invalid UTF-8"));
  return std::move(*bytes);
}

// The second field of "256 SHA256:... comment (ED25519)".
std::string fingerprint_of(const ProgramOutput& listed) {
  if (!listed.succeeded()) return "Unknown";
  std::istringstream fields(utf8_lossy(listed.out));
  std::string size;
  std::string fingerprint;
  if (!(fields >> size >> fingerprint)) return "Unknown";
  return fingerprint;
}

}  // namespace

Result<SSHKeyPair> generate_key_pair(const SSHKeyGenOptions& options) {
  static const std::string kNone;
  const std::string& passphrase = options.passphrase ? options.passphrase->value() : kNone;
  if (auto checked = check_passphrase(passphrase); !checked) return fail(checked.error());

  auto folder = PrivateTempFolder::create();
  if (!folder)
    return fail(AppError::text("Failed to execute ssh-keygen: " + folder.error().to_string()));
  const fs::path key = folder->path() / (std::string(kKeyFilePrefix) + new_id());
  const fs::path public_key = key.string() + ".pub";

  SpawnSpec generate;
  generate.argv = {"ssh-keygen", "-t", options.key_type};
  if (options.key_type == "rsa") {
    generate.argv.insert(generate.argv.end(),
                         {"-b", options.key_size ? std::to_string(*options.key_size) : "4096"});
  }
  if (options.comment && !options.comment->empty()) {
    generate.argv.insert(generate.argv.end(), {"-C", *options.comment});
  }
  UniqueFd answers;
  if (passphrase.empty()) {
    generate.argv.insert(generate.argv.end(), {"-N", ""});
  } else {
    // Without -N, ssh-keygen prompts for the passphrase twice; its helper
    // (this program) answers each with the next line of this pipe.
    auto pipe = passphrase_pipe(passphrase);
    if (!pipe)
      return fail(AppError::text("Failed to execute ssh-keygen: " + pipe.error().to_string()));
    answers = std::move(*pipe);
    generate.stdin_fd = answers.get();
    generate.env = askpass_environment(environ);
  }
  generate.argv.insert(generate.argv.end(), {"-f", key.string()});

  auto generated = run_program(std::move(generate));
  answers.reset();
  if (!generated)
    return fail(AppError::text("Failed to execute ssh-keygen: " + generated.error().to_string()));
  if (!generated->succeeded()) {
    return fail(AppError::text("ssh-keygen failed: " +
                               quote_for_error(utf8_lossy(generated->err), kQuotedOutputLimit)));
  }

  if (!passphrase.empty()) {
    // A helper that failed to answer counts as an empty passphrase to
    // ssh-keygen, which then writes the key unencrypted: make sure it did not.
    SpawnSpec probe;
    probe.argv = {"ssh-keygen", "-y", "-P", "", "-f", key.string()};
    auto opened = run_program(std::move(probe));
    if (!opened)
      return fail(AppError::text("Failed to execute ssh-keygen: " + opened.error().to_string()));
    if (opened->succeeded()) {
      return fail(AppError::text("ssh-keygen failed: the passphrase did not reach ssh-keygen"));
    }
  }

  auto private_text = read_text(key);
  if (!private_text)
    return fail(AppError::text("Failed to read private key: " + private_text.error().to_string()));
  auto public_text = read_text(public_key);
  if (!public_text)
    return fail(AppError::text("Failed to read public key: " + public_text.error().to_string()));

  SpawnSpec list;
  list.argv = {"ssh-keygen", "-lf", public_key.string()};
  auto listed = run_program(std::move(list));
  if (!listed)
    return fail(AppError::text("Failed to get fingerprint: " + listed.error().to_string()));

  return SSHKeyPair{std::move(*private_text), std::move(*public_text), fingerprint_of(*listed),
                    options.key_type,         options.key_size,        options.comment};
}

void remove_abandoned_key_folders() {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) return;
  for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    // "orvane-keygen-<pid>-<start time>-XXXXXX"
    const std::string name = it->path().filename().string();
    if (!name.starts_with(kFolderPrefix)) continue;
    std::string_view rest = std::string_view(name).substr(kFolderPrefix.size());
    std::string_view maker = rest.substr(0, rest.rfind('-'));
    pid_t pid = 0;
    auto [after_pid, bad] = std::from_chars(maker.data(), maker.data() + maker.size(), pid);
    const char* maker_end = maker.data() + maker.size();
    if (bad != std::errc() || after_pid == maker_end || *after_pid != '-') continue;
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
      continue;
    }
    if (process_mark(pid) == maker) continue;  // its maker still runs
    std::error_code ignored;
    fs::remove_all(it->path(), ignored);
  }
}

}  // namespace orvane::generators
