// Notices saves of the temporary copies opened in an external editor and
// calls each file's callback once per burst of changes.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/app_error.h"

namespace orvane::external_editor {

// One inotify instance and one thread for all watched files. Each file's
// folder is watched rather than the file, so an editor that saves by writing
// a new file and renaming it over the copy keeps being noticed. Watches are
// keyed by the opened file's record id; two ids may watch one path.
class FileWatcher {
 public:
  // Called on the watcher's thread while the watch table is locked: it must
  // return quickly and must not call back into the watcher.
  using Callback = std::function<void(const std::string& file_id)>;

  // A callback runs once `quiet` after the last of a burst of events.
  static constexpr std::chrono::milliseconds kQuiet{500};

  explicit FileWatcher(std::chrono::milliseconds quiet = kQuiet);
  // Stops as `shut_down` does.
  ~FileWatcher();
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;

  // NotFound "File not found: {path}"; InvalidInput "Failed to create
  // watcher: {}" or "Failed to watch file: {}". A watch already under the id
  // is replaced.
  Result<void> watch_file(const std::string& file_id, const std::string& path, Callback callback);
  // Once this returns, the id's callback is not running and never runs again.
  // An unknown id changes nothing.
  void unwatch_file(const std::string& file_id);
  bool is_watching(const std::string& file_id) const;
  // Wait until every change made before the call has been heard (a callback
  // is then pending), or, for `wait_settled`, also called back: then nothing
  // more runs until something changes again. At once without a thread.
  void wait_heard();
  void wait_settled();
  // Stops the thread, waits for it and lets the callbacks go; none runs
  // afterwards. Never called from a callback (the watcher's own thread).
  void shut_down();

 private:
  struct Shared;
  static void run(Shared& shared);

  std::unique_ptr<Shared> shared_;  // the thread's too, until it is joined
  std::mutex start_mutex_;          // guards starting the thread
  std::jthread thread_;
};

}  // namespace orvane::external_editor
