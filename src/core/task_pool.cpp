#include "core/task_pool.h"

#include <pthread.h>

#include <exception>
#include <string>
#include <system_error>

#include "core/caught.h"
#include "core/fatal.h"
#include "core/log.h"

namespace orvane {

namespace {
// The pool whose worker this thread is, if any.
thread_local const TaskPool* current_pool = nullptr;

// The task's edge: a throw fails that task alone, reported as a failed
// command reports, and the thread goes on. Tasks hold their resources in
// owners, so unwinding leaves nothing half-done.
void run_task(const std::function<void()>& task) {
  if (auto why = run_caught(task)) console::plain(console::Stream::Err, "A task failed: " + *why);
}
}  // namespace

TaskPool::TaskPool(std::chrono::milliseconds idle_timeout) : idle_timeout_(idle_timeout) {}

TaskPool::~TaskPool() {
  shut_down();
}

void TaskPool::shut_down() {
  if (current_pool == this) fatal("a task pool was shut down by one of its own tasks");
  Workers ended;
  {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    wake_.notify_all();
    ended_.wait(lock, [&] { return threads_ == 0; });
    ended.splice(ended.end(), retired_);
  }
  // `ended` joins them: each has left its loop and needs no lock to end.
}

bool TaskPool::spawn(std::function<void()> task) {
  Workers ended;  // joined as it goes, after the lock is released
  std::lock_guard lock(mutex_);
  if (stopping_) return false;
  ended.splice(ended.end(), retired_);
  queue_.push_back(std::move(task));
  if (queue_.size() <= idle_) {
    wake_.notify_one();
    return true;
  }
  // Started under the lock, so no worker can take the task before we know
  // whether a thread exists for it; the new worker waits for the lock.
  auto self = workers_.emplace(workers_.end());
  try {
    *self = std::jthread([this, self] { work(self); });
  } catch (const std::system_error&) {
    workers_.erase(self);
    queue_.pop_back();
    return false;
  }
  ++threads_;
  return true;
}

std::size_t TaskPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return threads_;
}

void TaskPool::work(Workers::iterator self) {
  pthread_setname_np(pthread_self(), "orvane-task");
  current_pool = this;
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queue_.empty()) {
      if (stopping_) break;
      ++idle_;
      bool woke = wake_.wait_for(lock, idle_timeout_, [&] { return !queue_.empty() || stopping_; });
      --idle_;
      if (!woke) break;
      continue;
    }
    auto task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    run_task(task);
    task = nullptr;  // release what the task held before waiting again
    lock.lock();
  }
  retired_.splice(retired_.end(), workers_, self);
  --threads_;
  ended_.notify_all();
}

}  // namespace orvane
