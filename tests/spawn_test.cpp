// Starting programs from an argument vector.
#include "core/spawn.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "core/run_program.h"
#include "program_stub.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;

// Characters a shell would act on arrive as data, each argument whole.
TEST(Spawn, ArgumentsArriveUnchangedAndUnsplit) {
  Reaper reaper;
  test::StubPath stubs;
  test::TempDir out;
  stubs.add_recorder("recorder", out.path() / "args");
  std::vector<std::string> argv = {
      "recorder", "a b",  "\"q\" 'a'", "x;touch " + (out.path() / "ran").string(),
      "$(id)",    "`id`", "",          "-h"};
  ASSERT_TRUE(spawn_detached(reaper, argv));
  auto got = test::wait_recorded(out.path() / "args");
  EXPECT_EQ(got, std::vector<std::string>(argv.begin() + 1, argv.end()));
  EXPECT_FALSE(std::filesystem::exists(out.path() / "ran"));
}

TEST(Spawn, ChildInheritsOnlyTheStandardDescriptors) {
  Reaper reaper;
  test::TempDir out;
  // A descriptor left open across exec, as a library might leave one.
  int leaked = ::fcntl(::open("/dev/null", O_RDONLY | O_CLOEXEC), F_DUPFD, 50);
  ASSERT_GE(leaked, 50);
  auto list = out.path() / "fds";
  ASSERT_TRUE(spawn_detached(reaper, {"/bin/sh", "-c",
                                      "ls /proc/self/fd > '" + list.string() + ".part'; mv '" +
                                          list.string() + ".part' '" + list.string() + "'"}));
  auto fds = test::wait_recorded(list);
  ::close(leaked);
  ASSERT_EQ(fds.size(), 1u);
  EXPECT_EQ(fds[0].find(std::to_string(leaked)), std::string::npos) << fds[0];
}

TEST(Spawn, ExitedChildIsReaped) {
  Reaper reaper;
  auto pid = spawn_detached(reaper, {"true"});
  ASSERT_TRUE(pid);
  // A zombie still answers kill(0); a reaped child does not.
  auto deadline = std::chrono::steady_clock::now() + 15s;
  while (::kill(*pid, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_NE(::kill(*pid, 0), 0);
}

// Children that end in another order than they started, some while others
// still run, are each reaped.
TEST(Spawn, ChildrenEndingInAnyOrderAreEachReaped) {
  Reaper reaper;
  std::vector<pid_t> pids;
  for (const char* seconds : {"0.4", "0", "0.2", "0.6", "0"}) {
    auto pid = spawn_detached(reaper, {"sleep", seconds});
    ASSERT_TRUE(pid) << pid.error().to_string();
    pids.push_back(*pid);
  }
  auto deadline = std::chrono::steady_clock::now() + 15s;
  for (pid_t pid : pids) {
    while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_NE(::kill(pid, 0), 0) << "child " << pid << " was not reaped";
  }
}

TEST(Spawn, MissingProgramFailsWithTheSystemText) {
  Reaper reaper;
  auto r = spawn_detached(reaper, {"orvane-no-such-program"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "No such file or directory");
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

// Both streams are read while the program runs: one that fills either pipe
// before it writes the other still ends, with every byte where it belongs.
TEST(RunProgram, CapturesBothStreamsInFullAndTheExitCode) {
  SpawnSpec request;
  request.argv = {"/bin/sh", "-c",
                  "head -c 3000000 /dev/zero | tr '\\0' e >&2; head -c 2000000 /dev/zero | tr "
                  "'\\0' o; printf tail; exit 7"};
  auto r = run_program(request);
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->exit_code, 7);
  EXPECT_FALSE(r->succeeded());
  EXPECT_EQ(r->err, std::string(3000000, 'e'));
  EXPECT_EQ(r->out, std::string(2000000, 'o') + "tail");
}

TEST(RunProgram, StandardInputComesFromTheGivenDescriptor) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ASSERT_EQ(::write(fds[1], "line one\nline two\n", 18), 18);
  ::close(fds[1]);
  SpawnSpec request;
  request.argv = {"/bin/sh", "-c", "IFS= read -r a; echo \"[$a]\"; ls /proc/self/fd"};
  request.stdin_fd = fds[0];
  auto r = run_program(request);
  ::close(fds[0]);
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_TRUE(r->succeeded());
  // The child holds only its three standard descriptors (and ls its own).
  auto fd_count = std::count(r->out.begin(), r->out.end(), '\n') - 1;
  EXPECT_EQ(r->out.substr(0, r->out.find('\n')), "[line one]");
  EXPECT_EQ(fd_count, 4) << r->out;
}

TEST(RunProgram, ASignalIsNoExitCodeAndAMissingProgramTheSystemText) {
  SpawnSpec killed;
  killed.argv = {"/bin/sh", "-c", "kill -9 $$"};
  auto r = run_program(killed);
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->exit_code, std::nullopt);
  EXPECT_FALSE(r->succeeded());

  SpawnSpec missing;
  missing.argv = {"orvane-no-such-program"};
  auto m = run_program(missing);
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().to_string(), "No such file or directory");
}

}  // namespace
}  // namespace orvane
