// Reaps the children nobody else waits for, on one thread: each child's
// pidfd wakes it when that child ends. The application owns one; its end
// stops and joins the thread, and a child still running then is left to the
// system.
#pragma once

#include <sys/types.h>

#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "core/unique_fd.h"

namespace orvane {

class Reaper {
 public:
  Reaper() = default;
  // Stops and joins the thread (`thread_` goes first, being declared last).
  ~Reaper();
  Reaper(const Reaper&) = delete;
  Reaper& operator=(const Reaper&) = delete;

  // Takes child `pid`, which nobody else waits for, and returns at once. Once
  // the child has ended, `ended` runs on the reaper's thread while the id
  // still names the unreaped child; then the child is reaped. Out of threads,
  // the child waits for the next call to start one.
  void reap_when_ended(pid_t pid, std::function<void()> ended = {});

 private:
  struct Child {
    pid_t pid;
    UniqueFd pidfd;  // invalid when none could be had: then checked on a timer
    std::function<void()> ended;
  };

  void signal();
  void signal_locked();
  void run(std::stop_token stop);

  std::mutex mutex_;  // guards the fields below
  std::vector<Child> children_;
  UniqueFd wake_;  // an eventfd: a child was added, or stop; made once
  std::jthread thread_;
};

}  // namespace orvane
