// Running another program to its end with its output captured.
#pragma once

#include <optional>
#include <string>

#include "core/app_error.h"
#include "core/spawn.h"

namespace orvane {

struct ProgramOutput {
  std::optional<int> exit_code;  // none when a signal ended it
  std::string out;
  std::string err;
  bool succeeded() const { return exit_code == 0; }
};

// Starts the program with its standard output and error on pipes and waits
// for it to end, reading both meanwhile so neither fills and stalls it. Fails
// with the operating system's text when it could not be started. The program
// ends with this one (`SpawnSpec::ends_with_program`).
Result<ProgramOutput> run_program(SpawnSpec request);

}  // namespace orvane
