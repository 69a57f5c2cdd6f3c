#include "core/owned_thread.h"

#include <mutex>
#include <utility>
#include <vector>

namespace orvane {

namespace {

// Threads whose owner went on the thread itself; each was told to stop
// before, so the program's end joins what is left of them.
struct Lingering {
  std::mutex mutex;
  std::vector<std::jthread> threads;
};

Lingering& lingering() {
  static Lingering threads;
  return threads;
}

// Joins the threads handed over so far, except the calling one.
void join_lingering() {
  Lingering& l = lingering();
  std::vector<std::jthread> ended;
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

}  // namespace

void join_or_hand_over(std::jthread thread) {
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id()) {
    Lingering& l = lingering();
    std::lock_guard lock(l.mutex);
    l.threads.push_back(std::move(thread));
    return;
  }
  thread.join();
  join_lingering();
}

void OwnedThread::start(std::function<void()> body) {
  thread_ = std::jthread(std::move(body));
}

void OwnedThread::join() {
  join_or_hand_over(std::move(thread_));
}

}  // namespace orvane
