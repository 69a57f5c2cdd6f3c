// A thread with one owner, which joins it. The owner never goes on the
// thread itself: what the thread runs holds nothing that owns it (threads
// send through the application's event sink, and the application stops its
// threads from the top before it goes).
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
  // Waits for the thread's end; at once when it has been joined. Never on
  // the thread itself.
  void join();

 private:
  std::jthread thread_;
};

}  // namespace orvane
