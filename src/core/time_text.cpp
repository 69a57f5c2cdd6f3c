/*
 * Formats a time point as RFC 3339 text in UTC: whole seconds through strftime, then the shortest
 * exact fraction of 3, 6 or 9 digits, then a fixed +00:00 offset.
 */
#include "core/time_text.h"

#include <cstdio>
#include <ctime>

namespace orvane {

std::string rfc3339_utc(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  auto secs = floor<seconds>(when);
  auto nanos = duration_cast<nanoseconds>(when - secs).count();
  std::time_t t = system_clock::to_time_t(secs);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buf[64];
  std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out(buf, n);
  // 250 ms past the second gives 250000000 ns, a multiple of a million, so ".250"; 1500 ns gives
  // ".000001500".
  if (nanos != 0) {
    if (nanos % 1'000'000 == 0) {
      std::snprintf(buf, sizeof buf, ".%03lld", static_cast<long long>(nanos / 1'000'000));
    } else if (nanos % 1'000 == 0) {
      std::snprintf(buf, sizeof buf, ".%06lld", static_cast<long long>(nanos / 1'000));
    } else {
      std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(nanos));
    }
    out += buf;
  }
  out += "+00:00";
  return out;
}

std::string now_rfc3339() {
  return rfc3339_utc(std::chrono::system_clock::now());
}

}  // namespace orvane
