// The local shell on a pseudo terminal, through the dispatcher.
#include <gtest/gtest.h>
#include <linux/sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <future>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "core/fs_util.h"
#include "core/task_pool.h"
#include "core/user_dirs.h"
#include "local_shell/local_shell_manager.h"
#include "support.h"

namespace orvane {
namespace {

using test::call;
using test::err;
using test::ok;
using namespace std::chrono_literals;

struct Shells : test::TestApp {
  std::string start() {
    auto a = call(app, "local_shell_start");
    EXPECT_TRUE(a.ok) << a.json;
    return Json::parse(a.json);
  }
  std::string output(const std::string& id) {
    std::string text;
    for (const auto& e : shell->events()) {
      if (e.name == "local-shell-output-" + id)
        text += Json::parse(e.payload_json).get<std::string>();
    }
    return text;
  }
  bool wait_output(const std::string& id, const std::string& text,
                   std::chrono::seconds limit = 10s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (output(id).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  // The first capture of `pattern` in the output, once it shows.
  std::string wait_match(const std::string& id, const std::string& pattern) {
    std::regex re(pattern);
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      std::smatch m;
      std::string out = output(id);
      if (std::regex_search(out, m, re)) return m[1].str();
      std::this_thread::sleep_for(20ms);
    }
    return "";
  }
  Answer input(const std::string& id, const std::string& data) {
    return call(app, "local_shell_input", {{"sessionId", id}, {"data", data}});
  }
  // The shell's process id as the shell prints it, then runs `then`; -1 if it does not show.
  pid_t shell_pid(const std::string& id, const std::string& then = "") {
    EXPECT_EQ(input(id, "echo PID=$((1000000 + $$))" + then + "\n"), ok("null"));
    std::string printed = wait_match(id, R"(PID=(\d{7}))");
    return printed.empty() ? -1 : static_cast<pid_t>(std::stol(printed) - 1000000);
  }
  // Whether the process has ended and been reaped (gone from /proc) within 10 s.
  static bool gone(pid_t pid) {
    std::string proc = "/proc/" + std::to_string(pid);
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::filesystem::exists(proc) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    return !std::filesystem::exists(proc);
  }
};

TEST(LocalShell, StartsAtItsSizeWithTheTerminalTypeAndNoProfile) {
  Shells s;
  std::string id = s.start();
  ASSERT_EQ(s.input(id, "echo T=$TERM S=$(stty size)\n"), ok("null"));
  EXPECT_TRUE(s.wait_output(id, "T=xterm-256color S=30 120"));
  ASSERT_EQ(call(s.app, "local_shell_resize", {{"sessionId", id}, {"cols", 100}, {"rows", 40}}),
            ok("null"));
  ASSERT_EQ(s.input(id, "echo NOW=$(stty size)\n"), ok("null"));
  EXPECT_TRUE(s.wait_output(id, "NOW=40 100"));
  // Only the terminal is open in the shell: no descriptor of the program leaked in.
  ASSERT_EQ(s.input(id, "echo PID=$((1000000 + $$))\n"), ok("null"));
  std::string pid = std::to_string(std::stol(s.wait_match(id, R"(PID=(\d{7}))")) - 1000000);
  // The shell may briefly hold a pipe of its own; a leaked descriptor stays.
  std::vector<std::string> extra;
  for (int attempt = 0; attempt < 50; ++attempt) {
    extra.clear();
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + pid + "/fd")) {
      std::string n = fd.path().filename();
      if (n != "0" && n != "1" && n != "2" && n != "255") extra.push_back(n);
    }
    if (extra.empty()) break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(extra.empty()) << extra.front();
  EXPECT_EQ(call(s.app, "local_shell_stop", {{"sessionId", id}}), ok("null"));
}

// Job control needs the terminal as the session's controlling terminal.
TEST(LocalShell, ShellLeadsASessionWithItsTerminalAsControllingTerminal) {
  // dash, unlike bash, does not take a terminal itself, so what it has is
  // what it was given.
  std::string old_shell = std::getenv("SHELL") ? std::getenv("SHELL") : "";
  ::setenv("SHELL", "/bin/dash", 1);
  struct Restore {
    std::string value;
    ~Restore() { ::setenv("SHELL", value.c_str(), 1); }
  } restore{old_shell};
  Shells s;
  std::string id = s.start();
  ASSERT_EQ(s.input(id, "set -- $(cat /proc/$$/stat); echo \"CT=$7:$6:$$:$(pwd)\"\n"), ok("null"));
  std::string found = s.wait_match(id, R"(CT=(\d+:\d+:\d+:\S*))");
  ASSERT_FALSE(found.empty());
  auto [tty, rest] = std::pair{found.substr(0, found.find(':')), found.substr(found.find(':') + 1)};
  std::string session = rest.substr(0, rest.find(':'));
  rest = rest.substr(rest.find(':') + 1);
  std::string pid = rest.substr(0, rest.find(':'));
  EXPECT_NE(tty, "0") << found;
  EXPECT_EQ(session, pid);
  auto home = home_dir();
  ASSERT_TRUE(home);
  EXPECT_EQ(rest.substr(rest.find(':') + 1), home->string());
  EXPECT_EQ(call(s.app, "local_shell_stop", {{"sessionId", id}}), ok("null"));
}

TEST(LocalShell, UnknownSessionsAndBadArguments) {
  Shells s;
  EXPECT_EQ(s.input("nope", "x"), err("Session not found"));
  EXPECT_EQ(call(s.app, "local_shell_resize", {{"sessionId", "nope"}, {"cols", 1}, {"rows", 1}}),
            err("Session not found"));
  EXPECT_EQ(call(s.app, "local_shell_stop", {{"sessionId", "nope"}}), ok("null"));
  EXPECT_EQ(call(s.app, "local_shell_resize", {{"sessionId", "x"}, {"cols", 65536}, {"rows", 1}}),
            err("invalid args `cols` for command `local_shell_resize`: invalid value: integer "
                "`65536`, expected u16"));
}

TEST(LocalShell, StopHangsUpTheShellWhichIsReaped) {
  Shells s;
  std::string id = s.start();
  pid_t pid = s.shell_pid(id);
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(std::filesystem::exists("/proc/" + std::to_string(pid)));
  EXPECT_EQ(call(s.app, "local_shell_stop", {{"sessionId", id}}), ok("null"));
  EXPECT_TRUE(Shells::gone(pid)) << "the shell ended and was reaped";
  EXPECT_EQ(s.input(id, "x"), err("Session not found"));
}

// The descriptors of this process open on a pseudo terminal's master side.
int terminal_masters() {
  int n = 0;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    auto target = std::filesystem::read_symlink(fd.path(), ec);
    if (!ec && target.filename() == "ptmx") ++n;
  }
  return n;
}

// A shell that ignores the hang-up and never reads its terminal again still
// ends, stopped or ended with the manager, and nothing of the program waits
// on it any more.
TEST(LocalShell, AShellThatIgnoresTheHangUpStillEnds) {
  for (bool stopped : {true, false}) {
    SCOPED_TRACE(stopped ? "stopped" : "the manager's end");
    const int masters_before = terminal_masters();
    pid_t pid = -1;
    {
      Shells s;
      std::string id = s.start();
      pid = s.shell_pid(id, "; trap '' HUP; exec sleep 600");
      ASSERT_GT(pid, 0);
      auto runs = [comm = "/proc/" + std::to_string(pid) + "/comm"] {
        std::string name;
        std::getline(std::ifstream(comm), name);
        return name;
      };
      auto deadline = std::chrono::steady_clock::now() + 10s;
      while (runs() != "sleep" && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
      }
      ASSERT_EQ(runs(), "sleep");
      if (stopped) {
        EXPECT_EQ(call(s.app, "local_shell_stop", {{"sessionId", id}}), ok("null"));
      }
    }
    EXPECT_EQ(terminal_masters(), masters_before) << "the shell's terminal is still held";
    EXPECT_TRUE(Shells::gone(pid)) << "the shell outlived its end";
    ::kill(pid, SIGKILL);
  }
}

// What this process holds: threads, descriptors and child processes.
struct Holdings {
  std::size_t threads = 0;
  std::size_t descriptors = 0;
  std::vector<std::string> children;  // "pid state name"

