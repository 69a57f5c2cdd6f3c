// What the window hands the page next: answers, events and other streams'
// output go ahead of a flooding stream, each stream keeps its order (its
// end after its output), floods take turns, and little is in flight.
#include "shell/delivery_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/json_io.h"
#include "page_channel/page_turns.h"
#include "shell/page_delivery.h"
#include "shell/stream_parcel.h"

namespace orvane {
namespace {

using shell::Delivery;
using shell::DeliveryQueue;

constexpr std::size_t kChunk = 16u << 10;
constexpr std::size_t kFloodNext = 64u << 10;

// One thing the page's bridge hands out, in the order it does.
struct Arrival {
  enum class What { Answer, Event, Bytes, Text };
  What what;
  std::string name;  // the event, or the answer's id
  std::string data;  // bytes, text, or the payload's JSON
};

void read_records(const std::string& p, std::vector<Arrival>& page) {
  for (const Json& record : Json::parse(p)) {
    switch (record[0].get<int>()) {
      case 0:
        page.push_back({Arrival::What::Answer, record[1].dump(), record[3].dump()});
        break;
      case 2:
        page.push_back({Arrival::What::Event, record[1], record[2].dump()});
        break;
      case 3:
        page.push_back({Arrival::What::Text, record[1], record[2]});
        break;
      default:
        ADD_FAILURE() << "unexpected record " << record.dump();
    }
  }
}

// Reads a delivery the way the page's bridge does.
void read_delivery(const Delivery& delivery, std::vector<Arrival>& page) {
  const std::string& p = delivery.payload;
  if (delivery.kind == Delivery::Kind::Records) return read_records(p, page);
  auto u32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p.at(at + i));
    return static_cast<std::size_t>(v);
  };
  for (std::size_t at = 0; at < p.size();) {
    const std::size_t head = u32(at);
    const bool records = head & shell::StreamParcel::kRecordsFlag;
    std::string event = p.substr(at + 4, head & ~std::size_t{shell::StreamParcel::kRecordsFlag});
    at += 4 + event.size();
    std::size_t length = u32(at);
    if (records) {
      read_records(p.substr(at + 4, length), page);
    } else {
      page.push_back({Arrival::What::Bytes, event, p.substr(at + 4, length)});
    }
    at += 4 + length;
  }
}

// Bytes a page takes per millisecond: one that processes output as it comes
// (a checksum, say), and one that only queues it (a terminal).
constexpr double kSlowPage = 40'000;
constexpr double kQuickPage = 2'000'000;

struct Window;

// A parcel the page channel keeps until the page has had all of it.
struct Kept : page_channel::Arrival {
  Kept(Window& w, Delivery d) : window(w), delivery(std::move(d)) {}
  ~Kept() override;
  Window& window;
  Delivery delivery;
};

// The queue, WebKit's part (deliveries handed over and not yet done, taken
// by the page oldest first) and the page, which takes each delivery at its
// pace and says how long it took. With the page channel, records reach the
// page as they come and parcels wait in its turns, a slice at a time.
struct Window {
  DeliveryQueue queue;
  std::deque<Delivery> in_flight;
  std::vector<Arrival> page;
  double pace = kSlowPage;
  std::chrono::microseconds heard_after{200};  // the window's delay in hearing back
  bool channel = false;
  page_channel::PageTurns turns;

