// The application context: the build's fixed configuration of the product,
// its one window and its package, handed to the shell before the event loop
// (`app/generate_context.h` builds it).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "shell/front_end_assets.h"
#include "shell/page_channel_file.h"

namespace orvane::shell {

struct WindowConfig {
  std::string label;
  std::string url;
  std::string title;
  double width = 0, height = 0;
  double min_width = 0, min_height = 0;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool transparent = false;
  bool center = false;
  bool visible = true;
  bool focus = true;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;  // reverse-domain; names the application data directory
  WindowConfig main_window;
};

struct PackageDetails {
  std::string name;
  std::string version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// 32 x 32 pixels of 8-bit RGBA, rows from the top, every pixel opaque.
struct WindowIcon {
  static constexpr int kSize = 32;
  std::array<std::uint8_t, kSize * kSize * 4> rgba{};
};

struct AppContext {
  AppConfig config;
  FrontEndAssets assets;
  EmbeddedFile page_channel;  // the web-process extension the program carries
  WindowIcon icon;
  PackageDetails package;
};

}  // namespace orvane::shell
