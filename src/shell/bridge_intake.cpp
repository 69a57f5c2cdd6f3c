#include "shell/bridge_intake.h"

#include <exception>
#include <string_view>
#include <utility>

#include "core/log.h"
#include "shell/base64.h"

namespace orvane {

BridgeIntake::BridgeIntake(std::string token, Handler handler)
    : token_(std::move(token)), handler_(std::move(handler)), thread_([this] { run(); }) {}

BridgeIntake::~BridgeIntake() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_one();
  thread_.join();
}

void BridgeIntake::push(std::string posted) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(posted));
  }
  ready_.notify_one();
}

void BridgeIntake::run() {
  for (;;) {
    std::string posted;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      posted = std::move(queue_.front());
      queue_.pop_front();
    }
    // Running out of memory on a huge message loses that message's pieces;
    // the intake goes on.
    try {
      take(std::move(posted));
    } catch (const std::exception& e) {
      text_.clear();
      bytes_.clear();
      broken_ = false;
      console::plain(console::Stream::Err,
                     std::string("Dropped a message from the page: ") + e.what());
    }
  }
}

void BridgeIntake::take(std::string posted) {
  if (posted.empty()) return;
  std::string_view piece = std::string_view(posted).substr(1);
  switch (posted[0]) {
    case 'v':
    case 'b': {
      auto decoded = unbase64(piece);
      if (!decoded || (posted[0] == 'b' && bytes_.empty())) {
        broken_ = true;
      } else if (posted[0] == 'v') {
        bytes_.push_back(std::move(*decoded));
      } else {
        bytes_.back() += *decoded;
      }
      return;
    }
    case 't':
      text_ += piece;
      return;
    case 'e':
      text_ += piece;
      finish(std::exchange(text_, {}));
      return;
    default:  // a whole message
      text_.clear();
      bytes_.clear();
      broken_ = false;
      handler_(parse_bridge_message(std::move(posted), token_));
  }
}

void BridgeIntake::finish(std::string text) {
  auto message = parse_bridge_message(std::move(text), token_, std::exchange(bytes_, {}));
  if (std::exchange(broken_, false)) {
    if (auto* call = std::get_if<BridgeCall>(&message)) {
      message = BridgeRefusal{call->id, "invalid message: a byte value is not base64"};
    }
  }
  handler_(std::move(message));
}

}  // namespace orvane
