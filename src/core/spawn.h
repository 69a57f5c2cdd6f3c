// Starting other programs from an argument vector: no shell reads the
// arguments, and the child inherits none of the program's descriptors.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/expected.h"

namespace orvane {

// Starts argv[0] (looked up on PATH when it holds no "/") with argv as its
// arguments, in its own session with standard input from /dev/null. The child
// is not tracked: a detached thread reaps it when it ends. Fails with the
// operating system's text when the program could not be started.
Expected<pid_t, std::string> spawn_detached(const std::vector<std::string>& argv);

// The first executable regular file named `name` in the folders of PATH, the
// way execvp would find it; none when there is none.
std::optional<std::filesystem::path> find_program(const std::string& name);

}  // namespace orvane
