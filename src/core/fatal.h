// Broken invariants end the process at once: nothing is unwound, so no lock
// is left half-released and no clean-up runs against inconsistent state.
#pragma once

#include <source_location>
#include <string_view>

namespace orvane {

[[noreturn]] void fatal(std::string_view message,
                        std::source_location where = std::source_location::current());

// The regular end of the program: without unwinding or clean-up, except what
// must not outlive it (exit_cleanup.h).
[[noreturn]] void process_exit(int code);

}  // namespace orvane
