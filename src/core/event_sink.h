// Where threads send the page's events. Workers hold the sink, never the
// application: none of them can be the application's last holder and free
// what owns it on its own thread. The application closes the sink before it
// stops its threads; what is sent afterwards goes nowhere.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "core/json_io.h"
#include "core/shell.h"

namespace orvane {

class EventSink {
 public:
  // `shell` must outlive the sink's `close`.
  explicit EventSink(Shell& shell) : shell_(&shell) {}
  EventSink(const EventSink&) = delete;
  EventSink& operator=(const EventSink&) = delete;

  // Runs `send` with the shell, unless closed; false when closed. Any thread.
  template <typename Send>
  bool send(Send&& send) {
    Shell* shell = enter();
    if (!shell) return false;
    struct Leave {
      EventSink* sink;
      ~Leave() { sink->leave(); }
    } leave{this};
    std::forward<Send>(send)(*shell);
    return true;
  }

  // False once closed: the application is ending.
  bool is_open() {
    std::lock_guard lock(mutex_);
    return shell_ != nullptr;
  }
  // Waits for the sends under way; later ones are dropped. Never called
  // from within a send.
  void close();

 private:
  Shell* enter();
  void leave();

  std::mutex mutex_;
  std::condition_variable idle_;
  Shell* shell_;  // null once closed
  std::size_t sending_ = 0;
};

}  // namespace orvane
