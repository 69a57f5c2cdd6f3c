// One folder's names (without "." and ".."), in the order the system lists
// them; a folder that cannot be read lists nothing.
#pragma once

#include <string>
#include <vector>

namespace orvane::quorvex {

std::vector<std::string> list_dir(const std::string& dir);

}  // namespace orvane::quorvex
