// Takes the program's console lines for its lifetime, so a test reads what
// would have been printed instead of the terminal showing it.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/log.h"

namespace orvane::test {

class ConsoleRecorder {
 public:
  ConsoleRecorder()
      : previous_(
            console::set_sink([lines = lines_](console::Stream stream, std::string_view line) {
              std::lock_guard lock(lines->mutex);
              lines->all.emplace_back(stream, std::string(line));
            })) {}
  ~ConsoleRecorder() { console::set_sink(std::move(previous_)); }
  ConsoleRecorder(const ConsoleRecorder&) = delete;
  ConsoleRecorder& operator=(const ConsoleRecorder&) = delete;

  // The lines written to one stream, in order, without their newlines.
  std::vector<std::string> lines(console::Stream stream) const {
    std::lock_guard lock(lines_->mutex);
    std::vector<std::string> out;
    for (const auto& [s, line] : lines_->all) {
      if (s == stream) out.push_back(line);
    }
    return out;
  }
  // What the stream would have shown: every line followed by its newline.
  std::string text(console::Stream stream) const {
    std::string out;
    for (const auto& line : lines(stream)) out += line + "\n";
    return out;
  }
  std::string out() const { return text(console::Stream::Out); }
  std::string err() const { return text(console::Stream::Err); }

 private:
  struct Lines {
    std::mutex mutex;
    std::vector<std::pair<console::Stream, std::string>> all;
  };
  // Shared with the sink, which a thread may still hold while this goes away.
  std::shared_ptr<Lines> lines_ = std::make_shared<Lines>();
  console::Sink previous_;
};

}  // namespace orvane::test
