#include "core/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace orvane {

namespace {

// A posix_spawn object, destroyed only if its initialisation succeeded.
template <typename T, int (*Init)(T*), int (*Destroy)(T*)>
class SpawnObject {
 public:
  SpawnObject() { ok_ = Init(&object_) == 0; }
  ~SpawnObject() {
    if (ok_) Destroy(&object_);
  }
  SpawnObject(const SpawnObject&) = delete;
  SpawnObject& operator=(const SpawnObject&) = delete;
  T* get() { return ok_ ? &object_ : nullptr; }

 private:
  T object_{};
  bool ok_ = false;
};

using SpawnActions = SpawnObject<posix_spawn_file_actions_t, ::posix_spawn_file_actions_init,
                                 ::posix_spawn_file_actions_destroy>;
using SpawnAttributes =
    SpawnObject<posix_spawnattr_t, ::posix_spawnattr_init, ::posix_spawnattr_destroy>;

std::string os_text(int error) {
  return std::strerror(error);
}

// Not every descriptor is opened with close-on-exec (libraries, GLib), so the
// child closes all but the standard three before it runs the program. The
// terminal is opened after the new session starts, so it becomes the
// session's controlling terminal.
int prepare_actions(posix_spawn_file_actions_t* actions, const SpawnSpec& request) {
  if (request.terminal.empty()) {
    if (int rc = request.stdin_fd >= 0
                     ? ::posix_spawn_file_actions_adddup2(actions, request.stdin_fd, 0)
                     : ::posix_spawn_file_actions_addopen(actions, 0, "/dev/null", O_RDONLY, 0)) {
      return rc;
    }
    if (request.stdout_fd >= 0) {
      if (int rc = ::posix_spawn_file_actions_adddup2(actions, request.stdout_fd, 1)) return rc;
    }
    if (request.stderr_fd >= 0) {
      if (int rc = ::posix_spawn_file_actions_adddup2(actions, request.stderr_fd, 2)) return rc;
    }
  } else {
    if (int rc =
            ::posix_spawn_file_actions_addopen(actions, 0, request.terminal.c_str(), O_RDWR, 0)) {
      return rc;
    }
    if (int rc = ::posix_spawn_file_actions_adddup2(actions, 0, 1)) return rc;
    if (int rc = ::posix_spawn_file_actions_adddup2(actions, 0, 2)) return rc;
  }
  if (!request.cwd.empty()) {
    if (int rc = ::posix_spawn_file_actions_addchdir_np(actions, request.cwd.c_str())) return rc;
  }
  return ::posix_spawn_file_actions_addclosefrom_np(actions, 3);
}

std::vector<char*> pointers(const std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (const auto& t : texts) out.push_back(const_cast<char*>(t.c_str()));
  out.push_back(nullptr);
  return out;
}

// Its own session, so the terminal's signals and the program's signal mask
// and ignored signals do not reach the child.
int prepare_attributes(posix_spawnattr_t* attributes) {
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  if (int rc = ::posix_spawnattr_setsigmask(attributes, &none)) return rc;
  if (int rc = ::posix_spawnattr_setsigdefault(attributes, &all)) return rc;
  return ::posix_spawnattr_setflags(
      attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

}  // namespace

Expected<pid_t, std::string> spawn_process(const SpawnSpec& request) {
  if (request.argv.empty()) return fail(os_text(EINVAL));
  SpawnActions actions;
  SpawnAttributes attributes;
  if (!actions.get() || !attributes.get()) return fail(os_text(ENOMEM));
  if (int rc = prepare_actions(actions.get(), request)) return fail(os_text(rc));
  if (int rc = prepare_attributes(attributes.get())) return fail(os_text(rc));
  auto args = pointers(request.argv);
  std::vector<char*> env;
  if (request.env) env = pointers(*request.env);
  char** envp = request.env ? env.data() : environ;
  pid_t pid = 0;
  // glibc's posix_spawn waits for the exec, so a missing program fails here.
  int rc = request.program.empty()
               ? ::posix_spawnp(&pid, args[0], actions.get(), attributes.get(), args.data(), envp)
               : ::posix_spawn(&pid, request.program.c_str(), actions.get(), attributes.get(),
                               args.data(), envp);
  if (rc) return fail(os_text(rc));
  return pid;
}

Expected<pid_t, std::string> spawn_detached(const std::vector<std::string>& argv) {
  SpawnSpec request;
  request.argv = argv;
  auto pid = spawn_process(request);
  if (!pid) return pid;
  std::thread([pid = *pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return pid;
}

std::optional<std::filesystem::path> find_program(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  const char* raw = std::getenv("PATH");
  std::string path = raw ? raw : "/usr/local/bin:/usr/bin:/bin";
  std::size_t begin = 0;
  while (begin <= path.size()) {
    std::size_t end = path.find(':', begin);
    if (end == std::string::npos) end = path.size();
    // An empty entry means the current folder, as for execvp.
    std::filesystem::path dir = end == begin ? "." : path.substr(begin, end - begin);
    std::filesystem::path candidate = dir / name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    begin = end + 1;
  }
  return std::nullopt;
}

}  // namespace orvane
