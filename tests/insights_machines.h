// Machines for the insights tests: recorded ones (what each command printed
// on a real system, tests/fixtures/insights) served in place of an SSH
// session, and a fake one behind a real sshd whose tools misbehave.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "insights/insights_collector.h"
#include "ssh_fixture.h"

namespace orvane::test {

struct RecordedMachine {
  std::map<std::string, insights::RemoteOutput> outputs;
  std::vector<std::string> asked;  // every command run, in order
  // Readers may run commands at once.
  std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();

  // A command the machine has no record of fails to run.
  insights::CommandRunner runner() {
    return [this](const std::string& command) -> Result<insights::RemoteOutput> {
      std::lock_guard lock(*mutex);
      asked.push_back(command);
      auto it = outputs.find(command);
      if (it == outputs.end()) return fail(AppError::ssh("Failed to open channel: not recorded"));
      return it->second;
    };
  }
};

// "$ COMMAND" starts a command's output; "[exit N]" right after it is its status.
inline RecordedMachine load_machine(const std::string& name) {
  std::ifstream in(std::string(ORVANE_TEST_FIXTURES) + "/insights/" + name + ".txt");
  EXPECT_TRUE(in) << name;
  RecordedMachine machine;
  insights::RemoteOutput* current = nullptr;
  bool first = false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("$ ")) {
      current = &machine.outputs[line.substr(2)];
      current->exit_status = 0;
      first = true;
      continue;
    }
    if (!current) continue;
    if (first && line.starts_with("[exit ")) {
      current->exit_status = std::stoi(line.substr(6));
    } else {
      current->text += line + "\n";
    }
    first = false;
  }
  return machine;
}

inline const std::vector<std::string> kMachines{"debian12", "ubuntu2204", "alpine319", "rhel9",
                                                "devuan5"};

// A machine behind its own test sshd whose every command runs with the
// scripts written here found before the real tools (the server's forced
// command is tests/fixtures/insights/fake-machine). One test at a time per
// process uses it.
class FakeMachine {
 public:
  // What the insights commands run, pipelines included.
  static inline const std::vector<std::string> kTools{
      "cat", "grep",   "cut", "lscpu", "xargs", "nproc", "awk",  "uname", "hostname",  "uptime",
      "who", "whoami", "id",  "ip",    "top",   "sed",   "free", "ss",    "systemctl", "sudo"};

  FakeMachine()
      : sshd_(SshServer::forcing(std::string(ORVANE_TEST_FIXTURES) + "/insights/fake-machine")) {
    std::filesystem::remove_all(bin());
    std::filesystem::create_directories(bin());
    std::filesystem::permissions(bin(), std::filesystem::perms(0755));
    std::random_device random;
    hang_ = "sleep " + std::to_string(60000 + random() % 30000);
  }
  ~FakeMachine() { std::filesystem::remove_all(bin()); }

  SshServer& sshd() { return sshd_; }
  // `name` runs `script` (sh) on the machine.
  void tool(const std::string& name, const std::string& script) {
    auto path = bin() / name;
    std::ofstream(path) << "#!/bin/sh\n" << script << "\n";
    std::filesystem::permissions(path, std::filesystem::perms(0755));
  }
  void every_tool(const std::string& script) {
    for (const auto& name : kTools) tool(name, script);
  }
  // A command line that never ends by itself and is this machine's alone.
  const std::string& hang() const { return hang_; }

 private:
  std::filesystem::path bin() const { return sshd_.dir() / "bin"; }

  SshServer& sshd_;
  std::string hang_;
};

// How many of the test user's processes have `pattern` in their command line.
inline int running(const std::string& pattern) {
  std::string command = "pgrep -c -u " + std::string(SshServer::kUser) + " -f '" + pattern + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> out(::popen(command.c_str(), "r"), ::pclose);
  int count = 0;
  if (!out || std::fscanf(out.get(), "%d", &count) != 1) ADD_FAILURE() << command;
  return count;
}

// True once no process of the test user has `pattern` in its command line.
inline bool none_left(const std::string& pattern) {
  for (int i = 0; i < 500; ++i) {
    if (running(pattern) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace orvane::test