  static Holdings now() {
    Holdings h;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      ++h.threads;
      std::ifstream in(task.path() / "children");
      for (pid_t pid; in >> pid;) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        auto close = line.rfind(')');
        auto open = line.find('(');
        h.children.push_back(
            std::to_string(pid) + " " +
            (close == std::string::npos
                 ? std::string("?")
                 : line.substr(close + 2, 1) + " " + line.substr(open + 1, close - open - 1)));
      }
    }
    for ([[maybe_unused]] const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
      ++h.descriptors;
    }
    --h.descriptors;  // the listing's own
    return h;
  }
  bool holds_no_more_than(const Holdings& o) const {
    return threads <= o.threads && descriptors <= o.descriptors &&
           children.size() <= o.children.size();
  }
};

std::ostream& operator<<(std::ostream& out, const Holdings& h) {
  out << h.threads << " threads, " << h.descriptors << " descriptors, children:";
  for (const auto& c : h.children) out << " [" << c << "]";
  return out;
}

// Stopping ends the shell and everything the program kept for it, however
// much input was still waiting for it: some shells stopped at once, some
// once they are up.
TEST(LocalShell, StoppedShellsLeaveNoProcessThreadOrDescriptor) {
  Shells s;
  auto& shells = *s.app->state<state::AppState>()->local_shell;
  // What the first shell makes once and keeps (the reaper, command threads).
  {
    auto id = shells.start(*s.app);
    ASSERT_TRUE(id) << id.error().to_string();
    pid_t pid = s.shell_pid(*id);
    shells.stop(*id);
    ASSERT_TRUE(Shells::gone(pid));
  }
  const Holdings before = Holdings::now();
  ASSERT_TRUE(before.children.empty()) << before;
  const std::string input(100 * 1000, 'x');
  for (int i = 0; i < 20; ++i) {
    auto id = shells.start(*s.app);
    ASSERT_TRUE(id) << id.error().to_string();
    if (i % 2) {
      ASSERT_TRUE(shells.input(*id, "echo U''P\n"));
      ASSERT_TRUE(s.wait_output(*id, "UP")) << "the shell never ran";
    }
    auto written = shells.input(*id, input);
    EXPECT_TRUE(written) << written.error().to_string();
    shells.stop(*id);
  }
  Holdings after = Holdings::now();
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!after.holds_no_more_than(before) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
    after = Holdings::now();
  }
  EXPECT_TRUE(after.holds_no_more_than(before)) << "before: " << before << "\nafter: " << after;
}

