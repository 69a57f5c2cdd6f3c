/*
 * Assembles the page's posted strings into messages on a worker thread that the constructor
 * starts. push and page_changed append to a mutex-guarded queue and signal run, which takes items
 * one at a time outside the lock. take routes each piece by its first character into the message
 * state, and finish or refuse hands the result to the handler. The destructor sets stopping_ and
 * joins, so queued items are left untaken.
 */
#include "shell/bridge_intake.h"

#include <charconv>
#include <exception>
#include <string_view>
#include <utility>

#include "core/log.h"
#include "shell/base64.h"

namespace orvane::shell {

BridgeIntake::BridgeIntake(std::string token, Handler handler, Taken taken,
                           PageChanged page_changed)
    : token_(std::move(token)),
      handler_(std::move(handler)),
      taken_(std::move(taken)),
      page_changed_(std::move(page_changed)),
      thread_([this] { run(); }) {}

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
    queue_.push_back({std::move(posted), false});
  }
  ready_.notify_one();
}

void BridgeIntake::page_changed() {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back({{}, true});
  }
  ready_.notify_one();
}

void BridgeIntake::run() {
  for (;;) {
    Item item;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      // Stopping wins over a non-empty queue, which is how pending items are dropped.
      if (stopping_) return;
      item = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      if (item.page_changed) {
        clear();
        if (page_changed_) page_changed_();
      } else {
        take(item.posted);
      }
    } catch (const std::exception& e) {
      // Out of memory, most likely: the message's pieces so far go, and the
      // call is refused once its last piece comes.
      text_.clear();
      bytes_.clear();
      if (failure_.empty()) failure_ = "invalid message: out of memory";
      console::plain(console::Stream::Err,
                     std::string("A message from the page failed: ") + e.what());
      if (!item.posted.empty() && item.posted[0] == 'e') refuse(std::exchange(failure_, {}));
    }
  }
}

void BridgeIntake::clear() {
  id_.reset();
  text_.clear();
  bytes_.clear();
  failure_.clear();
}

// A message that another one follows before its last piece came lost a
// piece on the way: its call is refused, not left waiting.
void BridgeIntake::abandon() {
  // With no id there is no call to answer, so the partial message just goes.
  if (id_) return refuse("invalid message: a piece is missing");
  clear();
}

void BridgeIntake::refuse(std::string error) {
  // The id is taken before clear, which resets it.
  auto id = std::exchange(id_, std::nullopt);
  clear();
  if (id) handler_(BridgeRefusal{*id, std::move(error)});
}

void BridgeIntake::take(std::string& posted) {
  if (posted.empty()) return;
  // Each piece, not a whole JSON message, is reported, with its tag character counted: "tabc"
  // reports 4.
  if (posted[0] != '{' && taken_) taken_(posted.size());
  std::string_view piece = std::string_view(posted).substr(1);
  switch (posted[0]) {
    case 's': {
      abandon();
      std::int64_t id = 0;
      auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), id);
      // A start whose id does not parse leaves id_ empty, so a later failure of that message has
      // no call to refuse.
      if (ec == std::errc() && end == piece.data() + piece.size()) id_ = id;
      return;
    }
    case 'v':
    case 'b': {
      // After a failure, byte pieces are ignored until the closing "e" refuses the call.
      if (!failure_.empty()) return;
      auto decoded = unbase64(piece);
      if (!decoded) {
        failure_ = "invalid message: a byte value is not base64";
      } else if (posted[0] == 'v') {
        bytes_.push_back(std::move(*decoded));
      } else if (bytes_.empty()) {
        failure_ = "invalid message: a byte value has no start";
      } else {
        bytes_.back() += *decoded;
      }
      return;
    }
    case 't':
      if (failure_.empty()) text_ += piece;
      return;
    case 'e':
      if (!failure_.empty()) return refuse(std::exchange(failure_, {}));
      text_ += piece;
      return finish();
    default:  // a whole message
      // Any other first character, "{" included, is handed over whole, tag and all, after any
      // unfinished message is let go.
      abandon();
      handler_(parse_bridge_message(std::move(posted), token_));
  }
}

void BridgeIntake::finish() {
  // Exchanging leaves text_ and bytes_ empty; clear then resets the id and any failure for the
  // next message.
  auto message = parse_bridge_message(std::exchange(text_, {}), token_, std::exchange(bytes_, {}));
  clear();
  handler_(std::move(message));
}

}  // namespace orvane::shell
