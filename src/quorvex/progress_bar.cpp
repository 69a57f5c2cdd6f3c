/*
 * Draws a one-line progress indicator on standard error. render_progress builds the line from
 * counts, elapsed time, width and a spinner tick, and touches no other state. ProgressBar adds up
 * bytes, redraws at most once per kRedraw and overwrites the line in place. When standard error is
 * not a terminal, the counts still grow but nothing is printed.
 */
#include "quorvex/progress_bar.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

namespace orvane::quorvex {

namespace {

constexpr auto kRedraw = std::chrono::milliseconds(50);  // at most 20 times a second
constexpr std::string_view kSpinner = "|/-\\";

std::string bytes_text(double bytes) {
  const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  int unit = 0;
  // Each step divides by 1024 up to TiB; 1536 gives "1.50 KiB".
  while (bytes >= 1024 && unit < 4) {
    bytes /= 1024;
    ++unit;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, unit == 0 ? "%.0f %s" : "%.2f %s", bytes, units[unit]);
  return buf;
}

std::string duration_text(double seconds, bool precise) {
  // Fractions of a second are dropped. The precise form does not wrap hours, so 3725 gives
  // "01:02:05"; the short form gives "12s".
  auto s = static_cast<std::uint64_t>(seconds);
  char buf[32];
  if (precise) {
    std::snprintf(
        buf, sizeof buf, "%02llu:%02llu:%02llu", static_cast<unsigned long long>(s / 3600),
        static_cast<unsigned long long>(s / 60 % 60), static_cast<unsigned long long>(s % 60));
  } else {
    std::snprintf(buf, sizeof buf, "%llus", static_cast<unsigned long long>(s));
  }
  return buf;
}

std::size_t terminal_columns() {
  struct winsize w {};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &w) == 0 && w.ws_col > 0) return w.ws_col;
  // When the size query fails or reports zero columns, the width falls back to 80.
  return 80;
}

}  // namespace

std::string render_progress(std::uint64_t done, std::uint64_t total, double elapsed_seconds,
                            std::size_t columns, std::size_t tick) {
  const double rate = elapsed_seconds > 0 ? static_cast<double>(done) / elapsed_seconds : 0;
  // Time left comes from the average rate so far; it is 0 until something is done and once done
  // reaches total.
  const double left = rate > 0 && total > done ? static_cast<double>(total - done) / rate : 0;
  const std::string head = std::string(1, kSpinner[tick % kSpinner.size()]);
  const std::string elapsed = "[" + duration_text(elapsed_seconds, true) + "]";
  const std::string tail = bytes_text(static_cast<double>(done)) + "/" +
                           bytes_text(static_cast<double>(total)) + " (" + bytes_text(rate) +
                           "/s, " + duration_text(left, false) + ")";
  // This counts the spinner, the space, the elapsed text, " [" and "] ", and the tail; colour
  // escapes take no columns. The bar keeps at least 10 columns even if the line then overflows.
  const std::size_t fixed = head.size() + 1 + elapsed.size() + 1 + 2 + 1 + tail.size();
  const std::size_t width = columns > fixed + 10 ? columns - fixed : 10;
  // A total of 0 shows a full bar. With a width of 40, 25 done of 100 gives 10 "#", then ">" and
  // 29 "-".
  std::size_t filled =
      total == 0 ? width
                 : static_cast<std::size_t>(static_cast<double>(width) * static_cast<double>(done) /
                                            static_cast<double>(total));
  // Done can exceed total, so filled is clamped to the width.
  if (filled > width) filled = width;
  std::string bar(filled, '#');
  if (filled < width) bar += '>' + std::string(width - filled - 1, '-');
  return "\x1b[32m" + head + "\x1b[0m " + elapsed + " [\x1b[36;44m" + bar + "\x1b[0m] " + tail;
}

ProgressBar::ProgressBar(std::uint64_t total)
    : enabled_(::isatty(STDERR_FILENO) == 1),
      total_(total),
      start_(std::chrono::steady_clock::now()),
      last_draw_(start_ - kRedraw) {}

void ProgressBar::advance(std::uint64_t bytes) {
  done_ += bytes;
  if (!enabled_) return;
  auto now = std::chrono::steady_clock::now();
  if (now - last_draw_ < kRedraw) return;
  last_draw_ = now;
  draw();
}

void ProgressBar::draw() {
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  std::string line = render_progress(done_, total_, elapsed, terminal_columns(), tick_++);
  // "\r" returns to the start of the line, and ESC[K erases what a longer earlier line left
  // behind.
  std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
  std::fflush(stderr);
}

void ProgressBar::finish(std::string_view message) {
  if (!enabled_) return;
  draw();
  // The message follows the bar on the same line, then the line ends.
  std::fprintf(stderr, " %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
}

}  // namespace orvane::quorvex