// Input to a shell that has exited fails and says why.
TEST(LocalShell, InputToAShellThatHasExitedFails) {
  Shells s;
  std::string id = s.start();
  pid_t pid = s.shell_pid(id, "; exit");
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(Shells::gone(pid));
  EXPECT_EQ(s.input(id, "echo late\n"), err("Failed to write to shell: the shell has exited"));
  EXPECT_EQ(s.input(id, std::string(100 * 1000, 'x')),
            err("Failed to write to shell: the shell has exited"));
  EXPECT_EQ(call(s.app, "local_shell_stop", {{"sessionId", id}}), ok("null"));
}

// A child that takes the process id `pid` (free again once its owner was
// reaped) and leads a process group of that id; -1 when the id cannot be had.
pid_t child_with_id(pid_t pid) {
  clone_args args{};
  args.exit_signal = SIGCHLD;
  args.set_tid = reinterpret_cast<std::uint64_t>(&pid);
  args.set_tid_size = 1;
  long got = ::syscall(SYS_clone3, &args, sizeof args);
  if (got == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::setpgid(0, 0);
    for (;;) ::pause();
  }
  if (got > 0) ::setpgid(static_cast<pid_t>(got), static_cast<pid_t>(got));
  return static_cast<pid_t>(got);
}

TEST(LocalShell, AShellThatExitedAndWasReapedIsNeverSignalledAgain) {
  Shells s;
  std::string id = s.start();
  pid_t pid = s.shell_pid(id, "; exit");
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(Shells::gone(pid)) << "the shell exited and was reaped";

  // Another program now holds the shell's id as its process group.
  pid_t other = child_with_id(pid);
  if (other < 0) GTEST_SKIP() << "cannot choose a process id here: " << std::strerror(errno);
  EXPECT_EQ(call(s.app, "local_shell_stop", {{"sessionId", id}}), ok("null"));
  // Whatever the stop sent was sent before it returned. The child, with every
  // signal's default action, ends by the first one sent to it (of two pending
  // at once, by the lower: the hang-up's and the kill's are below SIGTERM's).
  ASSERT_EQ(::kill(other, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(other, &status, 0), other);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM) << "signalled by the stop";
}

