// Texts that reach a library as a C string, or a peer as command text,
// must not hold control characters: a NUL ends them early, a line break
// starts another command.
#pragma once

#include <string_view>

namespace orvane {

// Whether the text holds a C0 control (NUL to U+001F), DEL, or a C1 control
// (U+0080 to U+009F, as UTF-8).
bool has_control_character(std::string_view text);

}  // namespace orvane
