// Starting programs from an argument vector.
#include "core/spawn.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "program_stub.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;

// Characters a shell would act on arrive as data, each argument whole.
TEST(Spawn, ArgumentsArriveUnchangedAndUnsplit) {
  test::StubPath stubs;
  test::TempDir out;
  stubs.add_recorder("recorder", out.path() / "args");
  std::vector<std::string> argv = {
      "recorder", "a b",  "\"q\" 'a'", "x;touch " + (out.path() / "ran").string(),
      "$(id)",    "`id`", "",          "-h"};
  ASSERT_TRUE(spawn_detached(argv));
  auto got = test::wait_recorded(out.path() / "args");
  EXPECT_EQ(got, std::vector<std::string>(argv.begin() + 1, argv.end()));
  EXPECT_FALSE(std::filesystem::exists(out.path() / "ran"));
}

TEST(Spawn, ChildInheritsOnlyTheStandardDescriptors) {
  test::TempDir out;
  // A descriptor left open across exec, as a library might leave one.
  int leaked = ::fcntl(::open("/dev/null", O_RDONLY | O_CLOEXEC), F_DUPFD, 50);
  ASSERT_GE(leaked, 50);
  auto list = out.path() / "fds";
  ASSERT_TRUE(spawn_detached({"/bin/sh", "-c",
                              "ls /proc/self/fd > '" + list.string() + ".part'; mv '" +
                                  list.string() + ".part' '" + list.string() + "'"}));
  auto fds = test::wait_recorded(list);
  ::close(leaked);
  ASSERT_EQ(fds.size(), 1u);
  EXPECT_EQ(fds[0].find(std::to_string(leaked)), std::string::npos) << fds[0];
}

TEST(Spawn, ExitedChildIsReaped) {
  auto pid = spawn_detached({"true"});
  ASSERT_TRUE(pid);
  // A zombie still answers kill(0); a reaped child does not.
  auto deadline = std::chrono::steady_clock::now() + 15s;
  while (::kill(*pid, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_NE(::kill(*pid, 0), 0);
}

TEST(Spawn, MissingProgramFailsWithTheSystemText) {
  auto r = spawn_detached({"orvane-no-such-program"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No such file or directory");
}

TEST(Spawn, FindProgramSearchesPathForExecutables) {
  test::StubPath stubs;
  test::TempDir later;
  auto found = stubs.add_script("orvane-tool", "exit 0\n");
  stubs.add_script("orvane-data", "");
  ::chmod((stubs.bin() / "orvane-data").c_str(), 0644);
  std::filesystem::create_directory(stubs.bin() / "orvane-folder");
  EXPECT_EQ(find_program("orvane-tool"), found);
  EXPECT_EQ(find_program("orvane-data"), std::nullopt);
  EXPECT_EQ(find_program("orvane-folder"), std::nullopt);
  EXPECT_EQ(find_program("orvane-missing"), std::nullopt);
  EXPECT_EQ(find_program(found.string()), std::nullopt);
}

}  // namespace
}  // namespace orvane
