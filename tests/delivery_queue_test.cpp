// What reaches the page, through the window's queue, which decides the
// turns, and then the page channel, which carries them in order (by the
// link), or a call into the page at a time (without it): answers, events and
// other streams' output go ahead of a flooding stream, each stream keeps its
// order (its end after its output), floods take turns, and a paused stream
// waits whole.
#include "shell/delivery_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/json_io.h"
#include "page_channel/page_wire.h"
#include "page_channel/parcel_carrier.h"
#include "shell/base64.h"
#include "shell/page_delivery.h"

namespace orvane {
namespace {

using shell::Delivery;
using shell::DeliveryQueue;

constexpr std::size_t kChunk = 16u << 10;
// The page channel's slice, and what it hands at once.
constexpr std::size_t kSlice = 64u << 10;
constexpr std::size_t kFew = 16u << 10;
// What the page gets through in a few of its turns: by the link, an answer's
// or an echo's wait behind a flood (by calls, the one call under way).
constexpr std::size_t kFewTurns = 5 * kSlice;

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
      case 1:
        page.push_back({Arrival::What::Answer, record[1].dump(),
                        shell::unbase64(record[2].get<std::string>()).value_or("<not base64>")});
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

// Reads a delivery the way the page's bridge does: a bytes answer as the
// page channel hands it over by the link, or as a call into the page has it.
void read_delivery(Delivery::Kind kind, const std::string& p, std::vector<Arrival>& page,
                   bool link = true) {
  if (kind == Delivery::Kind::Records) return read_records(p, page);
  if (kind == Delivery::Kind::Bytes && !link) return read_records(shell::bytes_batch(p), page);
  if (kind == Delivery::Kind::Bytes) {
    const auto answer = page_wire::read_bytes_answer(p);
    ASSERT_TRUE(answer);
    page.push_back({Arrival::What::Answer, std::to_string(answer->id), std::string(answer->bytes)});
    return;
  }
  ASSERT_TRUE(page_wire::read_parcel(p, [&](const page_wire::ParcelRecord& r) {
    if (r.records) {
      read_records(std::string(r.data), page);
    } else {
      page.push_back({Arrival::What::Bytes, std::string(r.stream), std::string(r.data)});
    }
  }));
}

// A parcel the page channel keeps until the page has had all of it; then
// the window hears that it is no longer on its way.
struct Kept : page_channel::Arrival {
  Kept(Delivery d, std::size_t& on_its_way) : delivery(std::move(d)), on_its_way(on_its_way) {}
  ~Kept() override {
    on_its_way -= delivery.payload.size();
    delivery.streams.done();
  }
  Delivery delivery;
  std::size_t& on_its_way;
};

// The queue and the way to the page. By the link, everything waiting goes
// as it comes; the page channel hands records to the page at once, and
// parcels in order a slice at a time (a few bytes with nothing before them
// at once). Without it, a call into the page at a time.
struct Window {
  DeliveryQueue queue;
  bool link = true;
  std::deque<Delivery> on_the_way;
  page_channel::ParcelCarrier parcels;
  std::vector<Arrival> page;

  std::size_t by_link = 0;  // output bytes sent by the link, not yet the page's

