// Stand-in programs for tests that start other programs: a folder put first
// on PATH, holding scripts that record the arguments they were given.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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
                          ".part'\n/bin/mv '" + record.string() + ".part' '" + record.string() + "'\n",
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
