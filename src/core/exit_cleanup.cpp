/*
 * Keeps process-wide lists of children to kill and of folders and files to remove when the program
 * ends. Each registration runs under the same mutex as the start or creation it records, so a
 * child started through it is listed before the cleanup can read the list. clean_up_before_exit
 * takes that mutex for good and kills the listed children. It then waits for them against one
 * shared deadline, removes the folders and unlinks the files.
 */
#include "core/exit_cleanup.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <system_error>
#include <vector>

#include "core/unique_fd.h"

namespace orvane {

namespace {

struct Registry {
  std::mutex mutex;  // guards the lists; held for good once the program ends
  std::vector<pid_t> children;
  std::vector<std::filesystem::path> folders;
  std::vector<std::filesystem::path> files;
};

Registry& registry() {
  static Registry r;
  return r;
}

template <typename T>
void erase_one(std::vector<T>& items, const T& item) {
  if (auto it = std::find(items.begin(), items.end(), item); it != items.end()) items.erase(it);
}

}  // namespace

Result<pid_t> start_child_ended_at_exit(const std::function<Result<pid_t>()>& start) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // start runs with the lock held, so it must not call back into these functions; only a
  // successful start is listed.
  auto pid = start();
  if (pid) r.children.push_back(*pid);
  return pid;
}

void forget_child_ended_at_exit(pid_t pid) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  erase_one(r.children, pid);
}

void remove_folder_at_exit(const std::filesystem::path& folder) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.folders.push_back(folder);
}

void remove_folder_now(const std::filesystem::path& folder) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  erase_one(r.folders, folder);
}

void create_file_removed_at_exit(
    const std::function<std::optional<std::filesystem::path>()>& create) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (auto made = create()) r.files.push_back(std::move(*made));
}

void forget_file_at_exit(const std::filesystem::path& file) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  erase_one(r.files, file);
}

void clean_up_before_exit() {
  Registry& r = registry();
  // Never released: the process ends next, and whoever would register or
  // forget meanwhile waits for that.
  r.mutex.lock();
  // Registered children are not reaped yet, so their ids are still theirs.
  std::vector<UniqueFd> ending;
  for (pid_t pid : r.children) {
    // The pidfd is opened before the kill, while the id still names the child. A child whose pidfd
    // could not be opened is still killed but is not waited for.
    UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    ::kill(pid, SIGKILL);
    if (pidfd) ending.push_back(std::move(pidfd));
  }
  // A killed child may still be writing into a folder; its end is quick.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (const UniqueFd& pidfd : ending) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{pidfd.get(), POLLIN, 0};
    // poll is retried only when it fails, such as on an interrupt, using the time still left; a
    // timeout or a readable pidfd ends the wait for this child.
    while (left.count() > 0 && ::poll(&p, 1, static_cast<int>(left.count())) < 0) {
      left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
    }
  }
  for (const auto& folder : r.folders) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  for (const auto& file : r.files) ::unlink(file.c_str());
}

}  // namespace orvane
