// Console lines: their exact bytes, their streams, and whole lines from many
// threads at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "console_recorder.h"
#include "core/log.h"

namespace orvane {
namespace {

using console::Stream;
using console::Symbol;

// Out must collect four lines in call order: the three lines with symbols and the Key line with
// empty text. The watcher's Err tag and the plain Err line go only to Err, so a line sent to the
// wrong stream shows as a missing or extra entry.
TEST(ConsoleLine, SymbolTagAndTextGoToTheTagsStreamAsOneLine) {
  test::ConsoleRecorder recorded;
  constexpr console::Tag connect{"SSHManager::connect", Stream::Out};
  constexpr console::Tag import{"ServerManager::import_servers", Stream::Out};
  constexpr console::Tag relay{"Remote\xE2\x86\x92Local", Stream::Out};
  constexpr console::Tag watcher{"FileWatcher", Stream::Err};
  console::line(connect, Symbol::Ok, "Shell started");
  console::line(import, Symbol::Warning, "Name conflict detected, using: a (imported)");
  console::line(relay, Symbol::Connect, "listening");
  // With no symbol the line starts at the tag's bracket, as the first Err line shows. The tag
  // alone decides which stream gets it.
  console::line(watcher, "Watching: /tmp/x");
  console::plain(Stream::Err, "Error reading from shell: Input/output error (os error 5)");
  // Empty text still gives the symbol, a space, the tag and the space after it, so the expected
  // line ends in a trailing space.
  console::line(connect, Symbol::Key, "");

  EXPECT_EQ(recorded.lines(Stream::Out),
            (std::vector<std::string>{
                "\xE2\x9C\x85 [SSHManager::connect] Shell started",
                // A variation selector ends the symbol: two spaces follow it.
                "\xE2\x9A\xA0\xEF\xB8\x8F  [ServerManager::import_servers] Name conflict "
                "detected, using: a (imported)",
                "\xF0\x9F\x94\x8C [Remote\xE2\x86\x92Local] listening",
                "\xF0\x9F\x94\x91 [SSHManager::connect] ",
            }));
  // err() is the Err text with each line followed by one newline, so two lines end in two
  // newlines.
  EXPECT_EQ(recorded.err(),
            "[FileWatcher] Watching: /tmp/x\n"
            "Error reading from shell: Input/output error (os error 5)\n");
}

TEST(ConsoleLine, ARecorderTakesTheLinesUntilItEnds) {
  constexpr console::Tag tag{"Test", Stream::Out};
  test::ConsoleRecorder outer;
  {
    // The inner recorder replaces the outer one's sink and puts it back when it ends. So "inner"
    // reaches only the inner recorder and "outer" only the outer one.
    test::ConsoleRecorder inner;
    console::line(tag, Symbol::Ok, "inner");
    EXPECT_EQ(inner.out(), "\xE2\x9C\x85 [Test] inner\n");
  }
  console::line(tag, Symbol::Ok, "outer");
  EXPECT_EQ(outer.out(), "\xE2\x9C\x85 [Test] outer\n");
}

struct TempFile {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{std::tmpfile(), &std::fclose};
  std::vector<std::string> lines() {
    // Pending stdio writes are flushed before rewinding; otherwise the last lines would still sit
    // in the buffer and never be read back.
    std::fflush(file.get());
    std::rewind(file.get());
    std::string text;
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, file.get())) > 0;) text.append(buf, n);
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
};

TEST(ConsoleLine, TheFileSinkWritesWholeLinesFromManyThreads) {
  TempFile out, err;
  ASSERT_TRUE(out.file && err.file);
  // Lines longer than a stdio buffer, so a line written in pieces would show.
  const std::string body(10000, 'x');
  constexpr int kThreads = 8, kLines = 200;
  {
    auto previous = console::set_sink(console::file_sink(out.file.get(), err.file.get()));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        // Odd threads write to Err and even ones to Out, so each file should hold the lines of
        // four threads.
        const console::Tag tag{"Flood", t % 2 ? Stream::Err : Stream::Out};
        for (int i = 0; i < kLines; ++i) console::line(tag, Symbol::Ok, body + std::to_string(t));
      });
    }
    for (auto& thread : threads) thread.join();
    // The old sink is restored only after every thread has joined, so no line goes to the file
    // sink once the files are read.
    console::set_sink(std::move(previous));
  }
  for (auto [file, parity] : {std::pair{&out, 0}, std::pair{&err, 1}}) {
    int flood = 0;
    for (const auto& line : file->lines()) {
      if (line.find("Flood") == std::string::npos) continue;  // another test's late thread
      ++flood;
      // Twelve bytes come before the body: the 3-byte symbol, a space, "[Flood]" and a space. Then
      // come 10000 x's and one digit, 10013 bytes in all.
      ASSERT_EQ(line.size(), 12 + body.size() + 1) << "a line was split or joined";
      ASSERT_EQ(line.substr(0, 13), "\xE2\x9C\x85 [Flood] x");
      int thread = line.back() - '0';
      ASSERT_EQ(thread % 2, parity) << "a line went to the other stream";
    }
    // Four threads per stream write 200 lines each, so each file holds 800 Flood lines.
    EXPECT_EQ(flood, kThreads / 2 * kLines);
  }
}

}  // namespace
}  // namespace orvane
