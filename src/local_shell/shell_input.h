// The input of one local shell. A call never waits for the shell to read:
// what the terminal does not take at once waits here, in order, and the
// shell's writer thread writes it as the terminal takes it.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/app_error.h"
#include "core/byte_queue.h"
#include "core/unique_fd.h"

namespace orvane::local_shell {

class ShellInput {
 public:
  // More than this waiting for a shell that does not read is refused: a
  // paste of that size is a mistake, and memory is not unlimited.
  static constexpr std::size_t kMaxWaiting = 16 * 1024 * 1024;

  // Input to the terminal `master` (a non-blocking copy of its own);
  // starts the writer thread, which ends at `stop` or with the input.
  static Result<std::shared_ptr<ShellInput>> start(int master);
  ShellInput(UniqueFd terminal, UniqueFd wake);
  // Stops as `stop` does.
  ~ShellInput();
  ShellInput(const ShellInput&) = delete;
  ShellInput& operator=(const ShellInput&) = delete;

  // Writes what the terminal takes now and queues the rest behind what
  // already waits. Fails, taking nothing, when it would leave more than
  // kMaxWaiting waiting, or when the terminal has no shell any more or
  // refused a write; what waited is dropped then.
  Result<void> write(std::string_view data);
  // Ends and joins the writer thread and closes the input's copy of the
  // terminal; what still waits is dropped. It never waits for the terminal.
  void stop();

 private:
  // The writer thread: waits for the terminal to take more, or for a wake.
  void writer();
  // Writes what waits until the terminal takes no more (mutex_ held).
  void write_waiting();
  void wake();

  const UniqueFd wake_;    // an eventfd: input waits, or stop
  std::mutex join_mutex_;  // one `stop` joins the writer, any other waits for that
  std::mutex mutex_;       // guards the fields below and orders every write to the terminal
  UniqueFd terminal_;      // the writes' own copy of the terminal; closed at stop
  ByteQueue waiting_;
  std::optional<std::string> failure_;  // once set, the terminal takes nothing more
  bool stopped_ = false;
  // Last, so it is joined before the fields it uses go. The input is never
  // released on this thread, which holds no share of it.
  std::jthread writer_;
};

}  // namespace orvane::local_shell
