// The watcher of temporary copies: one callback per burst of saves, whatever
// way the editor saves, and nothing left behind once it is gone.
#include "external_editor/file_watcher.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <span>

#include "core/fs_util.h"
#include "external_editor/upload_turns.h"
#include "support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Counts a file's callbacks and when the last one came.
struct Calls {
  std::mutex mutex;
  std::condition_variable called;
  std::vector<std::pair<std::string, Clock::time_point>> calls;
  external_editor::FileWatcher::Callback callback() {
    return [this](const std::string& id) {
      std::lock_guard lock(mutex);
      calls.emplace_back(id, Clock::now());
      called.notify_all();
    };
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return calls.size();
  }
  bool wait_count(std::size_t n, std::chrono::milliseconds limit = 5000ms) {
    std::unique_lock lock(mutex);
    return called.wait_for(lock, limit, [&] { return calls.size() >= n; });
  }
};

void write(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::trunc) << text;
}
void write_and_rename(const fs::path& p, const std::string& text) {
  write(p.string() + ".new", text);
  fs::rename(p.string() + ".new", p);
}

// A quiet period no stall of a busy machine comes near, for tests whose own
// steps must all fall inside one period.
constexpr std::chrono::milliseconds kLongQuiet = 3s;

// Each test makes its watcher after what the callbacks use, so it stops first.
struct Watched : ::testing::Test {
  test::TempDir dir;
  fs::path copy = dir.path() / "copy.txt";
  Calls calls;
  Watched() { write(copy, "start"); }
};

TEST_F(Watched, EachWayOfSavingGivesOneCallbackAfterTheQuietPeriod) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> save;
    std::string id{};
    fs::path file{};
    Calls calls{};
    std::size_t before = 0;
    Clock::time_point started{};
  };
  Case cases[] = {
      {"in place", [](const fs::path& p) { write(p, "one"); }},
      {"write and rename", [](const fs::path& p) { write_and_rename(p, "two"); }},
      {"three writes in a burst",
       [](const fs::path& p) {
         write(p, "a");
         std::this_thread::sleep_for(15ms);
         write(p, "b");
         std::this_thread::sleep_for(15ms);
         write(p, "c");
       }},
      {"removal", [](const fs::path& p) { fs::remove(p); }},
  };
  for (Case& c : cases) {
    c.id = c.name;
    c.file = dir.path() / c.name;
    write(c.file, "start");  // all before the folder is watched
  }
  external_editor::FileWatcher watcher(kLongQuiet);
  for (Case& c : cases) {
    ASSERT_TRUE(watcher.watch_file(c.id, c.file.string(), c.calls.callback()));
  }
  // Copies of one folder saved side by side, so one quiet period serves them all.
  auto save_all = [&](std::span<Case> round) {
    for (Case& c : round) {
      c.before = c.calls.count();
      c.started = Clock::now();  // before the watcher can hear of the save
      c.save(c.file);
    }
    for (Case& c : round) {
      ASSERT_TRUE(c.calls.wait_count(c.before + 1, kLongQuiet + 5s)) << c.name;
    }
    watcher.wait_settled();  // no second callback for the same burst
    for (Case& c : round) {
      std::lock_guard lock(c.calls.mutex);
      ASSERT_EQ(c.calls.calls.size(), c.before + 1) << c.name;
      EXPECT_EQ(c.calls.calls.back().first, c.id) << c.name;
      EXPECT_GE(c.calls.calls.back().second - c.started, kLongQuiet) << c.name;
    }
  };
  save_all(cases);
  // The removed copy's folder is still watched, so its return is a change too.
  Case& removed = cases[3];  // "removal"
  removed.name = "created again";
  removed.save = [](const fs::path& p) { write(p, "back"); };
  save_all(std::span(&removed, 1));
}

TEST_F(Watched, SavesKeptUpPostponeTheCallbackUntilTheyStop) {
  external_editor::FileWatcher watcher(kLongQuiet);
  ASSERT_TRUE(watcher.watch_file("f1", copy.string(), calls.callback()));
  Clock::time_point last_save;
  for (int i = 0; i < 10; ++i) {
    last_save = Clock::now();
    write(copy, std::to_string(i));
    watcher.wait_heard();
    EXPECT_EQ(calls.count(), 0u) << i;
    std::this_thread::sleep_for(50ms);  // saves spread over half a second
  }
  ASSERT_TRUE(calls.wait_count(1, kLongQuiet + 5s));
  watcher.wait_settled();
  std::lock_guard lock(calls.mutex);
  EXPECT_EQ(calls.calls.size(), 1u);
  // Counted from the last save: the first was half a second earlier.
  EXPECT_GE(calls.calls.front().second - last_save, kLongQuiet);
}

TEST_F(Watched, OtherFilesOfTheFolderAndReadsAreNotChanges) {
  external_editor::FileWatcher watcher;
  ASSERT_TRUE(watcher.watch_file("f1", copy.string(), calls.callback()));
  write(dir.path() / "other.txt", "x");
  (void)read_file(copy);
  watcher.wait_settled();
  EXPECT_EQ(calls.count(), 0u);
}

