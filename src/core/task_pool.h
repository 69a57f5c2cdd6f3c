// Runs command tasks. A task that waits on the network for minutes must not
// hold up any other, so the pool starts another thread whenever no idle one
// is free; idle threads end after a while.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace orvane {

class TaskPool {
 public:
  explicit TaskPool(std::chrono::milliseconds idle_timeout = std::chrono::seconds(30));
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Runs the task on a pool thread; never waits for another task to finish.
  // False when no thread could be started for it (the system is out of
  // threads): the task is dropped unrun, and the caller fails that one job.
  // A task that throws is a broken invariant and ends the process.
  [[nodiscard]] bool spawn(std::function<void()> task);

  // Threads alive now (busy or idle).
  std::size_t thread_count() const;

  // The process-wide pool that command tasks run on.
  static TaskPool& commands();

 private:
  struct Shared {
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    std::size_t idle = 0;
    std::size_t threads = 0;
    bool stopping = false;
    std::chrono::milliseconds idle_timeout;
  };
  static void worker(std::shared_ptr<Shared> shared);

  // Workers keep the shared part alive, so a pool may go while tasks still run.
  std::shared_ptr<Shared> shared_;
};

}  // namespace orvane
