// The events the window shell sends the page of its own accord.
#pragma once

#include "core/page_event.h"
#include "core/record.h"

namespace orvane::shell {

// The window's new size in physical pixels.
struct WindowResizedPayload {
  int width = 0;
  int height = 0;
};
ORVANE_RECORD(WindowResizedPayload, field("width", &WindowResizedPayload::width),
              field("height", &WindowResizedPayload::height))

inline constexpr PageEvent<WindowResizedPayload> kWindowResized{"window:resized"};

}  // namespace orvane::shell