TEST(LocalShell, AShellThatDoesNotReadNeverBlocksAnother) {
  Shells s;
  std::string stuck = s.start();
  std::string free = s.start();
  ASSERT_EQ(s.input(stuck, "stty -icanon; sleep 60\n"), ok("null"));
  std::this_thread::sleep_for(300ms);
  auto flood =
      std::async(std::launch::async, [&] { return s.input(stuck, std::string(1 << 20, 'x')); });
  std::this_thread::sleep_for(300ms);
  auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(s.input(free, "echo still-free\n"), ok("null"));
  EXPECT_TRUE(s.wait_output(free, "still-free"));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(call(s.app, "local_shell_stop", {{"sessionId", stuck}}), ok("null"));
  flood.wait();  // the hang-up ends the blocked write
}

// One input call delivered as the page sends it; its answer arrives later.
std::future<Answer> send_input(const AppHandle& app, const std::string& id, std::string data) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto answer = promise->get_future();
  commands::deliver_call(
      CommandCall{"local_shell_input", Json{{"sessionId", id}, {"data", std::move(data)}}, app,
                  Resolver([promise](Answer a) { promise->set_value(std::move(a)); })},
      app::command_table());
  return answer;
}

// Whether `answer` came within the deadline; if not, the shell is stopped so
// that whatever still waits on it ends.
bool answered_in_time(Shells& s, const std::string& id, std::future<Answer>& answer) {
  if (answer.wait_for(test::kRaceChecked ? 30s : 5s) == std::future_status::ready) return true;
  (void)call(s.app, "local_shell_stop", {{"sessionId", id}});
  answer.wait();
  return false;
}

TEST(LocalShell, InputForAProgramThatDoesNotReadWaitsInOrderWithoutHoldingThreads) {
  Shells s;
  test::TempDir dir;
  std::string id = s.start();
  // The program reads nothing until the test lets it, then takes 512 KiB of lines.
  const std::size_t chunks = 64;
  const std::size_t lines_per_chunk = 80;
  const std::size_t line_size = 100;
  const std::size_t total = chunks * lines_per_chunk * line_size;
  ASSERT_EQ(s.input(id, "stty -echo; echo RE''ADY; while [ ! -e '" + (dir.path() / "go").string() +
                            "' ]; do sleep 0.05; done; head -c " + std::to_string(total) + " > '" +
                            (dir.path() / "out").string() + "'; echo DO''NE\n"),
            ok("null"));
  ASSERT_TRUE(s.wait_output(id, "READY"));

  const std::size_t threads_before = s.app->tasks().thread_count();
  std::string sent;
  for (std::size_t c = 0; c < chunks; ++c) {
    std::string chunk;
    for (std::size_t l = 0; l < lines_per_chunk; ++l) {
      std::string line = std::to_string(c * lines_per_chunk + l) + " ";
      line.resize(line_size - 1, static_cast<char>('a' + l % 26));
      chunk += line + "\n";
    }
    auto answer = send_input(s.app, id, chunk);
    ASSERT_TRUE(answered_in_time(s, id, answer)) << "input " << c << " waited for the program";
    ASSERT_EQ(answer.get(), ok("null")) << c;
    sent += chunk;
  }
  // A call may start a thread while the one that answered the last is not idle
  // yet; one held per call would be dozens.
  EXPECT_LT(s.app->tasks().thread_count(), threads_before + chunks / 4)
      << "threads held by waiting input";

  std::ofstream(dir.path() / "go").close();
  ASSERT_TRUE(s.wait_output(id, "DONE", 30s));
  auto received = read_file(dir.path() / "out");
  ASSERT_TRUE(received);
  EXPECT_EQ(received->size(), sent.size());
  EXPECT_TRUE(*received == sent) << "input arrived out of order";
  EXPECT_EQ(call(s.app, "local_shell_stop", {{"sessionId", id}}), ok("null"));
}

