// The local shells: the user's shell on a pseudo terminal, its output sent to
// the page as text. They belong to the application, not to a profile, so they
// keep running across profile switches and logout.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/app_error.h"
#include "core/app_handle.h"
#include "core/stream_gate.h"
#include "core/unique_fd.h"
#include "local_shell/shell_input.h"

namespace orvane::local_shell {

// The shell's process, shared by its session and its reader thread. Once
// reaped, its id (and its process group's) may belong to another program,
// so it is never signalled again.
class ShellProcess : public std::enable_shared_from_this<ShellProcess> {
 public:
  explicit ShellProcess(pid_t pid) : pid_(pid) {}
  // SIGHUP to the shell's process group, unless the shell has been reaped.
  void hang_up();
  // Has the shell reaped once it has exited (the reader thread's last step);
  // returns at once.
  void reap();

 private:
  const pid_t pid_;
  std::mutex mutex_;  // orders a hang-up against the reaping
  bool reaped_ = false;
};

struct LocalShellSession {
  ~LocalShellSession();  // hangs the shell up

  UniqueFd master;  // window size; the reader and the input have their own copies
  std::shared_ptr<ShellProcess> process;
  // The flow control of the shell's output (null without one): a stopped
  // shell's reader no longer waits for the page.
  std::shared_ptr<StreamGate> output_gate;
  std::shared_ptr<ShellInput> input;  // its writer thread ends with the session
};

class LocalShellManager {
 public:
  LocalShellManager() = default;
  // Hangs up every shell still running, stops every reader and joins it (one
  // this end runs on is joined later).
  ~LocalShellManager();
  LocalShellManager(const LocalShellManager&) = delete;
  LocalShellManager& operator=(const LocalShellManager&) = delete;

  Result<std::string> start(const AppHandle& app);
  Result<void> input(const std::string& session_id, const std::string& data);
  Result<void> resize(const std::string& session_id, std::uint16_t cols, std::uint16_t rows);
  void stop(const std::string& session_id);

 private:
  // A shell's reader: it reads until the shell has gone (also after the
  // session was stopped, as the shell may take a while) or the manager ends.
  struct Reader {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;  // set by the thread as it ends
  };
  std::shared_ptr<LocalShellSession> find(const std::string& session_id);
  // Takes the readers that have ended, to be joined without the lock.
  std::list<Reader> take_finished_readers();

  std::mutex mutex_;  // guards the map, the readers and `stop_readers_`; never held across a write
  std::map<std::string, std::shared_ptr<LocalShellSession>> sessions_;
  UniqueFd stop_readers_;  // an eventfd, made with the first reader: the manager ends
  std::list<Reader> readers_;
};

// Decodes a byte stream as UTF-8 across reads: a character split between two
// reads is completed by the next one instead of being replaced.
class Utf8Stream {
 public:
  std::string feed(std::string_view bytes);

 private:
  std::string carry_;
};

}  // namespace orvane::local_shell
