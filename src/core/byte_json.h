// Bytes answered to the page as a JSON array of numbers. They are written
// straight into the reply text: a tree of JSON values costs about 37 times
// the data in memory.
#pragma once

#include <string>
#include <string_view>

namespace orvane {

// A body's result that reaches the page as an array of byte values.
struct ByteArray {
  std::string bytes;
};

// "[b0,b1,...]" for the bytes, in one allocation.
std::string byte_array_json(std::string_view bytes);

}  // namespace orvane
