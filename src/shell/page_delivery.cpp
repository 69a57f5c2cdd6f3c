/*
 * Builds each record as JSON array text whose first element is its page_wire kind number; an
 * answer to call 7 with ok and {"a":1} then holds that number, 7, true and {"a":1}. A bytes answer
 * carries base64 in a string instead of JSON. PageBatch joins records into one array, and the
 * unframeable checks compare sizes with the wire's limits.
 */
#include "shell/page_delivery.h"

#include <utility>

#include "core/json_io.h"
#include "page_channel/page_wire.h"
#include "shell/base64.h"

namespace orvane::shell {

namespace {

// `head` already holds "[" and the leading fields with a trailing comma. `body` is copied
// verbatim, so it must already be valid JSON text.
std::string record(std::string_view head, std::string_view body) {
  std::string out;
  out.reserve(head.size() + body.size() + 1);
  out += head;
  out += body;
  out += ']';
  return out;
}

std::string kind(page_wire::Record r) {
  return "[" + std::to_string(static_cast<int>(r)) + ",";
}

std::string quoted(std::string_view text) {
  return dump_json(OrderedJson(std::string(text)));
}

// The 32 reserved bytes cover the kind, the id, the comma and the quotes around the base64.
std::string bytes_record(std::int64_t id, std::string_view bytes) {
  std::string encoded = base64(bytes);
  std::string out;
  out.reserve(encoded.size() + 32);
  out += kind(page_wire::Record::BytesAnswer);
  out += std::to_string(id);
  out += ",\"";
  out += encoded;
  out += "\"]";
  return out;
}

}  // namespace

std::string answer(std::int64_t id, const Answer& a) {
  // A bytes answer takes precedence: its ok flag and json are not sent.
  if (a.bytes) return bytes_record(id, *a.bytes);
  return record(
      kind(page_wire::Record::Answer) + std::to_string(id) + (a.ok ? ",true," : ",false,"), a.json);
}

std::string event(std::string_view event, std::string_view payload_json) {
  return record(kind(page_wire::Record::Event) + quoted(event) + ",", payload_json);
}

std::string stream_text(std::string_view event, std::string_view text_json) {
  return record(kind(page_wire::Record::StreamText) + quoted(event) + ",", text_json);
}

std::string bytes_batch(std::string_view payload) {
  const auto answer = page_wire::read_bytes_answer(payload);
  // A payload that read_bytes_answer rejects gives the empty batch "[]".
  return answer ? "[" + bytes_record(answer->id, answer->bytes) + "]" : "[]";
}

std::string pieces_taken(std::size_t units) {
  return kind(page_wire::Record::PiecesTaken) + std::to_string(units) + "]";
}

namespace {

std::optional<AppError> unframeable(std::size_t size, std::size_t most) {
  if (size <= most) return std::nullopt;
  return AppError::text("The answer is too large to hand to the page: " + std::to_string(size) +
                        " bytes, where a delivery holds at most " + std::to_string(most));
}

}  // namespace

std::optional<AppError> unframeable_bytes(std::size_t bytes) {
  return unframeable(bytes, page_wire::kBytesAnswerMost);
}

// A record may go alone in its batch, in brackets.
std::optional<AppError> unframeable_record(std::size_t record) {
  // Two bytes are kept free for the brackets of a batch holding only this record.
  return unframeable(record, page_wire::kPayloadMost - 2);
}

void PageBatch::add(std::string_view record) {
  // The first record opens the array and each later one is preceded by a comma: add("a"),
  // add("b"), take() gives "[a,b]".
  text_ += text_.empty() ? '[' : ',';
  text_ += record;
}

std::string PageBatch::take() {
  // An empty batch is taken as "", not "[]".
  if (!text_.empty()) text_ += ']';
  return std::exchange(text_, {});
}

}  // namespace orvane::shell