  // Hands over everything the queue lets go now.
  void send() {
    while (auto next = queue.next()) in_flight.push_back(std::move(*next));
  }
  void done(Delivery& delivery) {
    auto took = std::chrono::microseconds(static_cast<std::int64_t>(delivery.size / pace * 1000));
    queue.done(delivery, shell::PageTime{took, heard_after});
    delivery.streams.done();
  }
  // The page takes the oldest delivery, or (with the channel) a slice of
  // what it keeps; false when nothing is left.
  bool arrive() {
    if (channel && !turns.empty() && (in_flight.empty() || page.size() % 2)) {
      page_channel::Slice slice = turns.next(kChunk);
      std::string parcel(slice.parcel_size(), '\0');
      slice.write(parcel.data());
      read_delivery({Delivery::Kind::Parcel, parcel, {}, 0, {}}, page);
      return true;
    }
    if (in_flight.empty()) return false;
    Delivery delivery = std::move(in_flight.front());
    in_flight.pop_front();
    if (channel && delivery.kind == Delivery::Kind::Parcel) {
      auto kept = std::make_shared<Kept>(*this, std::move(delivery));
      turns.add(kept->delivery.payload, kept);
      return true;
    }
    read_delivery(delivery, page);
    done(delivery);
    return true;
  }
  // What the page takes in the time output may be in flight (a few ms, and
  // a round trip of the window's delay), within its bounds.
  double in_flight_bound() const {
    double in_time =
        pace * (std::chrono::duration<double, std::milli>(DeliveryQueue::kInFlightTime).count() +
                2 * std::chrono::duration<double, std::milli>(heard_after).count());
    return std::clamp(in_time, double(DeliveryQueue::kMinInFlight),
                      double(DeliveryQueue::kMaxInFlight));
  }
  // Whether `name` (an event or an answer's id) is among what is in flight.
  bool handed_over(const std::string& name) const {
    std::vector<Arrival> out;
    for (const auto& d : in_flight) read_delivery(d, out);
    return std::any_of(out.begin(), out.end(), [&](const Arrival& a) { return a.name == name; });
  }
  std::size_t bytes_in_flight() const {
    std::size_t sum = 0;
    for (const auto& d : in_flight) sum += d.size;
    return sum;
  }
};

Kept::~Kept() {
  window.done(delivery);
}

// A stream's producer, as the session readers are: it sends while its gate
// has room, and the page processes what it gets at once.
struct Flood {
  std::string event;
  bool text = false;
  std::shared_ptr<StreamGate> gate = std::make_shared<StreamGate>(
      StreamGates::kHighWater, StreamGates::kLowWater, StreamGates::kTransitLimit);
  std::uint64_t sent = 0;

  void feed(DeliveryQueue& queue) {
    while (gate->in_transit() < StreamGates::kTransitLimit) {
      std::string chunk(kChunk, static_cast<char>('a' + sent / kChunk % 26));
      sent += chunk.size();
      gate->sent(chunk.size());
      if (text) {
        queue.stream_text(event, gate, shell::stream_text(event, dump_json(OrderedJson(chunk))),
                          chunk.size());
      } else {
        queue.stream_bytes(event, gate, chunk);
      }
    }
  }
  // The page processed everything it got.
  void processed() { gate->acknowledged(gate->outstanding()); }
};

std::size_t output_of(const std::vector<Arrival>& page, const std::string& event,
                      std::size_t upto) {
  std::size_t sum = 0;
  for (std::size_t i = 0; i < upto && i < page.size(); ++i) {
    if (page[i].name == event &&
        (page[i].what == Arrival::What::Bytes || page[i].what == Arrival::What::Text)) {
      sum += page[i].data.size();
    }
  }
  return sum;
}

std::size_t first_of(const std::vector<Arrival>& page, const std::string& name) {
  for (std::size_t i = 0; i < page.size(); ++i) {
    if (page[i].name == name) return i;
  }
  return page.size();
}

