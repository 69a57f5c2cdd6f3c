// Carries the window's parcels to the page in the order they came, a slice
// at a time between the page's other work. The window decides whose output
// goes next (shell/delivery_queue.h) and keeps little on its way, so what
// waits here is short; nothing here goes ahead of what came before it.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::page_channel {

// What a parcel came in: it holds the parcel's bytes, and it ends once the
// last of its pieces has been handed to the page (or dropped with the page).
struct Arrival {
  virtual ~Arrival() = default;
};

// A parcel's record (page_wire.h): bytes of a stream, or the JSON text of
// records that follow them. Its views are into `from`'s bytes.
struct Piece {
  std::string_view stream;
  std::string_view data;
  bool records = false;
  std::shared_ptr<Arrival> from;
};

// The pieces for one call into the page, written as a parcel.
struct Slice {
  std::vector<Piece> pieces;
  bool empty() const { return pieces.empty(); }
  std::size_t parcel_size() const;
  void write(char* out) const;
};

class ParcelCarrier {
 public:
  // Queues the records of `parcel`, whose bytes `from` keeps. A parcel that
  // does not parse is refused whole.
  bool add(std::string_view parcel, const std::shared_ptr<Arrival>& from);
  bool empty() const { return pieces_.empty(); }
  // Whether all that waits is no more than `most` bytes (an echo, a prompt)
  // of streams that have not gone at once since the page's last turn: it may
  // go at once. A flood the page keeps up with comes a little at a time, and
  // would otherwise go at once every time, taking the page's other work's
  // time.
  bool few_waiting(std::size_t most) const;
  // The next pieces in order, up to `most` bytes of output (records go
  // whole; a longer piece of bytes is cut, its rest next).
  Slice next(std::size_t most);
  // The same, going at once.
  Slice next_at_once(std::size_t most);
  // The page's turn begins: any stream may go at once again.
  void new_turn() { at_once_.clear(); }

 private:
  std::deque<Piece> pieces_;
  std::size_t bytes_ = 0;
  std::set<std::string, std::less<>> at_once_;  // went at once since the last turn
};

}  // namespace orvane::page_channel
