// File helpers shared by every store that keeps a file of its own.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/app_error.h"

namespace orvane {

// The whole file's bytes.
Expected<std::string, IoError> read_file(const std::filesystem::path& path);

// Replaces the file's content so that a reader sees either the old or the new
// file, never a torn one: the bytes go to a temporary file in the same folder,
// are flushed to disk and renamed over the old file.
Expected<void, IoError> write_file_atomic(const std::filesystem::path& path,
                                          std::string_view content, unsigned mode = 0600);

bool is_valid_utf8(std::string_view bytes);

// How many leading bytes are valid UTF-8 (where the first invalid sequence starts).
std::size_t utf8_valid_prefix(std::string_view bytes);

// Invalid UTF-8 sequences become U+FFFD, one per maximal invalid subpart.
std::string utf8_lossy(std::string_view bytes);

// The value of one hexadecimal digit, or -1.
int hex_digit_value(char c);

// A path's text for records and messages; non-UTF-8 bytes are replaced.
std::string path_text(const std::filesystem::path& path);

}  // namespace orvane
