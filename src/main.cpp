#include <cstdio>

#include "app/run.h"
#include "generators/askpass.h"

int main(int argc, char** argv) {
  // Started by ssh-keygen to answer a passphrase prompt: nothing else runs.
  if (auto status = orvane::generators::answer_askpass_prompt()) return *status;
  // Line-buffered, so a line printed just before a fast exit is not lost.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  return orvane::app::run(argc, argv);
}