// With one stream flooding (bytes for a terminal, text for a local shell), a
// command's answer and another stream's few bytes go at once, before the
// flood's next 64 KiB, and behind no more of it than the little already in
// flight: what the page takes in a few milliseconds.
TEST(DeliveryQueue, AnswersAndOtherStreamsGoAheadOfAFlood) {
  for (bool text : {false, true}) {
    SCOPED_TRACE(text ? "text flood" : "byte flood");
    Window w;
    Flood flood{text ? "local-shell-output-A" : "ssh-output-A", text};
    flood.feed(w.queue);
    w.send();
    for (int i = 0; i < 40; ++i) {  // under way: the window knows the page's pace
      ASSERT_TRUE(w.arrive());
      flood.processed();
      flood.feed(w.queue);
      w.send();
    }
    const std::size_t arrived = w.page.size();
    const std::size_t handed_over = output_of(w.page, flood.event, arrived) + w.bytes_in_flight();
    w.queue.record(shell::answer(7, Answer::value(OrderedJson(nullptr))));
    auto other = std::make_shared<StreamGate>(StreamGates::kHighWater, StreamGates::kLowWater);
    other->sent(6);
    w.queue.stream_bytes("ssh-output-B", other, "b-echo");
    w.send();
    EXPECT_TRUE(w.handed_over("7")) << "the answer waited for the flood";
    EXPECT_TRUE(w.handed_over("ssh-output-B")) << "the other stream's few bytes waited";
    while (first_of(w.page, "ssh-output-B") == w.page.size() ||
           first_of(w.page, "7") == w.page.size()) {
      ASSERT_TRUE(w.arrive());
      flood.processed();
      flood.feed(w.queue);
      w.send();
    }
    const std::size_t before = output_of(w.page, flood.event, arrived);
    for (const char* name : {"7", "ssh-output-B"}) {
      SCOPED_TRACE(name);
      std::size_t flood_first = output_of(w.page, flood.event, first_of(w.page, name));
      EXPECT_LT(flood_first, handed_over + kFloodNext) << "the flood's next bytes went first";
      EXPECT_LE(flood_first - before, w.in_flight_bound() * 1.1)
          << "behind more of the flood than a little in flight";
    }
    EXPECT_EQ(other->in_transit(), 0u) << "the other stream's gate learnt of its delivery";
  }
}

// Every stream's output arrives whole and in order, a session's end after
// all its output, and records of no stream in the order they came, however
// the streams, the records and the page's pace interleave.
// With or without the page channel, which keeps parcels for the page's
// turns while records reach it as they come.
TEST(DeliveryQueue, KeepsEachStreamsOrderWithItsEndLast) {
  for (bool channel : {false, true}) {
    SCOPED_TRACE(channel ? "page channel" : "calls into the page");
    Window w;
    w.channel = channel;
    std::vector<Flood> floods = {
        {"ssh-output-A"}, {"ssh-output-B"}, {"local-shell-output-C", true}};
    std::map<std::string, std::string> sent;
    std::vector<std::string> answered;
    bool a_ended = false;
    for (int step = 0; step < 600; ++step) {
      Flood& f = floods[step % 3];
      std::size_t size = 1 + (step * 7919) % (step % 5 == 0 ? 40000 : 300);
      if (!(a_ended && &f == &floods[0]) && f.gate->in_transit() < StreamGates::kTransitLimit) {
        std::string chunk(size, '\0');
        for (char& c : chunk)
          c = static_cast<char>('a' + (sent[f.event].size() + (&c - chunk.data())) % 26);
        sent[f.event] += chunk;
        f.gate->sent(chunk.size());
        if (f.text) {
          w.queue.stream_text(f.event, f.gate,
                              shell::stream_text(f.event, dump_json(OrderedJson(chunk))), size);
        } else {
          w.queue.stream_bytes(f.event, f.gate, chunk);
        }
      }
      if (step % 11 == 0) {
        answered.push_back(std::to_string(step));
        w.queue.record(shell::answer(step, Answer::value(OrderedJson(step))));
      }
      if (step == 400) {
        w.queue.stream_record("ssh-output-A", shell::event("ssh-status-A", "\"disconnected\""));
        a_ended = true;
      }
      w.send();
      for (int i = 0; i < step % 4; ++i) w.arrive();
      for (auto& each : floods) each.processed();
    }
    while (w.arrive()) w.send();
    EXPECT_TRUE(w.queue.empty());

    std::map<std::string, std::string> got;
    std::vector<std::string> answers;
    std::size_t statuses = 0, a_before_status = 0;
    for (const Arrival& a : w.page) {
      if (a.what == Arrival::What::Answer) answers.push_back(a.name);
      if (a.what == Arrival::What::Event && a.name == "ssh-status-A") {
        ++statuses;
        a_before_status = got["ssh-output-A"].size();
      }
      if (a.what == Arrival::What::Bytes || a.what == Arrival::What::Text) got[a.name] += a.data;
    }
    EXPECT_EQ(got, sent);
    EXPECT_EQ(answers, answered);
    EXPECT_EQ(statuses, 1u);
    EXPECT_EQ(a_before_status, sent["ssh-output-A"].size()) << "the end overtook the output";
    for (auto& f : floods) EXPECT_EQ(f.gate->in_transit(), 0u) << f.event;
  }
}

