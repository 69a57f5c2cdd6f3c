/*
 * Runs the application's ordered end and keeps one type-erased state, tagged by its type, behind a
 * mutex.
 */
#include "core/app_handle.h"

#include "core/log.h"

namespace orvane {

namespace {
constexpr console::Tag kApp{"App", console::Stream::Out};
}  // namespace

App::~App() {
  events_->close();
  tasks_->shut_down();
  if (shut_down_) shut_down_();
  console::line(kApp, console::Symbol::Stop, "The application has ended");
}

bool App::manage_erased(const void* tag, std::shared_ptr<void> state,
                        std::function<void()> shut_down) {
  std::lock_guard lock(mutex_);
  // A second registration is refused, and the first state and its shut_down stay in place.
  if (state_) return false;
  tag_ = tag;
  state_ = std::move(state);
  shut_down_ = std::move(shut_down);
  return true;
}

std::shared_ptr<void> App::state_erased(const void* tag) const {
  std::lock_guard lock(mutex_);
  return tag == tag_ ? state_ : nullptr;
}

}  // namespace orvane
