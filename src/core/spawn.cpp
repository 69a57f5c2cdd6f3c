#include "core/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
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

// Reaps the children nobody else waits for, on one thread: each child's
// pidfd wakes it when that child ends. Made before `main` and gone after
// every object made on first use, so whatever runs until then may use it.
class Reaper {
 public:
  Reaper() = default;
  // Stops and joins the thread (`thread_` goes first, being declared last).
  ~Reaper() {
    thread_.request_stop();
    signal();
  }
  Reaper(const Reaper&) = delete;
  Reaper& operator=(const Reaper&) = delete;

  void add(pid_t pid, std::function<void()> ended) {
    // Until the child is reaped its id stays its own, so the pidfd is its.
    UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    std::lock_guard lock(mutex_);
    children_.push_back({pid, std::move(pidfd), std::move(ended)});
    if (!wake_) wake_ = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!thread_.joinable()) {
      // Out of threads: the child waits for the next call to start one.
      try {
        thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
      } catch (const std::system_error&) {
        return;
      }
    }
    signal_locked();
  }

 private:
  struct Child {
    pid_t pid;
    UniqueFd pidfd;  // invalid when none could be had: then checked on a timer
    std::function<void()> ended;
  };

  void signal() {
    std::lock_guard lock(mutex_);
    signal_locked();
  }
  void signal_locked() {
    if (!wake_) return;
    const std::uint64_t one = 1;
    (void)!::write(wake_.get(), &one, sizeof one);
  }

  static bool has_ended(pid_t pid) {
    siginfo_t info{};
    int rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    return rc != 0 || info.si_pid == pid;  // an error: not ours to wait for any more
  }

  void run(std::stop_token stop) {
    pthread_setname_np(pthread_self(), "orvane-reaper");
    std::vector<pollfd> fds;
    while (!stop.stop_requested()) {
      std::vector<Child> ended;
      bool blind = false;  // a child without a pidfd, or no wake-up: look again soon
      {
        std::lock_guard lock(mutex_);
        fds.assign(1, pollfd{wake_.get(), POLLIN, 0});
        blind = !wake_;
        for (auto it = children_.begin(); it != children_.end();) {
          if (has_ended(it->pid)) {
            ended.push_back(std::move(*it));
            it = children_.erase(it);
            continue;
          }
          fds.push_back({it->pidfd.get(), POLLIN, 0});
          blind = blind || !it->pidfd;
          ++it;
        }
      }
      for (Child& child : ended) {
        if (child.ended) child.ended();
        while (::waitpid(child.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
      }
      if (!ended.empty()) continue;
      if (::poll(fds.data(), fds.size(), blind ? 100 : -1) > 0 && (fds[0].revents & POLLIN)) {
        std::uint64_t count = 0;
        (void)!::read(fds[0].fd, &count, sizeof count);
      }
    }
  }

  std::mutex mutex_;  // guards the fields below
  std::vector<Child> children_;
  UniqueFd wake_;  // an eventfd: a child was added, or stop; made once
  std::jthread thread_;
};

Reaper reaper;

}  // namespace

void reap_when_ended(pid_t pid, std::function<void()> ended) {
  reaper.add(pid, std::move(ended));
}

Result<pid_t> spawn_process(const SpawnSpec& request) {
  if (request.argv.empty()) return fail(os_error(EINVAL));
  SpawnActions actions;
  SpawnAttributes attributes;
  if (!actions.get() || !attributes.get()) return fail(os_error(ENOMEM));
  if (int rc = prepare_actions(actions.get(), request)) return fail(os_error(rc));
  if (int rc = prepare_attributes(attributes.get())) return fail(os_error(rc));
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
  if (rc) return fail(os_error(rc));
  return pid;
}

Result<pid_t> spawn_detached(const std::vector<std::string>& argv) {
  SpawnSpec request;
  request.argv = argv;
  auto pid = spawn_process(request);
  if (!pid) return pid;
  reap_when_ended(*pid);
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
