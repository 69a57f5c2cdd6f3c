// The small helpers every subsystem shares.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <mutex>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "console_recorder.h"
#include "core/fs_util.h"
#include "core/new_id.h"
#include "core/page_event.h"
#include "core/task_pool.h"
#include "core/time_text.h"
#include "support.h"

namespace orvane {
namespace {

TEST(NewId, IsARandomVersion4UuidInLowerCase) {
  const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    auto id = new_id();
    ASSERT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(TimeText, Rfc3339WithOnlyTheFractionDigitsNeeded) {
  using namespace std::chrono;
  const sys_seconds base = sys_days{2026y / 12 / 14} + 13h + 5min + 9s;
  const std::pair<system_clock::duration, const char*> cases[] = {
      {0ns, "2026-12-14T13:05:09+00:00"},
      {500ms, "2026-12-14T13:05:09.500+00:00"},
      {1ms, "2026-12-14T13:05:09.001+00:00"},
      {1500us, "2026-12-14T13:05:09.001500+00:00"},
      {123456789ns, "2026-12-14T13:05:09.123456789+00:00"},
      {10ns, "2026-12-14T13:05:09.000000010+00:00"},
  };
  for (const auto& [fraction, text] : cases) EXPECT_EQ(rfc3339_utc(base + fraction), text);
  EXPECT_EQ(rfc3339_utc(sys_days{1970y / 1 / 1}), "1970-01-01T00:00:00+00:00");
}

TEST(Utf8, ValidationAndLossyConversion) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"cut \xE2\x82", "cut \xEF\xBF\xBD"},                      // truncated sequence: one
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong: each byte
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(utf8_lossy(in), out);
    EXPECT_EQ(is_valid_utf8(in), in == out);
  }
}

// A path in a message keeps its start and its end, at most 200 characters
// in all, never splitting a character.
TEST(ShownPath, LongPathsAreCutInTheMiddle) {
  auto times = [](std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
  };
  const std::string e_acute = "\xC3\xA9", ellipsis = "\xE2\x80\xA6";
  const std::pair<std::string, std::string> cases[] = {
      {"/srv/a.txt", "/srv/a.txt"},
      {times("a", 200), times("a", 200)},
      {times("a", 100) + "M" + times("b", 100), times("a", 100) + ellipsis + times("b", 99)},
      {times(e_acute, 300), times(e_acute, 100) + ellipsis + times(e_acute, 99)},
      {"/tmp/\xFF", "/tmp/\xEF\xBF\xBD"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(shown_path(in), out) << in;
}

TEST(EmitEvent, SendsTheJsonPayloadAndRefusesBadNames) {
  auto shell = std::make_shared<test::FakeShell>();
  App app(shell);
  constexpr PageEvent<std::map<std::string, int>> progress{"transfer-progress"};
  constexpr PageEvent<std::vector<int>> output{"ssh-output-{sessionId}"};
  ASSERT_TRUE(emit_event(app, progress, {{"bytes_transferred", 5}}));
  ASSERT_TRUE(emit_event(*app.events(), output, "0f3c:a/b_c", {1, 2}));
  auto bad = emit_event(*app.events(), output, "bad name", {});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(),
            "only alphanumeric, '-', '/', ':', '_' permitted for event names");
  // A pattern sent as a fixed name is refused, not sent with its part empty.
  ASSERT_FALSE(emit_event(app, output, {}));
  ASSERT_FALSE(emit_event(app, PageEvent<int>{""}, 1));
  auto events = shell->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "transfer-progress");
  EXPECT_EQ(events[0].payload_json, R"({"bytes_transferred":5})");
  EXPECT_EQ(events[1].name, "ssh-output-0f3c:a/b_c");
  EXPECT_EQ(events[1].payload_json, "[1,2]");
}

// The application's end closes its sink: a send under way finishes first
// (the shell must outlive it), and what comes later reaches no shell.
TEST(EventSink, CloseWaitsForTheSendUnderWayAndDropsLaterOnes) {
  test::FakeShell shell;
  EventSink sink(shell);
  std::promise<void> entered, release;
  Shell* during = nullptr;
  std::thread sender([&] {
    EXPECT_TRUE(sink.send([&](Shell& s) {
      entered.set_value();
      release.get_future().wait();
      during = &s;
    }));
  });
  entered.get_future().wait();
  std::thread closer([&] { sink.close(); });
  release.set_value();
  closer.join();
  sender.join();
  EXPECT_FALSE(sink.is_open());
  EXPECT_EQ(during, &shell);
  bool reached = false;
  EXPECT_FALSE(sink.send([&](Shell&) { reached = true; }));
  EXPECT_FALSE(reached);
  ASSERT_TRUE(emit_event(sink, PageEvent<int>{"after"}, 1));
  EXPECT_TRUE(shell.events().empty());
}

struct Ping {
  std::string id;
  bool late = false;
};
ORVANE_RECORD(Ping, field("id", &Ping::id), field("late", &Ping::late))

