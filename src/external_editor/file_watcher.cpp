#include "external_editor/file_watcher.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <cassert>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "core/log.h"
#include "core/unique_fd.h"

namespace orvane::external_editor {

namespace {

constexpr console::Tag kTag{"FileWatcher", console::Stream::Err};
using Clock = std::chrono::steady_clock;

// Creations, writes, attribute changes, renames and removals in the folder;
// reads and closes are not changes.
constexpr std::uint32_t kFolderMask = IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM |
                                      IN_MOVED_TO | IN_DELETE | IN_ONLYDIR | IN_EXCL_UNLINK;

const char* kind_name(std::uint32_t mask) {
  if (mask & IN_CREATE) return "Create(File)";
  if (mask & IN_MODIFY) return "Modify(Data(Any))";
  if (mask & IN_ATTRIB) return "Modify(Metadata(Any))";
  if (mask & IN_MOVED_FROM) return "Modify(Name(From))";
  if (mask & IN_MOVED_TO) return "Modify(Name(To))";
  if (mask & IN_DELETE) return "Remove(File)";
  return "Any";
}

std::string errno_text(int code) {
  return IoError::from_errno(code).display();
}

}  // namespace

struct FileWatcher::Shared {
  struct Entry {
    int wd = -1;
    std::string name;  // the copy's name in its watched folder
    Callback callback;
    std::optional<Clock::time_point> pending;  // the last relevant event
  };

  explicit Shared(std::chrono::milliseconds quiet) : quiet(quiet) {}

  const std::chrono::milliseconds quiet;

  UniqueFd inotify;
  UniqueFd wake;  // eventfd: stop, or a waiter's request
  // Guards everything below; held while a callback runs, so unwatching
  // waits for a running callback.
  std::mutex mutex;
  bool stopping = false;
  bool running = false;  // from the thread's start to its end
  // Waiters: each asks by number; `heard` is the last number whose events
  // were all taken. `changed` is signalled after every round of the thread.
  std::condition_variable changed;
  std::uint64_t asked = 0;
  std::uint64_t heard = 0;
  std::map<std::string, Entry> entries;
  std::map<int, int> folder_refs;  // watch descriptor -> entries using it

  void release_folder(int wd) {
    auto it = folder_refs.find(wd);
    if (it == folder_refs.end()) return;
    if (--it->second == 0) {
      ::inotify_rm_watch(inotify.get(), wd);
      folder_refs.erase(it);
    }
  }

  // How long poll may sleep: until the earliest pending callback is due.
  int timeout_ms(Clock::time_point now) const {
    std::optional<Clock::time_point> due;
    for (const auto& [id, e] : entries) {
      if (e.pending && (!due || *e.pending + quiet < *due)) due = *e.pending + quiet;
    }
    if (!due) return -1;
    if (*due <= now) return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*due - now).count());
  }

  void take_events(Clock::time_point now) {
    alignas(inotify_event) char buffer[16384];
    for (;;) {
      ssize_t n = ::read(inotify.get(), buffer, sizeof buffer);
      if (n <= 0) return;  // EAGAIN: all read
      for (ssize_t at = 0; at < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        std::string name = ev->len ? std::string(ev->name) : std::string();
        if (ev->mask & IN_Q_OVERFLOW) {
          // Events were lost: any copy may have changed.
          for (auto& [id, e] : entries) e.pending = now;
          continue;
        }
        if (ev->mask & IN_IGNORED) {
          // The folder is gone (or was unwatched): its descriptor is dead.
          folder_refs.erase(ev->wd);
          for (auto& [id, e] : entries) {
            if (e.wd == ev->wd) e.wd = -1;
          }
          continue;
        }
        for (auto& [id, e] : entries) {
          if (e.wd != ev->wd || e.name != name) continue;
          console::line(kTag, "Event detected for " + id + ": " + kind_name(ev->mask));
          e.pending = now;
        }
      }
    }
  }

  bool any_pending() const {
    for (const auto& [id, e] : entries) {
      if (e.pending) return true;
    }
    return false;
  }

  // Asks the thread to take what the kernel holds and waits until it has
  // and `done` holds, or no thread runs. `lock` holds `mutex`.
  template <typename Done>
  void wait_taken(std::unique_lock<std::mutex>& lock, Done done) {
    if (!running) return;
    std::uint64_t ticket = ++asked;
    std::uint64_t one = 1;
    (void)!::write(wake.get(), &one, sizeof one);
    changed.wait(lock, [&] { return !running || (heard >= ticket && done()); });
  }

  void fire_due(Clock::time_point now) {
    for (auto& [id, e] : entries) {
      if (!e.pending || now - *e.pending < quiet) continue;
      e.pending.reset();
      console::line(kTag, "Debounce period elapsed, triggering callback for: " + id);
      if (e.callback) e.callback(id);
    }
  }
};

