// The one place that decides whose output the page gets next. The window
// sends each stream's output as it comes (its gate bounds how much is on its
// way); here a parcel's records wait in a queue per stream and the streams
// take turns, a slice at a time, between other work of the page. An answer
// (handed to the page as it comes) or another stream's few bytes then wait
// behind one slice, never behind a flood's backlog.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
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

// A parcel's record (page_wire.h): bytes of a stream, or
// the JSON text of records that follow them.
struct Piece {
  std::string_view data;
  bool records = false;
  std::shared_ptr<Arrival> from;
};

// One stream's pieces for one call into the page, written as a parcel.
struct Slice {
  std::string stream;
  std::vector<Piece> pieces;
  std::size_t parcel_size() const;
  void write(char* out) const;
};

class PageTurns {
 public:
  // Queues the records of `parcel`, whose bytes `from` keeps. A parcel that
  // does not parse is refused whole.
  bool add(std::string_view parcel, const std::shared_ptr<Arrival>& from);
  bool empty() const { return turns_.empty(); }
  // Whether the next stream has no more than `most` bytes waiting (an echo,
  // a prompt) and has not gone at once since the page's last turn: it may go
  // at once. A flood the page keeps up with comes a little at a time, and
  // would otherwise go at once every time, past the turns.
  bool next_is_few(std::size_t most) const;
  // The next stream's pieces, up to `most` bytes of its output (records go
  // whole); the stream then waits behind the others.
  Slice next(std::size_t most);
  // The same, for a stream that goes at once.
  Slice next_at_once(std::size_t most);
  // The page's turn begins: any stream may go at once again.
  void new_turn() { at_once_.clear(); }

 private:
  struct Queue {
    std::deque<Piece> pieces;
    std::size_t bytes = 0;
  };
  std::map<std::string, Queue, std::less<>> streams_;
  std::deque<std::string> turns_;               // streams with pieces, the next to serve first
  std::set<std::string, std::less<>> at_once_;  // went at once since the last turn
};

}  // namespace orvane::page_channel
