// Where the page's calls are handed to the dispatcher from. A call that the
// dispatcher only queues as a task goes from the intake's thread at once, so
// it never waits for the window's thread, which may be busy or not scheduled
// during a flood; every other call (synchronous commands, plug-ins) goes
// through the window's thread. Calls still start in the order they came: a
// task whose elder still waits for the window's thread goes that way too.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

namespace orvane::shell {

class CallRouter {
 public:
  // Whether the named call may be delivered on any thread.
  using AnyThread = std::function<bool(std::string_view name)>;
  // Runs a function on the window's thread, later, in the order given.
  using ToWindow = std::function<void(std::function<void()>)>;

  CallRouter(AnyThread any_thread, ToWindow to_window)
      : any_thread_(std::move(any_thread)), to_window_(std::move(to_window)) {}

  // From the intake's thread, once per call, in order.
  void route(std::string_view name, std::function<void()> deliver);

 private:
  const AnyThread any_thread_;
  const ToWindow to_window_;
  // Calls handed to the window's thread and not yet delivered there.
  const std::shared_ptr<std::atomic<std::size_t>> waiting_ =
      std::make_shared<std::atomic<std::size_t>>(0);
};

}  // namespace orvane::shell
