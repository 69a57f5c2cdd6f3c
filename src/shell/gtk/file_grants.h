// The files the page's file plug-in may read and write: those the user picked
// in a dialog during this run.
#pragma once

#include <filesystem>
#include <mutex>
#include <set>

namespace orvane::shell_gtk {

class FileGrants {
 public:
  // A picked file, or a picked folder and everything below it (`recursive`).
  void allow(const std::filesystem::path& path, bool recursive);
  bool allowed(const std::filesystem::path& path) const;

 private:
  mutable std::mutex mutex_;  // guards both sets
  std::set<std::filesystem::path> files_;
  std::set<std::filesystem::path> dirs_;
};

}  // namespace orvane::shell_gtk