TEST(EmitEvent, ADeclaredEventFillsItsPatternAndWritesItsPayloadRecord) {
  constexpr PageEvent<Ping> pinged{"ping-{sessionId}-seen"};
  EXPECT_EQ(pinged.name("s1"), "ping-s1-seen");
  constexpr PageEvent<Ping> fixed{"ping"};
  EXPECT_EQ(fixed.name("s1"), "ping");
  EXPECT_EQ(event_shape(pinged).payload, &type_shape<Ping>);

  auto shell = std::make_shared<test::FakeShell>();
  App app(shell);
  ASSERT_TRUE(emit_event(app, fixed, {"a", true}));
  auto events = shell->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "ping");
  EXPECT_EQ(events[0].payload_json, R"({"id":"a","late":true})");
}

TEST(TaskPool, IdleThreadsAreReusedAndRetire) {
  TaskPool pool(std::chrono::milliseconds(100));
  for (int i = 0; i < 20; ++i) {
    std::promise<void> done;
    ASSERT_TRUE(pool.spawn([&] { done.set_value(); }));
    done.get_future().wait();
    // Let the worker go back to waiting before the next task arrives.
    while (pool.thread_count() > 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_LE(pool.thread_count(), 1u);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (pool.thread_count() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(pool.thread_count(), 0u);
}

// A thread of this process with that id still exists after a moment: a
// joined thread leaves /proc just after its joiner wakes (the kernel wakes
// the joiner on its way out), later still on a busy machine. One that lives
// on stays.
bool thread_exists(pid_t tid) {
  const std::string path = "/proc/self/task/" + std::to_string(tid);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// The pool's end waits for the tasks it runs, and its threads, busy or
// retired, are gone when it returns: none outlives the pool. A program shuts
// its process-wide pool down before its end: the same wait, and nothing runs
// after it.
TEST(TaskPool, ItsEndFinishesRunningTasksAndLeavesNoThread) {
  for (bool shut_down_first : {false, true}) {
    SCOPED_TRACE(shut_down_first ? "shut down, then destroyed" : "destroyed");
    std::mutex mutex;
    std::vector<pid_t> workers;
    int finished = 0;
    auto task = [&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      std::lock_guard lock(mutex);
      workers.push_back(::gettid());
      ++finished;
    };
    {
      TaskPool pool(std::chrono::milliseconds(20));
      ASSERT_TRUE(pool.spawn(task));
      // That worker retires once idle; the next ones are busy when the pool ends.
      while (pool.thread_count() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      for (int i = 0; i < 3; ++i) ASSERT_TRUE(pool.spawn(task));
      if (shut_down_first) {
        pool.shut_down();
        {
          std::lock_guard lock(mutex);
          EXPECT_EQ(finished, 4);
        }
        EXPECT_EQ(pool.thread_count(), 0u);
        EXPECT_FALSE(pool.spawn(task)) << "a task was taken after the shut-down";
      }
    }
    std::lock_guard lock(mutex);
    EXPECT_EQ(finished, 4);
    for (pid_t tid : workers)
      EXPECT_FALSE(thread_exists(tid)) << "thread " << tid << " outlived the pool";
  }
}

// A task that throws fails that task alone: the throw is reported as the
// task's error and the process, the pool and its other tasks go on.
TEST(TaskPool, ATaskThatThrowsFailsAloneAndTheProcessLives) {
  test::ConsoleRecorder console;
  TaskPool pool(std::chrono::milliseconds(50));
  struct Case {
    const char* what;
    std::function<void()> task;
    const char* reported;
  };
  const Case cases[] = {
      {"an exception", [] { throw std::runtime_error("the disk went away"); },
       "A task failed: the disk went away"},
      {"out of memory", [] { throw std::bad_alloc(); }, "A task failed: out of memory"},
      {"something else", [] { throw 7; }, "A task failed: unknown failure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(pool.spawn(c.task));
    std::promise<void> after;
    ASSERT_TRUE(pool.spawn([&] { after.set_value(); }));
    ASSERT_EQ(after.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  }
  pool.shut_down();
  auto lines = console.lines(console::Stream::Err);
  for (const Case& c : cases) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.reported), lines.end()) << c.reported;
  }
}

// Out of threads, a task is refused and the program goes on. Root ignores the
// thread limit, so a child process takes an unprivileged user's first.
TEST(TaskPool, ATaskThatGetsNoThreadIsRefusedNotFatal) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit few{8, 8};
    if (::setgid(65534) != 0 || ::setuid(65534) != 0 || ::setrlimit(RLIMIT_NPROC, &few) != 0) {
      ::_exit(2);
    }
    std::mutex mutex;
    std::condition_variable release;
    bool go = false;
    TaskPool pool(std::chrono::milliseconds(50));
    int started = 0;
    bool refused = false;
    for (int i = 0; i < 64 && !refused; ++i) {
      refused = !pool.spawn([&] {
        std::unique_lock lock(mutex);
        release.wait(lock, [&] { return go; });
      });
      if (!refused) ++started;
    }
    {
      std::lock_guard lock(mutex);
      go = true;
    }
    release.notify_all();
    // A refused task is not left queued: the pool's threads drain what it took.
    while (pool.thread_count() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    pool.shut_down();  // joins the retired workers, which `_exit` would leave unjoined
    ::_exit(refused && started > 0 ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace orvane