FileWatcher::FileWatcher(std::chrono::milliseconds quiet)
    : shared_(std::make_unique<Shared>(quiet)) {}

FileWatcher::~FileWatcher() {
  shut_down();
}

void FileWatcher::shut_down() {
  std::lock_guard start(start_mutex_);
  if (!thread_.joinable()) return;
  assert(thread_.get_id() != std::this_thread::get_id());
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
  }
  std::uint64_t one = 1;
  (void)!::write(shared_->wake.get(), &one, sizeof one);
  thread_.join();
  // What the callbacks hold (the profile's sessions) goes now, outside the lock.
  std::map<std::string, Shared::Entry> dropped;
  std::lock_guard lock(shared_->mutex);
  dropped.swap(shared_->entries);
}

Result<void> FileWatcher::watch_file(const std::string& file_id, const std::string& path,
                                     Callback callback) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(AppError::not_found("File not found: " + path));
  {
    std::lock_guard start(start_mutex_);
    if (!thread_.joinable()) {
      UniqueFd in(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
      if (!in) {
        return fail(AppError::invalid_input("Failed to create watcher: " + errno_text(errno)));
      }
      UniqueFd wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
      if (!wake) {
        return fail(AppError::invalid_input("Failed to create watcher: " + errno_text(errno)));
      }
      shared_->inotify = std::move(in);
      shared_->wake = std::move(wake);
      {
        std::lock_guard lock(shared_->mutex);
        shared_->running = true;
      }
      thread_ = std::jthread([shared = shared_.get()] { run(*shared); });
    }
  }
  std::filesystem::path copy(path);
  std::filesystem::path folder = copy.parent_path().empty() ? "." : copy.parent_path();
  Callback replaced;
  {
    std::lock_guard lock(shared_->mutex);
    int wd = ::inotify_add_watch(shared_->inotify.get(), folder.c_str(), kFolderMask);
    if (wd < 0) return fail(AppError::invalid_input("Failed to watch file: " + errno_text(errno)));
    ++shared_->folder_refs[wd];
    auto& entry = shared_->entries[file_id];
    // The old watch of this id goes only after the new one holds the folder.
    if (entry.callback) shared_->release_folder(entry.wd);
    replaced = std::exchange(entry.callback, std::move(callback));
    entry.wd = wd;
    entry.name = copy.filename().string();
    entry.pending.reset();
  }
  console::line(kTag, "Started watching file: " + file_id + " at path: " + path);
  return {};
}

void FileWatcher::unwatch_file(const std::string& file_id) {
  Callback dropped;
  {
    std::lock_guard lock(shared_->mutex);
    auto it = shared_->entries.find(file_id);
    if (it == shared_->entries.end()) return;
    dropped = std::move(it->second.callback);
    shared_->release_folder(it->second.wd);
    shared_->entries.erase(it);
  }
  console::line(kTag, "Stopped watching file: " + file_id);
}

bool FileWatcher::is_watching(const std::string& file_id) const {
  std::lock_guard lock(shared_->mutex);
  return shared_->entries.contains(file_id);
}

void FileWatcher::wait_heard() {
  std::unique_lock lock(shared_->mutex);
  shared_->wait_taken(lock, [] { return true; });
}

void FileWatcher::wait_settled() {
  std::unique_lock lock(shared_->mutex);
  shared_->wait_taken(lock, [this] { return !shared_->any_pending(); });
}

void FileWatcher::run(Shared& shared) {
  pthread_setname_np(pthread_self(), "file-watcher");
  pollfd fds[2] = {{shared.inotify.get(), POLLIN, 0}, {shared.wake.get(), POLLIN, 0}};
  for (;;) {
    int timeout;
    {
      std::lock_guard lock(shared.mutex);
      if (shared.stopping) break;
      timeout = shared.timeout_ms(Clock::now());
    }
    if (::poll(fds, 2, timeout) < 0 && errno != EINTR) break;
    std::lock_guard lock(shared.mutex);
    if (shared.stopping) break;
    if (fds[1].revents & POLLIN) {
      std::uint64_t requests;
      (void)!::read(shared.wake.get(), &requests, sizeof requests);
    }
    // Taken after reading `asked`: every event queued before a request is in.
    std::uint64_t asked = shared.asked;
    auto now = Clock::now();
    if (fds[0].revents & POLLIN || asked != shared.heard) shared.take_events(now);
    shared.heard = asked;
    shared.fire_due(now);
    shared.changed.notify_all();
  }
  std::lock_guard lock(shared.mutex);
  shared.running = false;
  shared.changed.notify_all();
}

}  // namespace orvane::external_editor
