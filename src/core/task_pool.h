// Runs command tasks. A task that waits on the network for minutes must not
// hold up any other, so the pool starts another thread whenever no idle one
// is free; idle threads end after a while.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace orvane {

class TaskPool {
 public:
  explicit TaskPool(std::chrono::milliseconds idle_timeout = std::chrono::seconds(30));
  // Shuts the pool down (below).
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Runs what is queued, waits for the running tasks and joins every thread;
  // later tasks are refused. Each task's waits on a peer have their own time
  // limits, so the wait is bounded by the longest of the tasks running then.
  // The application ends its pool this way before the rest of it goes, since
  // a task still running could meet what is already gone. Never called from
  // one of the pool's own tasks.
  void shut_down();

  // Runs the task on a pool thread; never waits for another task to finish.
  // False when no thread could be started for it (the system is out of
  // threads, or the pool was shut down): the task is dropped unrun, and the
  // caller fails that one job.
  // A task that throws fails alone: the throw is caught at the task's edge
  // and reported on the console as its error; the thread goes on.
  [[nodiscard]] bool spawn(std::function<void()> task);

  // Threads alive now (busy or idle).
  std::size_t thread_count() const;

 private:
  using Workers = std::list<std::jthread>;

  void work(Workers::iterator self);
  // Takes the threads that have ended, to be joined without the lock.
  Workers take_retired();

  mutable std::mutex mutex_;  // guards every field below
  std::condition_variable wake_;
  std::condition_variable ended_;  // a worker has retired
  std::deque<std::function<void()>> queue_;
  std::size_t idle_ = 0;
  std::size_t threads_ = 0;
  bool stopping_ = false;
  const std::chrono::milliseconds idle_timeout_;
  // A worker moves its own node from `workers_` to `retired_` as its last
  // step under the lock; whoever takes it from there joins it.
  Workers workers_;
  Workers retired_;
};

}  // namespace orvane
