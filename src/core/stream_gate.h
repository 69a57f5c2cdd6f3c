// Flow control for a stream of output events (a terminal's output): the
// producer counts what it sends, the page acknowledges what it has
// processed, and the producer waits while too much is outstanding. A waiting
// producer stops reading its source, so the source (an SSH channel, a pseudo
// terminal) holds the rest: nothing is dropped and memory stays bounded.
//
// A second, smaller window bounds what is on its way to the page (queued by
// the window or sent, not yet handed to the page's listeners): the window's
// memory per stream. The window lets answers and other streams go ahead of
// it; what the page holds unprocessed delays nobody else.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace orvane {

class StreamGate {
 public:
  StreamGate(std::uint64_t high_water, std::uint64_t low_water,
             std::uint64_t transit_limit = UINT64_MAX)
      : high_(high_water), low_(low_water), transit_limit_(transit_limit) {}

  // Counts `units` as outstanding and on their way.
  void sent(std::uint64_t units);
  // The page's listeners have them now (called once for every unit sent,
  // even when the page was gone).
  void delivered(std::uint64_t units);
  void acknowledged(std::uint64_t units);
  // The consumer is gone (the page reloaded, its listener left): whatever it
  // held counts as processed.
  void reset();
  // Ends every wait for good: the producer is stopping.
  void cancel();

  // Returns at once below the high-water mark and the transit limit; above
  // the mark, waits until the outstanding units fall below the low-water
  // mark, and at the limit until some are delivered. False when cancelled.
  bool wait_for_room();
  std::uint64_t outstanding() const;
  std::uint64_t in_transit() const;

 private:
  const std::uint64_t high_, low_, transit_limit_;
  mutable std::mutex mutex_;
  std::condition_variable room_;
  std::uint64_t outstanding_ = 0;
  std::uint64_t in_transit_ = 0;
  bool cancelled_ = false;
};

// The gates of one page, by event name.
class StreamGates {
 public:
  static constexpr std::uint64_t kHighWater = 8u << 20;
  static constexpr std::uint64_t kLowWater = 4u << 20;
  // Enough queued for a stream's deliveries to the page to go out full
  // while the most the window lets be in flight is on its way.
  static constexpr std::uint64_t kTransitLimit = 4u << 20;

  std::shared_ptr<StreamGate> open(const std::string& event);
  // The open gate of `event`, or null.
  std::shared_ptr<StreamGate> find(const std::string& event);
  void close(const std::string& event);
  void acknowledge(const std::string& event, std::uint64_t units);
  void reset(const std::string& event);
  void reset_all();

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<StreamGate>> gates_;
};

}  // namespace orvane
