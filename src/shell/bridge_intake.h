// The page's messages are taken in here, on a thread of their own, in the
// order they came: the window's thread only copies each string out of the
// page, so a call carrying megabytes never holds it up.
//
// What the page posts is a string: a whole message's JSON text ("{...}"), or
// one piece of a message too large, or with byte values, to go in one:
//   "s" + id       starts the message (of the call with that id)
//   "v" + base64   the first piece of the message's next byte value
//   "b" + base64   a further piece of that value
//   "t" + text     a piece of the message's text; more follows
//   "e" + text     the last piece of the text: the message is complete
// The text stands {"__bytes__": N} in the place of byte value N. A message
// that cannot be assembled (a piece missing, memory running out) is refused
// by the id its start gave; one the page left when it changed is dropped.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/bridge_message.h"

namespace orvane::shell {

class BridgeIntake {
 public:
  // Run on the intake's thread: once per message, in order; and once per
  // piece taken, with its size (the page waits for these to post more).
  using Handler = std::function<void(BridgeMessage)>;
  using Taken = std::function<void(std::size_t units)>;
  // Once per new page, in order with what the old page posted before it.
  using PageChanged = std::function<void()>;

  BridgeIntake(std::string token, Handler handler, Taken taken = {}, PageChanged page_changed = {});
  // Messages not yet taken in are dropped: the window they came from is gone.
  ~BridgeIntake();
  BridgeIntake(const BridgeIntake&) = delete;
  BridgeIntake& operator=(const BridgeIntake&) = delete;

  void push(std::string posted);
  // A new page: a message the old one left half-posted is dropped.
  void page_changed();

 private:
  struct Item {
    std::string posted;
    bool page_changed = false;
  };
  void run();
  void take(std::string& posted);
  void finish();
  void refuse(std::string error);
  void abandon();
  void clear();

  const std::string token_;
  const Handler handler_;
  const Taken taken_;
  const PageChanged page_changed_;

  // The message being assembled; touched only by the intake's thread.
  std::optional<std::int64_t> id_;
  std::string text_;
  std::vector<std::string> bytes_;
  std::string failure_;  // why the message cannot be delivered, once known

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Item> queue_;
  bool stopping_ = false;
  std::thread thread_;  // last: starts once everything it uses exists
};

}  // namespace orvane::shell
