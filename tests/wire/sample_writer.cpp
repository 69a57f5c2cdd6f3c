// Writes what the window sends the page, made by the window's own encoders,
// for the page's bridge to read back (round_trip.mjs):
//
//   orvane_wire_sample script                  the bridge as the window injects it
//   orvane_wire_sample names                   the bridge's takers' names
//   orvane_wire_sample frames ID1 ID2 ID3 ID4  deliveries answering the calls ID1..ID4
#include <cstdint>
#include <iostream>
#include <string>
#include <string_view>

#include "core/command_call.h"
#include "core/json_io.h"
#include "page_channel/page_wire.h"
#include "shell/bridge_script.h"
#include "shell/page_delivery.h"
#include "shell/stream_parcel.h"

namespace {

using namespace orvane;

std::string every_byte() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  return bytes;
}

bool put(std::string& wire, char kind, std::uint64_t number, std::string_view payload) {
  if (page_wire::append_delivery(wire, kind, number, payload)) return true;
  std::cerr << "orvane_wire_sample: a delivery did not fit a frame\n";
  return false;
}

int frames(const std::int64_t (&ids)[4]) {
  std::string wire;
  // Records: an event, answers (a value, an error, bytes as base64) and the
  // window's word that it took the page's pieces.
  shell::PageBatch batch;
  batch.add(shell::event("ev", dump_json(OrderedJson{{"name", "naïve 日本"}})));
  batch.add(shell::answer(ids[0], Answer::value(OrderedJson{{"listed", "naïve 日本.txt"}})));
  batch.add(shell::answer(ids[1], Answer::error("No such file")));
  batch.add(shell::answer(ids[2], Answer::of_bytes(every_byte())));
  batch.add(shell::pieces_taken(1));
  if (!put(wire, page_wire::kRecords, 1, batch.take())) return 1;

  // A parcel: chunks of one stream joined, another stream's bytes, a
  // stream's own records after its bytes, then more of its bytes.
  shell::StreamParcel parcel;
  parcel.add("ssh-output-s1", "hello ");
  parcel.add("ssh-output-s1", "wörld");
  parcel.add("ssh-output-s2", every_byte());
  parcel.add_records("ssh-output-s1",
                     "[" + shell::event("ssh-status-s1", "\"disconnected\"") + "," +
                         shell::stream_text("local-shell-output-l1", "\"$ \"") + "]");
  parcel.add("ssh-output-s1", "after");
  if (!put(wire, page_wire::kParcel, 2, parcel.take())) return 1;

  // An answer that is bytes, as they are.
  if (!put(wire, page_wire::kBytes, 3, page_wire::bytes_answer(ids[3], every_byte()))) return 1;
  std::cout.write(wire.data(), static_cast<std::streamsize>(wire.size()));
  return std::cout.good() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view what = argc > 1 ? argv[1] : "";
  if (argc == 2 && what == "script") {
    std::cout << shell::bridge_script("t");
    return 0;
  }
  if (argc == 2 && what == "names") {
    std::cout << page_wire::page_side_json();
    return 0;
  }
  if (argc == 6 && what == "frames") {
    std::int64_t ids[4];
    for (int i = 0; i < 4; ++i) ids[i] = std::stoll(argv[2 + i]);
    return frames(ids);
  }
  std::cerr << "usage: orvane_wire_sample script | names | frames ID1 ID2 ID3 ID4\n";
  return 2;
}
