// The local shells: the user's shell on a pseudo terminal, its output sent to
// the page as text. They belong to the application, not to a profile, so they
// keep running across profile switches and logout.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/app_error.h"
#include "core/app_handle.h"
#include "core/page_event.h"
#include "core/stream_gate.h"
#include "core/unique_fd.h"
#include "local_shell/shell_input.h"

namespace orvane::local_shell {

// The shell's output as text, in chunks.
inline constexpr PageEvent<std::string> kLocalShellOutput{"local-shell-output-{sessionId}"};

// The shell's process, shared by its session and its reader thread. Once
// reaped, its id (and its process group's) may belong to another program,
// so it is never signalled again.
class ShellProcess : public std::enable_shared_from_this<ShellProcess> {
 public:
  // `reaper` (the app's) outlives the process's reaping.
  ShellProcess(pid_t pid, Reaper& reaper) : pid_(pid), reaper_(reaper) {}
  // SIGHUP to the shell's process group, unless the shell has been reaped.
  void hang_up();
  // SIGKILL the same way, for a shell that outlives its hang-up.
  void kill();
  // Has the shell reaped once it has exited (the reader thread's last step);
  // returns at once.
  void reap();
  // Whether the shell has ended (and is being reaped) by `deadline`.
  bool wait_ended(std::chrono::steady_clock::time_point deadline);

 private:
  void signal(int sig);

  const pid_t pid_;
  Reaper& reaper_;
  std::mutex mutex_;  // orders a signal against the reaping
  std::condition_variable ended_;
  bool reaped_ = false;
};

struct LocalShellSession {
  ~LocalShellSession();  // hangs the shell up

  std::mutex master_mutex;  // orders a resize against the close at the end
  UniqueFd master;          // window size; the reader and the input have their own copies
  std::shared_ptr<ShellProcess> process;
  // The flow control of the shell's output (null without one): a stopped
  // shell's reader no longer waits for the page.
  std::shared_ptr<StreamGate> output_gate;
  std::shared_ptr<ShellInput> input;  // its writer thread ends with the session
};

class LocalShellManager {
 public:
  LocalShellManager() = default;
  // Ends every shell as `stop` does.
  ~LocalShellManager() { shut_down(); }
  LocalShellManager(const LocalShellManager&) = delete;
  LocalShellManager& operator=(const LocalShellManager&) = delete;

  Result<std::string> start(const App& app);
  Result<void> input(const std::string& session_id, const std::string& data);
  Result<void> resize(const std::string& session_id, std::uint16_t cols, std::uint16_t rows);
  // Ends the shell and all the program kept for it, whatever input still
  // waited: its writer and reader are joined, its terminal closed (the
  // system hangs the shell up), and a shell that is still there after a
  // grace is killed. Returns once it has ended.
  void stop(const std::string& session_id);
  // Ends every shell as `stop` does (the application's end). Never on a
  // shell's reader.
  void shut_down();

 private:
  // A shell's reader: it reads until the shell has gone or it is stopped.
  struct Reader {
    std::string session_id;
    UniqueFd wake;  // an eventfd that ends the reader's wait once it is to stop
    std::shared_ptr<std::atomic<bool>> done;  // set by the thread as it ends
    std::jthread thread;                      // last: joined before the wake-up goes
  };
  struct Ending {
    std::shared_ptr<LocalShellSession> session;
    std::list<Reader> reader;  // none when it has been joined already
  };
  std::shared_ptr<LocalShellSession> find(const std::string& session_id);
  // Takes the readers that have ended, to be joined without the lock.
  std::list<Reader> take_finished_readers();
  // Takes the reader of the session (mutex_ held).
  std::list<Reader> take_reader(const std::string& session_id);
  static void end_shells(std::list<Ending> endings);

  std::mutex mutex_;  // guards the map and the readers; never held across a write or a wait
  std::map<std::string, std::shared_ptr<LocalShellSession>> sessions_;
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