  void send() {
    if (!link && !on_the_way.empty()) return;
    const std::size_t most = link ? DeliveryQueue::kFrameMost : DeliveryQueue::kCallMost;
    while (auto next = queue.next(most, link && by_link >= DeliveryQueue::kLinkWindow)) {
      if (link && next->kind == Delivery::Kind::Parcel) by_link += next->payload.size();
      on_the_way.push_back(std::move(*next));
      if (!link) return;
    }
  }
  void hand_slice(const page_channel::Slice& slice) {
    std::string parcel(slice.parcel_size(), '\0');
    slice.write(parcel.data());
    read_delivery(Delivery::Kind::Parcel, parcel, page);
  }
  // One turn of the page's loop; false when nothing is left.
  bool arrive() {
    if (!link) {
      if (on_the_way.empty()) return false;
      Delivery d = std::move(on_the_way.front());
      on_the_way.pop_front();
      read_delivery(d.kind, d.payload, page, false);
      d.streams.done();
      send();
      return true;
    }
    const bool any = !on_the_way.empty() || !parcels.empty();
    for (; !on_the_way.empty(); on_the_way.pop_front()) {
      Delivery& d = on_the_way.front();
      if (d.kind != Delivery::Kind::Parcel) {
        read_delivery(d.kind, d.payload, page);
        d.streams.done();
        continue;
      }
      auto kept = std::make_shared<Kept>(std::move(d), by_link);
      EXPECT_TRUE(parcels.add(kept->delivery.payload, kept));
      while (parcels.few_waiting(kFew)) hand_slice(parcels.next_at_once(kSlice));
    }
    parcels.new_turn();
    if (!parcels.empty()) hand_slice(parcels.next(kSlice));
    return any;
  }
  // Whether `name` (an event or an answer's id) is on its way or kept.
  bool on_its_way(const std::string& name) const {
    std::vector<Arrival> out;
    for (const auto& d : on_the_way) read_delivery(d.kind, d.payload, out, link);
    return std::any_of(out.begin(), out.end(), [&](const Arrival& a) { return a.name == name; });
  }
};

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

const char* way(bool link) {
  return link ? "by the link" : "by calls into the page";
}

// With one stream flooding (bytes for a terminal, text for a local shell), a
// command's answer and another stream's few bytes reach the page behind no
// more of the flood than the page gets through in a few turns, or the one
// call into the page already under way.
TEST(DeliveryQueue, AnswersAndOtherStreamsGoAheadOfAFlood) {
  for (bool link : {true, false}) {
    for (bool text : {false, true}) {
      SCOPED_TRACE(std::string(way(link)) + (text ? ", text flood" : ", byte flood"));
      Window w;
      w.link = link;
      Flood flood{text ? "local-shell-output-A" : "ssh-output-A", text};
      auto step = [&] {
        flood.processed();
        flood.feed(w.queue);
        w.send();
        return w.arrive();
      };
      for (int i = 0; i < 40; ++i) ASSERT_TRUE(step());
      const std::size_t before = output_of(w.page, flood.event, w.page.size());
      w.queue.record(shell::answer(7, Answer::value(OrderedJson(nullptr))));
      auto other = std::make_shared<StreamGate>(StreamGates::kHighWater, StreamGates::kLowWater);
      other->sent(6);
      w.queue.stream_bytes("ssh-output-B", other, "b-echo");
      w.send();
      if (link) {
        EXPECT_TRUE(w.on_its_way("7")) << "the answer waited for the flood";
        EXPECT_TRUE(w.on_its_way("ssh-output-B")) << "the other stream's few bytes waited";
      }
      while (first_of(w.page, "ssh-output-B") == w.page.size() ||
             first_of(w.page, "7") == w.page.size()) {
        ASSERT_TRUE(step());
      }
      const std::size_t most = link ? kFewTurns : DeliveryQueue::kCallMost;
      for (const char* name : {"7", "ssh-output-B"}) {
        SCOPED_TRACE(name);
        const std::size_t flood_first = output_of(w.page, flood.event, first_of(w.page, name));
        EXPECT_LE(flood_first - before, most) << "behind more of the flood than a few turns";
      }
      // Its gate learns once the page has all of the parcel it came in.
      for (int turn = 0; turn < 4 && other->in_transit() > 0; ++turn) ASSERT_TRUE(step());
      EXPECT_EQ(other->in_transit(), 0u) << "the other stream's gate never learnt of its delivery";
    }
  }
}

// Every stream's output arrives whole and in order, a session's end after
// all its output, and records of no stream (answers of bytes among them, as
// they are) in the order they came, however the streams, the records and
// the page's pace interleave.
TEST(DeliveryQueue, KeepsEachStreamsOrderWithItsEndLast) {
  for (bool link : {true, false}) {
    SCOPED_TRACE(way(link));
    Window w;
    w.link = link;
    std::vector<Flood> floods = {
        {"ssh-output-A"}, {"ssh-output-B"}, {"local-shell-output-C", true}};
    std::map<std::string, std::string> sent;
    std::vector<std::pair<std::string, std::string>> answered;  // id, value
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
        answered.emplace_back(std::to_string(step), std::to_string(step));
        w.queue.record(shell::answer(step, Answer::value(OrderedJson(step))));
      }
      if (step % 33 == 0) {
        // Behind the answer above: every byte value, some empty, some past
        // a frame's usual size.
        std::string bytes(step % 4 == 0 ? 0 : step * 113, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + step);
        const int id = 100000 + step;
        answered.emplace_back(std::to_string(id), bytes);
        w.queue.bytes_answer(page_wire::bytes_answer(id, bytes));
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
    std::vector<std::pair<std::string, std::string>> answers;
    std::size_t statuses = 0, a_before_status = 0;
    for (const Arrival& a : w.page) {
      if (a.what == Arrival::What::Answer) answers.emplace_back(a.name, a.data);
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

// Floods take turns: neither holds the page for long, and a stream that
// starts while they run goes next, behind only what was on its way.
TEST(DeliveryQueue, FloodsTakeTurns) {
  for (bool link : {true, false}) {
    SCOPED_TRACE(way(link));
    Window w;
    w.link = link;
    std::vector<Flood> floods = {{"ssh-output-A"}, {"ssh-output-B"}};
    auto step = [&] {
      for (auto& f : floods) {
        f.processed();
        f.feed(w.queue);
      }
      w.send();
      return w.arrive();
    };
    while (w.page.size() < 400) ASSERT_TRUE(step());
    std::size_t run = 0, longest = 0;
    for (std::size_t i = 1; i < w.page.size(); ++i) {
      run = w.page[i].name == w.page[i - 1].name ? run + w.page[i].data.size()
                                                 : w.page[i].data.size();
      longest = std::max(longest, run);
    }
    EXPECT_LE(longest, 2 * DeliveryQueue::kTurn) << "one flood held the page";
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
    EXPECT_LE(floods_ahead, link ? kFewTurns : DeliveryQueue::kCallMost)
        << "the new stream waited its turn";
  }
}

// By the link, what many floods have on their way is shared: a page that
// takes nothing yet (its listeners still to come) is sent little more than
// the link's window, however many streams print; answers and an echo still
// go.
TEST(DeliveryQueue, WhatIsOnItsWayByTheLinkIsSharedByTheStreams) {
  Window w;
  std::vector<Flood> floods;
  for (int i = 0; i < 16; ++i) floods.push_back({"ssh-output-" + std::to_string(i)});
  for (auto& f : floods) f.feed(w.queue);
  w.send();
  for (int i = 0; i < 3; ++i) {
    for (auto& f : floods) f.feed(w.queue);
    w.send();
  }
  EXPECT_LE(w.by_link, DeliveryQueue::kLinkWindow + DeliveryQueue::kFrameMost);
  EXPECT_GE(w.by_link, DeliveryQueue::kLinkWindow);
  const std::size_t full = w.by_link;
  w.queue.record(shell::answer(3, Answer::value(OrderedJson(nullptr))));
  auto echo = std::make_shared<StreamGate>(StreamGates::kHighWater, StreamGates::kLowWater);
  echo->sent(1);
  w.queue.stream_bytes("ssh-output-echo", echo, "e");
  w.send();
  EXPECT_TRUE(w.on_its_way("3"));
  EXPECT_TRUE(w.on_its_way("ssh-output-echo")) << "the echo waited for the floods";
  EXPECT_LE(w.by_link, full + 64) << "a flood went past the window";
}

// A stream the page has no room for (its output held for a listener still to
// come) is paused: past what was already on its way nothing of it goes, its
// producer stops at its gate's transit limit, and answers and other streams
// go on. Resumed, or once a new page comes, all of it arrives in order, once,
// its end last.
TEST(DeliveryQueue, APausedStreamWaitsWholeWhileOthersGoOn) {
  for (bool link : {true, false}) {
    for (bool new_page : {false, true}) {
      SCOPED_TRACE(std::string(way(link)) + (new_page ? ", a new page" : ", resumed"));
      Window w;
      w.link = link;
      Flood held{"local-shell-output-H", true}, other{"ssh-output-O"};
      held.feed(w.queue);
      w.send();
      w.queue.pause(held.event);
      const std::uint64_t sent_when_paused = held.sent;
      std::size_t on_its_way = 0;
      for (const auto& d : w.on_the_way) {
        std::vector<Arrival> out;
        read_delivery(d.kind, d.payload, out);
        on_its_way += output_of(out, held.event, out.size());
      }
      ASSERT_GT(on_its_way, 0u);
      for (int i = 0; i < 400; ++i) {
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
      EXPECT_EQ(output_of(w.page, held.event, first_of(w.page, "local-shell-status-H")),
                want.size())
          << "the end overtook the output";
      EXPECT_EQ(held.gate->in_transit(), 0u);
      EXPECT_TRUE(w.queue.empty());
    }
  }
}

}  // namespace
}  // namespace orvane