TEST_F(Watched, TwoIdsOnOneCopyEachGetTheirCallback) {
  Calls second;
  external_editor::FileWatcher watcher;
  ASSERT_TRUE(watcher.watch_file("f1", copy.string(), calls.callback()));
  ASSERT_TRUE(watcher.watch_file("f2", copy.string(), second.callback()));
  watcher.unwatch_file("f1");  // the folder stays watched for f2
  write(copy, "x");
  watcher.wait_settled();
  EXPECT_EQ(second.count(), 1u);
  EXPECT_EQ(calls.count(), 0u);
}

TEST_F(Watched, AWatchUnderAnIdInUseReplacesTheFirst) {
  test::TempDir other;
  fs::path second = other.path() / "copy.txt";
  write(second, "start");
  Calls replaced;
  external_editor::FileWatcher watcher;
  ASSERT_TRUE(watcher.watch_file("f1", copy.string(), replaced.callback()));
  ASSERT_TRUE(watcher.watch_file("f1", second.string(), calls.callback()));
  write(copy, "x");
  watcher.wait_settled();
  write(second, "y");
  watcher.wait_settled();
  EXPECT_EQ(replaced.count(), 0u);
  EXPECT_EQ(calls.count(), 1u);
}

TEST_F(Watched, NoCallbackRunsOnceUnwatchedEvenWithAChangePending) {
  std::atomic<int> running{0};
  std::atomic<int> after{0};
  std::atomic<bool> unwatched{false};
  external_editor::FileWatcher watcher(kLongQuiet);
  ASSERT_TRUE(watcher.watch_file("f1", copy.string(), [&](const std::string&) {
    if (unwatched) ++after;
    ++running;
  }));
  write(copy, "x");
  watcher.wait_heard();  // pending, far from due
  watcher.unwatch_file("f1");
  unwatched = true;
  watcher.wait_settled();  // nothing pending any more: nothing can come
  EXPECT_EQ(after, 0);
  EXPECT_EQ(running, 0);
  EXPECT_FALSE(watcher.is_watching("f1"));
  watcher.unwatch_file("unknown");  // nothing to do
}

TEST_F(Watched, AFolderRemovedUnderAWatchEndsItsEventsQuietly) {
  test::TempDir gone_parent;
  fs::path folder = gone_parent.path() / "record";
  fs::create_directory(folder);
  fs::path inside = folder / "copy.txt";
  write(inside, "start");
  Calls later;
  external_editor::FileWatcher watcher;
  ASSERT_TRUE(watcher.watch_file("f1", inside.string(), calls.callback()));
  ASSERT_TRUE(watcher.watch_file("f2", copy.string(), [](const std::string&) {}));
  fs::remove_all(folder);
  EXPECT_TRUE(calls.wait_count(1));  // the removal of the copy
  watcher.unwatch_file("f1");
  ASSERT_TRUE(watcher.watch_file("f3", copy.string(), later.callback()));
  write(copy, "still watched");
  EXPECT_TRUE(later.wait_count(1));
}

TEST(FileWatcher, AMissingPathIsRefusedAndStartsNothing) {
  external_editor::FileWatcher watcher;
  auto watched = watcher.watch_file("f1", "/nonexistent/dir/x", [](const std::string&) {});
  ASSERT_FALSE(watched);
  EXPECT_EQ(watched.error().to_string(), "Not found: File not found: /nonexistent/dir/x");
  EXPECT_FALSE(watcher.is_watching("f1"));
}

std::size_t open_fds() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

std::size_t watcher_threads() {
  std::size_t n = 0;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::string name;
    std::ifstream(task.path() / "comm") >> name;
    if (name == "file-watcher") ++n;
  }
  return n;
}

TEST(FileWatcher, LeavesNoThreadAndNoDescriptorBehind) {
  test::TempDir dir;
  fs::path copy = dir.path() / "c";
  write(copy, "x");
  std::size_t fds = open_fds();
  std::size_t threads = watcher_threads();
  {
    external_editor::FileWatcher watcher;
    ASSERT_TRUE(watcher.watch_file("f1", copy.string(), [](const std::string&) {}));
    write(copy, "pending while it goes");
    watcher.wait_heard();  // the thread named itself before its first round
    EXPECT_EQ(watcher_threads(), threads + 1);
  }
  EXPECT_EQ(watcher_threads(), threads);
  EXPECT_EQ(open_fds(), fds);
}

TEST(UploadTurns, UploadsOfOneFileWaitForEachOtherAndKnowWhatTheyCovered) {
  external_editor::UploadTurns turns;
  std::uint64_t first = turns.note_change("f");
  std::atomic<bool> second_started{false};
  std::optional<std::thread> other;
  {
    auto turn = turns.take("f");
    EXPECT_FALSE(turn.covers(first));
    other.emplace([&] {
      auto t = turns.take("f");  // waits for the first turn
      second_started = true;
      EXPECT_TRUE(t.covers(first));
      EXPECT_TRUE(t.unchanged());
    });
    auto unrelated = turns.take("g");  // another file does not wait
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(second_started);
    std::uint64_t during = turns.note_change("f");
    EXPECT_FALSE(turn.unchanged());  // overtaken by a newer save
    turn.uploaded();
    EXPECT_FALSE(turn.covers(during));
  }
  other->join();
  EXPECT_TRUE(second_started);
}

}  // namespace
}  // namespace orvane
