// Recorded machines for the insights readers: what each command printed on
// a real system (tests/fixtures/insights), served in place of an SSH session.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "insights/insights_collector.h"

namespace orvane::test {

struct RecordedMachine {
  std::map<std::string, RemoteOutput> outputs;
  std::vector<std::string> asked;  // every command run, in order
  // Readers may run commands at once.
  std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();

  // A command the machine has no record of fails to run.
  CommandRunner runner() {
    return [this](const std::string& command) -> Result<RemoteOutput> {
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
  RemoteOutput* current = nullptr;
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

}  // namespace orvane::test
