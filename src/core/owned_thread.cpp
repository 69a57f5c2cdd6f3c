/*
 * Wraps a std::jthread so its owner joins it explicitly or on destruction; a second join, or one
 * with no thread started, returns at once.
 */
#include "core/owned_thread.h"

#include <cassert>
#include <utility>

namespace orvane {

void OwnedThread::start(std::function<void()> body) {
  thread_ = std::jthread(std::move(body));
}

void OwnedThread::join() {
  if (!thread_.joinable()) return;
  assert(thread_.get_id() != std::this_thread::get_id() && "a thread's owner went on it");
  thread_.join();
}

}  // namespace orvane
