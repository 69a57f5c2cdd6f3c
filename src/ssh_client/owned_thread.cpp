#include "ssh_client/owned_thread.h"

#include <mutex>
#include <utility>
#include <vector>

namespace orvane::ssh_client {

namespace {

// Threads whose owner went on the thread itself; each was told to stop
// before, so the program's end joins what is left of them.
struct Lingering {
  std::mutex mutex;
  std::vector<std::thread> threads;

  ~Lingering() {
    for (auto& t : threads) t.join();
  }
};

Lingering& lingering() {
  static Lingering threads;
  return threads;
}

}  // namespace

void OwnedThread::start(std::function<void()> body) {
  thread_ = std::thread(std::move(body));
}

void OwnedThread::join() {
  if (!thread_.joinable()) return;
  Lingering& l = lingering();
  if (thread_.get_id() == std::this_thread::get_id()) {
    std::lock_guard lock(l.mutex);
    l.threads.push_back(std::move(thread_));
    return;
  }
  thread_.join();
  std::vector<std::thread> ended;
  {
    std::lock_guard lock(l.mutex);
    ended.swap(l.threads);
  }
  for (auto& t : ended) {
    if (t.get_id() != std::this_thread::get_id()) {
      t.join();
    } else {  // a lingering thread that is the owner of another: still running
      std::lock_guard lock(l.mutex);
      l.threads.push_back(std::move(t));
    }
  }
}

}  // namespace orvane::ssh_client
