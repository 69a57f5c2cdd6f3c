// Error texts that quote outside text (an id, a path, a name, what a server
// printed): what they quote is cut to a readable length, so an error never
// carries a whole argument back to the page.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane {

// Characters of outside text an error quotes.
inline constexpr std::size_t kQuotedTextLimit = 200;
// Characters of what a peer or a program printed about its own failure: the
// diagnosis itself, so more of it is kept.
inline constexpr std::size_t kQuotedOutputLimit = 1000;
// Bytes of any error text a reply carries: well above every message of ours,
// so only a text that quotes something whole meets it.
inline constexpr std::size_t kErrorTextLimit = 4096;

// The text as an error quotes it: at most `limit` characters (UTF-8), cut
// at a character's start and ended with "…" when it was longer.
std::string quote_for_error(std::string_view text, std::size_t limit = kQuotedTextLimit);

// A reply's error text: at most `kErrorTextLimit` bytes, cut at a
// character's start and ended with "…" when it was longer.
std::string cap_error_text(std::string_view text);

}  // namespace orvane
