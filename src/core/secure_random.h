#pragma once

#include <cstddef>

namespace orvane {

// Fills the buffer from the operating system's random source; a failure of
// that source is fatal, since nothing secure can be made without it.
void fill_random(void* buffer, std::size_t size);

}  // namespace orvane
