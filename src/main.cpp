#include <cstdio>

#include "lib/run.h"

int main() {
  // Line-buffered, so a line printed just before a fast exit is not lost.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  return orvane::run();
}
