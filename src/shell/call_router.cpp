/*
 * Counts the calls queued for the window's thread in a shared atomic; a call goes directly only
 * when that count is zero.
 */
#include "shell/call_router.h"

#include <utility>

namespace orvane::shell {

void CallRouter::route(std::string_view name, std::function<void()> deliver) {
  if (any_thread_ && any_thread_(name) && waiting_->load() == 0) {
    deliver();
    return;
  }
  ++*waiting_;
  to_window_([waiting = waiting_, deliver = std::move(deliver)] {
    deliver();
    --*waiting;
  });
}

}  // namespace orvane::shell