// The page channel keeps a terminal's parcels for the page's turns while
// records reach the page as they come: a stream's end, queued behind another
// stream's text, still waits for the bytes the channel keeps.
TEST(DeliveryQueue, AStreamsEndWaitsForTheBytesThePageChannelKeeps) {
  Window w;
  w.channel = true;
  Flood a{"ssh-output-A"}, c{"local-shell-output-C", true};
  const std::string bytes(200u << 10, 'a');
  a.gate->sent(bytes.size());
  w.queue.stream_bytes(a.event, a.gate, bytes);
  w.send();
  ASSERT_TRUE(w.arrive());  // kept by the channel, not yet the page's
  w.queue.stream_record(a.event, shell::event("ssh-status-A", "\"disconnected\""));
  c.gate->sent(2);
  w.queue.stream_text(c.event, c.gate, shell::stream_text(c.event, "\"hi\""), 2);
  w.send();
  while (w.arrive()) w.send();
  EXPECT_EQ(output_of(w.page, a.event, first_of(w.page, "ssh-status-A")), bytes.size())
      << "the end overtook the output";
}

// Little is in flight at once, however many streams flood: what the page
// takes in a few milliseconds, and while a slow window hears back (enough
// that the page is not left waiting). A page that only queues what it gets
// takes it in few, large deliveries. Answers still go at the limit.
TEST(DeliveryQueue, LittleInFlightAtThePagesPace) {
  struct Case {
    double pace;
    int heard_after_ms;
  };
  for (Case c : {Case{kSlowPage, 0}, Case{kQuickPage, 0}, Case{kSlowPage, 20}}) {
    for (int streams : {1, 3}) {
      SCOPED_TRACE(std::to_string(streams) + " floods at " + std::to_string(c.pace) +
                   " B/ms, heard after " + std::to_string(c.heard_after_ms) + " ms");
      Window w;
      w.pace = c.pace;
      w.heard_after = std::chrono::milliseconds(c.heard_after_ms);
      const double pace = c.pace;
      std::vector<Flood> floods;
      for (int i = 0; i < streams; ++i) floods.push_back({"ssh-output-" + std::to_string(i)});
      std::size_t largest = 0;
      for (int i = 0; i < 60; ++i) {
        for (auto& f : floods) {
          f.processed();
          f.feed(w.queue);
        }
        w.send();
        for (const auto& d : w.in_flight) largest = std::max(largest, d.size);
        if (i >= 20) {
          EXPECT_LE(w.bytes_in_flight(), w.in_flight_bound() * 1.1) << i;
          EXPECT_GE(w.bytes_in_flight(), w.in_flight_bound() * 0.6)
              << "the page left waiting " << i;
        }
        ASSERT_TRUE(w.arrive());
      }
      if (pace == kQuickPage) {
        EXPECT_GE(largest, 512u << 10) << "small deliveries";
      }
      w.queue.record(shell::answer(1, Answer::value(OrderedJson(nullptr))));
      w.send();
      EXPECT_TRUE(w.handed_over("1")) << "the answer waited";
    }
  }
}

