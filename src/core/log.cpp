/*
 * Formats each console line as an optional symbol prefix, the tag name in brackets and the text,
 * then hands the finished line to the installed sink in a single call. The sink lives in a
 * function-local static guarded by a mutex and starts as a stdio sink on standard output and
 * standard error. set_sink replaces it and returns the old one. Writers copy the shared pointer
 * under the lock and call it outside, so a replaced sink stays alive until every writer already
 * holding it has finished.
 */
#include "core/log.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace orvane::console {

namespace {

// The emoji and the spacing after it: two spaces after a variation selector.
// clang-format off
std::string_view prefix(Symbol symbol) {
  switch (symbol) {
    case Symbol::Ok: return "\xE2\x9C\x85 ";
    case Symbol::Error: return "\xE2\x9D\x8C ";
    case Symbol::Warning: return "\xE2\x9A\xA0\xEF\xB8\x8F  ";
    case Symbol::Info: return "\xE2\x84\xB9\xEF\xB8\x8F  ";
    case Symbol::Details: return "\xF0\x9F\x93\x8B ";
    case Symbol::Done: return "\xF0\x9F\x8E\x89 ";
    case Symbol::Export: return "\xF0\x9F\x93\xA4 ";
    case Symbol::Import: return "\xF0\x9F\x93\xA5 ";
    case Symbol::Item: return "\xF0\x9F\x93\xA6 ";
    case Symbol::Edit: return "\xE2\x9C\x8F\xEF\xB8\x8F  ";
    case Symbol::Save: return "\xF0\x9F\x92\xBE ";
    case Symbol::Reuse: return "\xE2\x99\xBB\xEF\xB8\x8F  ";
    case Symbol::Key: return "\xF0\x9F\x94\x91 ";
    case Symbol::Secure: return "\xF0\x9F\x94\x90 ";
    case Symbol::Unlock: return "\xF0\x9F\x94\x93 ";
    case Symbol::Config: return "\xE2\x9A\x99\xEF\xB8\x8F  ";
    case Symbol::Connect: return "\xF0\x9F\x94\x8C ";
    case Symbol::Network: return "\xF0\x9F\x8C\x90 ";
    case Symbol::Id: return "\xF0\x9F\x86\x94 ";
    case Symbol::Channel: return "\xF0\x9F\x93\xBA ";
    case Symbol::Terminal: return "\xF0\x9F\x96\xA5\xEF\xB8\x8F  ";
    case Symbol::Shell: return "\xF0\x9F\x90\x9A ";
    case Symbol::Input: return "\xE2\x8C\xA8\xEF\xB8\x8F  ";
    case Symbol::Resize: return "\xF0\x9F\x93\x90 ";
    case Symbol::Read: return "\xF0\x9F\x93\x96 ";
    case Symbol::Received: return "\xF0\x9F\x93\xA8 ";
    case Symbol::EndOfInput: return "\xF0\x9F\x93\xAD ";
    case Symbol::Closed: return "\xF0\x9F\x94\x92 ";
    case Symbol::Exit: return "\xF0\x9F\x9A\xAA ";
    case Symbol::Stop: return "\xF0\x9F\x9B\x91 ";
    case Symbol::Launch: return "\xF0\x9F\x9A\x80 ";
    case Symbol::Delete: return "\xF0\x9F\x97\x91\xEF\xB8\x8F  ";
    case Symbol::Link: return "\xF0\x9F\x94\x97 ";
    case Symbol::Relay: return "\xF0\x9F\x93\xA1 ";
  }
  // Reached only for a value outside the enumerators; the line then starts at the bracketed name.
  return "";
}
// clang-format on

// The installed sink, swapped under the mutex; a writer takes its own
// reference, so no lock is held while a line is written.
struct Installed {
  std::mutex mutex;
  // Built on the first use of installed(), so lines written before any set_sink go to stdout and
  // stderr.
  std::shared_ptr<const Sink> sink = std::make_shared<const Sink>(file_sink(stdout, stderr));
};

Installed& installed() {
  // A function-local static is built once, even when the first line and the first set_sink race.
  static Installed state;
  return state;
}

void write(Stream stream, std::string_view text) {
  std::shared_ptr<const Sink> sink;
  {
    auto& state = installed();
    std::lock_guard lock(state.mutex);
    // A set_sink that runs after this copy only replaces the state's pointer; this line still
    // reaches the old sink and finishes with it.
    sink = state.sink;
  }
  (*sink)(stream, text);
}

std::string tagged(const Tag& tag, std::string_view head, std::string_view text) {
  std::string out;
  // Three extra characters cover "[", "]" and the space; e.g. a 4-byte head, the name "Port
  // Forward" (12) and 10 bytes of text reserve 29.
  out.reserve(head.size() + tag.name.size() + text.size() + 3);
  out.append(head).append("[").append(tag.name).append("] ").append(text);
  return out;
}

}  // namespace

void line(const Tag& tag, Symbol symbol, std::string_view text) {
  write(tag.stream, tagged(tag, prefix(symbol), text));
}

void line(const Tag& tag, std::string_view text) {
  // An empty head makes the line start at "[".
  write(tag.stream, tagged(tag, {}, text));
}

void plain(Stream stream, std::string_view text) {
  // No tag formatting: the text reaches the sink unchanged.
  write(stream, text);
}

Sink file_sink(std::FILE* out, std::FILE* err) {
  return [out, err](Stream stream, std::string_view text) {
    // Copied so the newline can be added and the whole line goes to fwrite at once.
    std::string whole(text);
    whole += '\n';
    // One call per line: stdio locks the stream for it.
    std::fwrite(whole.data(), 1, whole.size(), stream == Stream::Out ? out : err);
  };
}

Sink set_sink(Sink sink) {
  // An empty std::function restores the stdio default, so the installed sink is never empty and
  // write never calls an empty function.
  auto next = std::make_shared<const Sink>(sink ? std::move(sink) : file_sink(stdout, stderr));
  auto& state = installed();
  std::lock_guard lock(state.mutex);
  // After the swap `next` holds the previous sink, which is returned as a copy.
  std::swap(state.sink, next);
  return *next;
}

}  // namespace orvane::console
