// The application context: the build's fixed configuration of the product,
// its one window and its package, handed to the shell before the event loop.
#pragma once

#include <string>

namespace orvane {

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

struct AppContext {
  AppConfig config;
  PackageDetails package;
};

AppContext generate_context();

// Builds the context on a start-up thread with an 8 MiB stack and waits for it.
AppContext build_context_on_startup_thread();

}  // namespace orvane
