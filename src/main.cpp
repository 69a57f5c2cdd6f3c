#include <cstdio>

#include "app/run.h"

int main(int argc, char** argv) {
  // Line-buffered, so a line printed just before a fast exit is not lost.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  return orvane::run(argc, argv);
}