// Floods take turns: neither holds the page for long, and a stream that
// starts while they run goes next.
TEST(DeliveryQueue, FloodsTakeTurns) {
  Window w;
  std::vector<Flood> floods = {{"ssh-output-A"}, {"ssh-output-B"}};
  auto step = [&] {
    for (auto& f : floods) {
      f.processed();
      f.feed(w.queue);
    }
    w.send();
    return w.arrive();
  };
  while (w.page.size() < 200) ASSERT_TRUE(step());
  std::size_t run = 0, longest = 0;
  for (std::size_t i = 1; i < w.page.size(); ++i) {
    run =
        w.page[i].name == w.page[i - 1].name ? run + w.page[i].data.size() : w.page[i].data.size();
    longest = std::max(longest, run);
  }
  EXPECT_LE(longest, 2 * kFloodNext) << "one flood held the page";
  EXPECT_GT(output_of(w.page, "ssh-output-B", w.page.size()), 1u << 20);

  const std::size_t arrived = w.page.size();
  auto late = std::make_shared<StreamGate>(StreamGates::kHighWater, StreamGates::kLowWater);
  late->sent(3);
  w.queue.stream_bytes("ssh-output-C", late, "abc");
  while (first_of(w.page, "ssh-output-C") == w.page.size()) ASSERT_TRUE(step());
  const std::size_t c_at = first_of(w.page, "ssh-output-C");
  std::size_t floods_ahead = 0;
  for (auto& f : floods) {
    floods_ahead += output_of(w.page, f.event, c_at) - output_of(w.page, f.event, arrived);
  }
  EXPECT_LE(floods_ahead, w.in_flight_bound() * 1.1) << "the new stream waited its turn";
}

// A stream the page has no room for (its output held for a listener still to
// come) is paused: past what was already on its way nothing of it goes, its
// producer stops at its gate's transit limit, and answers and other streams
// go on. Resumed, or once a new page comes, all of it arrives in order, once,
// its end last.
TEST(DeliveryQueue, APausedStreamWaitsWholeWhileOthersGoOn) {
  for (bool new_page : {false, true}) {
    SCOPED_TRACE(new_page ? "a new page" : "resumed");
    Window w;
    Flood held{"local-shell-output-H", true}, other{"ssh-output-O"};
    held.feed(w.queue);
    w.send();
    std::size_t on_its_way = 0;
    for (const auto& d : w.in_flight) {
      for (const auto& [name, size] : d.stream_sizes) on_its_way += name == held.event ? size : 0;
    }
    ASSERT_GT(on_its_way, 0u);
    w.queue.pause(held.event);
    const std::uint64_t sent_when_paused = held.sent;
    for (int i = 0; i < 200; ++i) {
      other.processed();
      other.feed(w.queue);
      held.feed(w.queue);
      if (i == 100) w.queue.record(shell::answer(5, Answer::value(OrderedJson(nullptr))));
      w.send();
      ASSERT_TRUE(w.arrive());
    }
    EXPECT_LE(output_of(w.page, held.event, w.page.size()), on_its_way);
    EXPECT_LE(held.sent, sent_when_paused + on_its_way) << "the producer went on";
    // Its producer ends meanwhile.
    w.queue.stream_record(held.event, shell::event("local-shell-status-H", "\"ended\""));
    w.send();
    EXPECT_EQ(first_of(w.page, "local-shell-status-H"), w.page.size());
    EXPECT_LT(first_of(w.page, "5"), w.page.size()) << "the answer waited for the paused stream";
    EXPECT_GT(output_of(w.page, other.event, w.page.size()), 4u << 20);

    if (new_page) {
      w.queue.resume_all();
    } else {
      w.queue.resume(held.event);
    }
    w.send();
    while (w.arrive()) w.send();
    std::string got;
    for (const Arrival& a : w.page) {
      if (a.name == held.event) got += a.data;
    }
    std::string want;
    for (std::uint64_t at = 0; at < held.sent; at += kChunk) {
      want += std::string(kChunk, static_cast<char>('a' + at / kChunk % 26));
    }
    EXPECT_TRUE(got == want) << got.size() << " of " << want.size() << " bytes, in order";
    EXPECT_EQ(output_of(w.page, held.event, first_of(w.page, "local-shell-status-H")), want.size())
        << "the end overtook the output";
    EXPECT_EQ(held.gate->in_transit(), 0u);
    EXPECT_TRUE(w.queue.empty());
  }
}

}  // namespace
}  // namespace orvane
