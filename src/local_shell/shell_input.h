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
  // Stops the writer and joins it; it never waits for the terminal.
  ~ShellInput();
  ShellInput(const ShellInput&) = delete;
  ShellInput& operator=(const ShellInput&) = delete;

  // Writes what the terminal takes now and queues the rest behind what
  // already waits. Fails, taking nothing, when it would leave more than
  // kMaxWaiting waiting, or when writing failed (the shell has gone).
  Result<void> write(std::string_view data);
  // Ends the writer thread; what still waits is dropped.
  void stop();

 private:
  // The writer thread: waits for the terminal to take more, or for a wake.
  void writer();
  // Writes what waits until the terminal takes no more (mutex_ held).
  void write_waiting();
  void wake();

  const UniqueFd terminal_;  // the writes' own copy of the terminal
  const UniqueFd wake_;      // an eventfd: input waits, or stop
  std::mutex mutex_;         // guards the fields below and orders every write to the terminal
  ByteQueue waiting_;
  std::optional<std::string> failure_;  // once set, the terminal takes nothing more
  bool stopped_ = false;
  // Last, so it is joined before the fields it uses go. The input is never
  // released on this thread, which holds no share of it.
  std::jthread writer_;
};

}  // namespace orvane::local_shell
