// ssh-keygen's passphrase prompts are answered by this program itself, run
// again as ssh-keygen's askpass helper: nothing is written to or run from the
// temporary directory, which may well be mounted noexec.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::generators {

// Set in ssh-keygen's environment so that the program, started by it as the
// helper, answers the prompt instead of starting up.
inline constexpr std::string_view kAskpassVariable = "ORVANE_ASKPASS";

// The environment for ssh-keygen: `base` (entries "NAME=value") without any
// askpass settings of its own, plus this program as the helper, even without
// a display. The helper is named through this process's /proc entry, which
// stays runnable while the process lives even if its file was replaced.
std::vector<std::string> askpass_environment(char** base);

// Called first in main: when the program was started as the helper, copies
// one line of standard input (the pipe ssh-keygen inherited and passed on) to
// standard output, byte by byte so the next prompt's line stays in the pipe,
// and gives the exit status; otherwise gives nothing.
std::optional<int> answer_askpass_prompt();

}  // namespace orvane::generators
