/*
 * Reaps unwaited children on a background thread that starts with the first child. Each child is
 * queued under the mutex with a pidfd, and an eventfd wakes the thread. The thread checks children
 * with a non-reaping waitid, runs each finished child's callback while it is still unreaped, then
 * reaps it. Otherwise it polls the eventfd and pidfds, every 100 ms when one is missing, and
 * blocks with no timeout when all are present.
 */
#include "core/reaper.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace orvane {

namespace {

bool has_ended(pid_t pid) {
  siginfo_t info{};
  int rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
  // WNOWAIT leaves the child unreaped; si_pid stays 0 while it runs, because info was zeroed.
  return rc != 0 || info.si_pid == pid;  // an error: not ours to wait for any more
}

}  // namespace

Reaper::~Reaper() {
  thread_.request_stop();
  // The wake-up ends a poll blocked without a timeout, so the loop sees the stop.
  signal();
}

void Reaper::reap_when_ended(pid_t pid, std::function<void()> ended) {
  // Until the child is reaped its id stays its own, so the pidfd is its.
  UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  std::lock_guard lock(mutex_);
  children_.push_back({pid, std::move(pidfd), std::move(ended)});
  // Made on the first call that succeeds; a failure is tried again on the next call.
  if (!wake_) wake_ = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!thread_.joinable()) {
    try {
      thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
    } catch (const std::system_error&) {
      return;
    }
  }
  signal_locked();
}

void Reaper::signal() {
  std::lock_guard lock(mutex_);
  signal_locked();
}

void Reaper::signal_locked() {
  if (!wake_) return;
  const std::uint64_t one = 1;
  (void)!::write(wake_.get(), &one, sizeof one);
}

void Reaper::run(std::stop_token stop) {
  pthread_setname_np(pthread_self(), "orvane-reaper");
  std::vector<pollfd> fds;
  while (!stop.stop_requested()) {
    std::vector<Child> ended;
    bool blind = false;  // a child without a pidfd, or no wake-up: look again soon
    {
      std::lock_guard lock(mutex_);
      // Slot 0 is always the wake-up, which the read below checks.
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
      // Runs outside the lock, so a callback may add a child without deadlocking.
      if (child.ended) child.ended();
      // Retried only on EINTR; any other error ends the loop.
      while (::waitpid(child.pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    // Looks again at once, because more children may have ended meanwhile.
    if (!ended.empty()) continue;
    if (::poll(fds.data(), fds.size(), blind ? 100 : -1) > 0 && (fds[0].revents & POLLIN)) {
      // Reading resets the eventfd's counter, so the next poll blocks again.
      std::uint64_t count = 0;
      (void)!::read(fds[0].fd, &count, sizeof count);
    }
  }
}

}  // namespace orvane
