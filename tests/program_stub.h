// Stand-in programs for tests that start other programs: a folder put first
// on PATH, holding scripts that record the arguments they were given.
#pragma once

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/unique_fd.h"
#include "support.h"

namespace orvane::test {

class StubPath {
 public:
  StubPath() {
    const char* old = std::getenv("PATH");
    old_path_ = old ? old : "";
    ::setenv("PATH", (bin().string() + ":" + old_path_).c_str(), 1);
  }
  ~StubPath() { ::setenv("PATH", old_path_.c_str(), 1); }
  StubPath(const StubPath&) = delete;
  StubPath& operator=(const StubPath&) = delete;

  std::filesystem::path bin() const { return dir_.path(); }

  // A program `name` that writes its arguments, each ended by a NUL byte, to
  // `record`, written whole by a rename so a reader never sees half of it.
  std::filesystem::path add_recorder(const std::string& name, const std::filesystem::path& record,
                                     const std::filesystem::path& folder = {}) {
    return add_script(name,
                      "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + record.string() +
                          ".part'\n/bin/mv '" + record.string() + ".part' '" + record.string() +
                          "'\n",
                      folder);
  }

  std::filesystem::path add_script(const std::string& name, const std::string& body,
                                   const std::filesystem::path& folder = {}) {
    auto path = (folder.empty() ? bin() : folder) / name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
    return path;
  }

 private:
  TempDir dir_;
  std::string old_path_;
};

// Names the files of `folder` opened from now on: a program started from
// it is among them the moment the call that started it returns, as starting
// a program opens its file and posix_spawn returns only once the program
// runs. So a command that answered without any of them having started never
// starts one later: no wait is needed to be sure.
class OpenedInFolder {
 public:
  explicit OpenedInFolder(const std::filesystem::path& folder)
      : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (!fd_ || ::inotify_add_watch(fd_.get(), folder.c_str(), IN_OPEN) < 0) {
      ADD_FAILURE() << "cannot watch " << folder << ": " << std::strerror(errno);
    }
  }
  std::set<std::string> names() {
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(fd_.get(), buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        if (ev->len) names_.insert(ev->name);  // not the folder's own listing
      }
    }
    return names_;
  }

 private:
  UniqueFd fd_;
  std::set<std::string> names_;
};

// The NUL-ended arguments a recorder wrote, once the file shows (bounded, so
// a program that never ran fails the test rather than hanging it).
inline std::vector<std::string> wait_recorded(const std::filesystem::path& record) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream in(record, std::ios::binary);
  std::vector<std::string> args;
  for (std::string a; std::getline(in, a, '\0');) args.push_back(a);
  return args;
}

}  // namespace orvane::test
