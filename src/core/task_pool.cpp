#include "core/task_pool.h"

#include <pthread.h>

#include <exception>
#include <string>
#include <thread>

#include "core/fatal.h"

namespace orvane {

TaskPool::TaskPool(std::chrono::milliseconds idle_timeout) : shared_(std::make_shared<Shared>()) {
  shared_->idle_timeout = idle_timeout;
}

TaskPool::~TaskPool() {
  std::lock_guard lock(shared_->mutex);
  shared_->stopping = true;
  shared_->wake.notify_all();
}

bool TaskPool::spawn(std::function<void()> task) {
  std::lock_guard lock(shared_->mutex);
  shared_->queue.push_back(std::move(task));
  if (shared_->queue.size() <= shared_->idle) {
    shared_->wake.notify_one();
    return true;
  }
  // Started under the lock, so no worker can take the task before we know
  // whether a thread exists for it; the new worker waits for the lock.
  try {
    std::thread(worker, shared_).detach();
  } catch (const std::system_error&) {
    shared_->queue.pop_back();
    return false;
  }
  ++shared_->threads;
  return true;
}

std::size_t TaskPool::thread_count() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->threads;
}

TaskPool& TaskPool::commands() {
  static TaskPool pool;
  return pool;
}

void TaskPool::worker(std::shared_ptr<Shared> shared) {
  pthread_setname_np(pthread_self(), "orvane-task");
  std::unique_lock lock(shared->mutex);
  for (;;) {
    if (shared->queue.empty()) {
      if (shared->stopping) break;
      ++shared->idle;
      bool woke = shared->wake.wait_for(lock, shared->idle_timeout,
                                        [&] { return !shared->queue.empty() || shared->stopping; });
      --shared->idle;
      if (!woke) break;
      continue;
    }
    auto task = std::move(shared->queue.front());
    shared->queue.pop_front();
    lock.unlock();
    try {
      task();
    } catch (const std::exception& e) {
      fatal(std::string("a task failed: ") + e.what());
    } catch (...) {
      fatal("a task failed with an unknown exception");
    }
    task = nullptr;  // release what the task held before waiting again
    lock.lock();
  }
  --shared->threads;
}

}  // namespace orvane
