// A thread with one owner, which joins it. What the thread runs may let go
// of its owner's last holder, so the owner can go on the thread itself,
// which cannot join itself: the thread then waits, already at its end, for
// the next owner that goes on another thread to join it, or for the
// program's end.
#pragma once

#include <functional>
#include <thread>

namespace orvane {

class OwnedThread {
 public:
  OwnedThread() = default;
  ~OwnedThread() { join(); }
  OwnedThread(const OwnedThread&) = delete;
  OwnedThread& operator=(const OwnedThread&) = delete;

  // Once, before `join`.
  void start(std::function<void()> body);
  // Waits for the thread's end; on the thread itself, hands it over instead.
  void join();

 private:
  std::jthread thread_;
};

// For an owner of a thread that may go on that very thread: joins `thread`,
// or, on the thread itself, hands it over as `OwnedThread::join` does. The
// thread must have been told to stop.
void join_or_hand_over(std::jthread thread);

}  // namespace orvane