TEST(LocalShell, InputPastAGenerousAmountWaitingIsRefused) {
  Shells s;
  std::string id = s.start();
  ASSERT_EQ(s.input(id, "stty -echo -icanon; echo RE''ADY; sleep 60\n"), ok("null"));
  ASSERT_TRUE(s.wait_output(id, "READY"));
  const std::string mib(1 << 20, 'x');
  std::size_t accepted = 0;
  std::optional<Answer> refused;
  while (!refused && accepted < 64) {
    auto answer = send_input(s.app, id, mib);
    ASSERT_TRUE(answered_in_time(s, id, answer)) << "input " << accepted << " waited";
    auto got = answer.get();
    if (got.ok) {
      ++accepted;
    } else {
      refused = got;
    }
  }
  ASSERT_TRUE(refused) << "64 MiB waiting were taken";
  EXPECT_GE(accepted, 16u);
  EXPECT_EQ(*refused, err("Failed to write to shell: more than 16 MiB of input is waiting for "
                          "the shell to read it"));
  EXPECT_EQ(call(s.app, "local_shell_stop", {{"sessionId", id}}), ok("null"));
}

TEST(LocalShell, OutputIsDecodedAcrossReads) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"caf\xC3", "\xA9!"}, "caf\xC3\xA9!"},
      {{"\xF0", "\x9F", "\x94", "\x91"}, "\xF0\x9F\x94\x91"},
      {{"a\xFF"
        "b"},
       "a\xEF\xBF\xBD"
       "b"},
      {{"x\xE2\x82"}, "x"},  // held back until the character completes
  };
  for (const auto& [reads, text] : cases) {
    local_shell::Utf8Stream stream;
    std::string out;
    for (const auto& r : reads) out += stream.feed(r);
    EXPECT_EQ(out, text);
  }
  // Every split point of a text with 2-, 3- and 4-byte characters.
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x94\x91z";
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    local_shell::Utf8Stream stream;
    std::string out = stream.feed(text.substr(0, cut));
    out += stream.feed(text.substr(cut));
    EXPECT_EQ(out, text) << cut;
  }
  local_shell::Utf8Stream ending;
  EXPECT_EQ(ending.feed("x\xE2\x82"), "x");
  EXPECT_EQ(ending.feed({}), "\xEF\xBF\xBD") << "an unfinished character at the end is replaced";

  Shells s;
  std::string id = s.start();
  ASSERT_EQ(s.input(id, "printf 'A\\377B\\n'\n"), ok("null"));
  EXPECT_TRUE(s.wait_output(id,
                            "A\xEF\xBF\xBD"
                            "B"));
  EXPECT_EQ(call(s.app, "local_shell_stop", {{"sessionId", id}}), ok("null"));
}

// The application can be let go while a shell's reader is sending: it ends
// on the thread that let it go, once that send is done (the reader holds the
// event sink, never the application).
TEST(LocalShell, TheApplicationEndsWhereItIsLetGoEvenDuringASend) {
  struct HoldingShell : test::FakeShell {
    std::promise<void> entered;
    std::promise<void> release;
    std::atomic<bool> first{true};
    void emit_stream_text(SendKey key, const std::string& event, const std::string& text_json,
                          std::uint64_t units) override {
      if (first.exchange(false)) {
        entered.set_value();
        release.get_future().wait();
      }
      FakeShell::emit_stream_text(key, event, text_json, units);
    }
  };
  auto shell = std::make_shared<HoldingShell>();
  auto entered = shell->entered.get_future();
  test::TempDir dir;
  AppHandle app = std::make_shared<App>(shell);
  ASSERT_TRUE(state::init_app_state(*app, dir.path()));
  auto& shells = *app->state<state::AppState>()->local_shell;
  auto id = shells.start(*app);
  ASSERT_TRUE(id) << id.error().to_string();
  ASSERT_TRUE(shells.input(*id, "echo held\n"));
  ASSERT_EQ(entered.wait_for(10s), std::future_status::ready);
  std::weak_ptr<App> watch = app;
  std::thread ender([&app] { app.reset(); });
  shell->release.set_value();
  ender.join();
  EXPECT_TRUE(watch.expired()) << "the application did not end where it was let go";
}

}  // namespace
}  // namespace orvane
