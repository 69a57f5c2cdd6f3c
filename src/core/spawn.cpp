#include "core/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/exit_cleanup.h"
#include "core/unique_fd.h"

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

// The system's text for an error number, without the number.
AppError os_error(int error) {
  return AppError::text(std::strerror(error));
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

// What the child of `start_ending_with_program` needs, made before the fork:
// the child may only make system calls.
struct ChildPlan {
  const char* program;
  char* const* argv;
  char* const* envp;
  const SpawnSpec* request;
  pid_t parent;
  int report;  // the child writes its errno here when it cannot run the program
};

// The child's way from the fork to the program: what posix_spawn does for
// spawn_process, and the system's kill once the starting thread is gone.
[[noreturn]] void become_program(const ChildPlan& plan) {
  const SpawnSpec& request = *plan.request;
  auto give_up = [&plan](int error) {
    (void)!::write(plan.report, &error, sizeof error);
    ::_exit(127);
  };
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &default_action, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (::setsid() < 0) give_up(errno);
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) give_up(errno);
  if (::getppid() != plan.parent) ::_exit(127);  // the program has already ended
  auto move_to = [&give_up](int from, int to) {
    if (from == to) {
      if (::fcntl(from, F_SETFD, 0) != 0) give_up(errno);
    } else if (::dup2(from, to) < 0) {
      give_up(errno);
    }
  };
  auto open_as = [&](const char* path, int flags, int to) {
    int fd = ::open(path, flags);
    if (fd < 0) give_up(errno);
    move_to(fd, to);
    if (fd != to) ::close(fd);
  };
  if (request.terminal.empty()) {
    if (request.stdin_fd >= 0) {
      move_to(request.stdin_fd, 0);
    } else {
      open_as("/dev/null", O_RDONLY, 0);
    }
    if (request.stdout_fd >= 0) move_to(request.stdout_fd, 1);
    if (request.stderr_fd >= 0) move_to(request.stderr_fd, 2);
  } else {
    open_as(request.terminal.c_str(), O_RDWR, 0);
    move_to(0, 1);
    move_to(0, 2);
  }
  if (!request.cwd.empty() && ::chdir(request.cwd.c_str()) != 0) give_up(errno);
  // Closed by the exec, so the report still reaches the parent if it fails.
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) give_up(errno);
  ::execve(plan.program, plan.argv, plan.envp);
  give_up(errno);
  ::_exit(127);
}

// Starts the program as spawn_process does, with the system's kill for the
// child tied to this thread (posix_spawn cannot ask for it); fails as
// posix_spawn would when the program cannot run.
Result<pid_t> start_ending_with_program(const SpawnSpec& request, char* const* argv,
                                        char* const* envp) {
  std::string program = request.program;
  if (program.empty()) {
    if (request.argv[0].find('/') != std::string::npos) {
      program = request.argv[0];
    } else if (auto found = find_program(request.argv[0])) {
      program = found->string();
    } else {
      return fail(os_error(ENOENT));
    }
  }
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(os_error(errno));
  UniqueFd report_read(fds[0]);
  UniqueFd report_write(fds[1]);
  const ChildPlan plan{program.c_str(), argv, envp, &request, ::getpid(), report_write.get()};
  // No fork handlers: the child makes system calls only, whatever another
  // thread held at the fork.
  pid_t pid = ::_Fork();
  if (pid < 0) return fail(os_error(errno));
  if (pid == 0) become_program(plan);
  report_write.reset();
  int error = 0;
  ssize_t got = 0;
  do {
    got = ::read(report_read.get(), &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return pid;  // the exec closed the report: the program runs
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return fail(os_error(error));
}

}  // namespace

Result<pid_t> spawn_process(const SpawnSpec& request) {
  if (request.argv.empty()) return fail(os_error(EINVAL));
  auto args = pointers(request.argv);
  std::vector<char*> env;
  if (request.env) env = pointers(*request.env);
  char** envp = request.env ? env.data() : environ;
  if (request.ends_with_program) {
    return start_child_ended_at_exit(
        [&] { return start_ending_with_program(request, args.data(), envp); });
  }
  SpawnActions actions;
  SpawnAttributes attributes;
  if (!actions.get() || !attributes.get()) return fail(os_error(ENOMEM));
  if (int rc = prepare_actions(actions.get(), request)) return fail(os_error(rc));
  if (int rc = prepare_attributes(attributes.get())) return fail(os_error(rc));
  pid_t pid = 0;
  // glibc's posix_spawn waits for the exec, so a missing program fails here.
  int rc = request.program.empty()
               ? ::posix_spawnp(&pid, args[0], actions.get(), attributes.get(), args.data(), envp)
               : ::posix_spawn(&pid, request.program.c_str(), actions.get(), attributes.get(),
                               args.data(), envp);
  if (rc) return fail(os_error(rc));
  return pid;
}

std::optional<int> wait_for_child(pid_t pid) {
  // Ended but not reaped: the exit clean-up may still signal it until it is
  // forgotten, and its id is its own until then.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  forget_child_ended_at_exit(pid);
  int status = 0;
  pid_t waited = 0;
  do {
    waited = ::waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited != pid) return std::nullopt;
  return status;
}

Result<pid_t> spawn_detached(Reaper& reaper, const std::vector<std::string>& argv) {
  SpawnSpec request;
  request.argv = argv;
  auto pid = spawn_process(request);
  if (!pid) return pid;
  reaper.reap_when_ended(*pid);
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

void close_open_descriptors_on_exec() {
  (void)::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
}

}  // namespace orvane
