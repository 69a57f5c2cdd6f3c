/*
 * Counts the sends under way, so close can null the shell to refuse new sends and then wait until
 * the count reaches zero.
 */
#include "core/event_sink.h"

namespace orvane {

Shell* EventSink::enter() {
  std::lock_guard lock(mutex_);
  if (shell_) ++sending_;
  return shell_;
}

void EventSink::leave() {
  std::lock_guard lock(mutex_);
  if (--sending_ == 0) idle_.notify_all();
}

void EventSink::close() {
  std::unique_lock lock(mutex_);
  shell_ = nullptr;
  idle_.wait(lock, [this] { return sending_ == 0; });
}

}  // namespace orvane
