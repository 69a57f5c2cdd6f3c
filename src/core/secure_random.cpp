/*
 * Fills a caller's buffer from getrandom, asking again for the remainder when a call returns short
 * or a signal interrupts it; any other failure ends the process.
 */
#include "core/secure_random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

#include "core/fatal.h"

namespace orvane {

void fill_random(void* buffer, std::size_t size) {
  auto* p = static_cast<std::uint8_t*>(buffer);
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::getrandom(p + got, size - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      fatal("the operating system's random source failed");
    }
    got += static_cast<std::size_t>(n);
  }
}

}  // namespace orvane
