// The tests run with a home folder of their own, so shells they start read no
// start-up files of the machine's user and nothing lands in the user's
// ~/.ssh or ~/.config.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "generators/askpass.h"

int main(int argc, char** argv) {
  // The tests' key pairs are made with this binary as ssh-keygen's helper:
  // it answers the prompt and ends, as the program does.
  if (auto status = orvane::generators::answer_askpass_prompt()) return *status;
  testing::InitGoogleTest(&argc, argv);
  std::string home = (std::filesystem::temp_directory_path() / "orvane-home-XXXXXX").string();
  if (::mkdtemp(home.data())) ::setenv("HOME", home.c_str(), 1);
  int rc = RUN_ALL_TESTS();
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return rc;
}
