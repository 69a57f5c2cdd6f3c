// Standard base64, the form bytes take between the shell and the page, whose
// engine encodes and decodes it natively.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane::shell {

std::string base64(std::string_view bytes);
// The bytes of `text`, or nothing when it is not padded base64.
std::optional<std::string> unbase64(std::string_view text);

}  // namespace orvane::shell
