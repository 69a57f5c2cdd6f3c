// The page's messages are taken in here, on a thread of their own, in the
// order they came: the window's thread only copies each string out of the
// page, so a call carrying megabytes never holds it up.
//
// What the page posts is a string: a whole message's JSON text ("{...}"), or
// one piece of a message too large, or with byte values, to go in one:
//   "v" + base64   the first piece of the message's next byte value
//   "b" + base64   a further piece of that value
//   "t" + text     a piece of the message's text; more follows
//   "e" + text     the last piece of the text: the message is complete
// The text stands {"__bytes__": N} in the place of byte value N. Pieces of
// one message arrive together, as the page posts them all in one go.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/bridge_message.h"

namespace orvane {

class BridgeIntake {
 public:
  // Runs on the intake's thread, once per message, in order.
  using Handler = std::function<void(BridgeMessage)>;

  BridgeIntake(std::string token, Handler handler);
  // Messages not yet taken in are dropped: the window they came from is gone.
  ~BridgeIntake();
  BridgeIntake(const BridgeIntake&) = delete;
  BridgeIntake& operator=(const BridgeIntake&) = delete;

  void push(std::string posted);

 private:
  void run();
  void take(std::string posted);
  void finish(std::string text);

  const std::string token_;
  const Handler handler_;

  // The message being assembled; touched only by the intake's thread.
  std::string text_;
  std::vector<std::string> bytes_;
  bool broken_ = false;  // a byte value was not base64

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::string> queue_;
  bool stopping_ = false;
  std::thread thread_;  // last: starts once everything it uses exists
};

}  // namespace orvane
