// The application handle every command body may receive: the shell, the
// sink its threads send events to, the pool its tasks run on, the reaper of
// its children, and the state registered with it once at start-up. The
// state's type is named only by those who register and read it, so the
// handle sits below every module.
//
// One owner ends it: the program's `run` (a test's fixture) holds it, ends
// its tasks once no call can come any more, and drops the last reference, so
// the ordered end below runs on the owner's thread. The shell holds it only
// weakly; a task holds it while it runs.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/event_sink.h"
#include "core/json_io.h"
#include "core/reaper.h"
#include "core/shell.h"
#include "core/task_pool.h"

namespace orvane {

class App {
 public:
  explicit App(std::shared_ptr<Shell> shell)
      : shell_(std::move(shell)), events_(std::make_shared<EventSink>(*shell_)) {}
  // The ordered end: closes the event sink, finishes the tasks and joins the
  // pool's threads, has the state stop and join its threads, then stops and
  // joins the reaper, here, before anything of it goes. Never run on one of
  // its own tasks: the owner ends them first (`tasks().shut_down()`).
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  Shell& shell() const { return *shell_; }
  // What threads hold to send events, instead of the application.
  const std::shared_ptr<EventSink>& events() const { return events_; }
  // Where command tasks run.
  TaskPool& tasks() const { return *tasks_; }
  // Reaps the children nobody waits for (`spawn_detached`).
  Reaper& reaper() const { return *reaper_; }

  // Registers the application state; the first registration stays. A state
  // with `shut_down()` has it called as the application ends.
  template <typename T>
  bool manage(std::shared_ptr<T> state) {
    std::function<void()> shut_down;
    if constexpr (requires(T & t) { t.shut_down(); }) {
      shut_down = [raw = state.get()] { raw->shut_down(); };
    }
    return manage_erased(&type_tag<T>, std::move(state), std::move(shut_down));
  }
  // The registered state, or null before start-up registered it (or when
  // what was registered has another type).
  template <typename T>
  std::shared_ptr<T> state() const {
    return std::static_pointer_cast<T>(state_erased(&type_tag<T>));
  }

 private:
  // One address per type, also for types this file never sees defined.
  template <typename T>
  static constexpr char type_tag = 0;

  bool manage_erased(const void* tag, std::shared_ptr<void> state, std::function<void()> shut_down);
  std::shared_ptr<void> state_erased(const void* tag) const;

  std::shared_ptr<Shell> shell_;
  std::shared_ptr<EventSink> events_;
  // The reaper goes last: the state's end waits for children it reaps.
  const std::unique_ptr<Reaper> reaper_ = std::make_unique<Reaper>();
  const std::unique_ptr<TaskPool> tasks_ = std::make_unique<TaskPool>();
  mutable std::mutex mutex_;
  const void* tag_ = nullptr;
  std::shared_ptr<void> state_;
  std::function<void()> shut_down_;
};

using AppHandle = std::shared_ptr<App>;

}  // namespace orvane
