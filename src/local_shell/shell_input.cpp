#include "local_shell/shell_input.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "core/fs_util.h"

namespace orvane::local_shell {

namespace {

std::string os_error(int err) {
  return IoError::from_errno(err).display();
}

// The shell and whatever it started have closed the terminal: the terminal
// would still take a few KiB that nobody reads.
bool shell_has_gone(int terminal) {
  pollfd p{terminal, POLLOUT, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP);
}

}  // namespace

ShellInput::ShellInput(UniqueFd terminal, UniqueFd wake)
    : wake_(std::move(wake)), terminal_(std::move(terminal)) {}

Result<std::shared_ptr<ShellInput>> ShellInput::start(int master) {
  UniqueFd terminal(::fcntl(master, F_DUPFD_CLOEXEC, 0));
  if (!terminal) return fail(AppError::text("Failed to get writer: " + os_error(errno)));
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake) return fail(AppError::text("Failed to get writer: " + os_error(errno)));
  auto input = std::make_shared<ShellInput>(std::move(terminal), std::move(wake));
  input->writer_ = std::jthread([self = input.get()] { self->writer(); });
  return input;
}

ShellInput::~ShellInput() {
  stop();
}

Result<void> ShellInput::write(std::string_view data) {
  std::lock_guard lock(mutex_);
  if (stopped_) return fail(AppError::text("Failed to write to shell: the shell was stopped"));
  if (failure_) return fail(AppError::text(*failure_));
  if (data.size() > kMaxWaiting - waiting_.size()) {
    return fail(
        AppError::text(std::string("Failed to write to shell: more than 16 MiB of input is waiting "
                                   "for the shell to read it")));
  }
  const bool was_waiting = !waiting_.empty();
  waiting_.append(data);
  if (!was_waiting) write_waiting();  // else the writer is on it, and this goes behind
  if (failure_) return fail(AppError::text(*failure_));
  if (!waiting_.empty() && !was_waiting) wake();
  return {};
}

void ShellInput::write_waiting() {
  if (!waiting_.empty() && shell_has_gone(terminal_.get())) {
    failure_ = "Failed to write to shell: the shell has exited";
    waiting_.clear();
  }
  while (!waiting_.empty()) {
    ssize_t n = ::write(terminal_.get(), waiting_.data(), waiting_.size());
    if (n > 0) {
      waiting_.consume(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno != EAGAIN) {
      failure_ = "Failed to write to shell: " + os_error(errno);
      waiting_.clear();
    } else {
      return;  // the terminal is full: the writer waits for room
    }
  }
}

void ShellInput::wake() {
  const std::uint64_t one = 1;
  (void)!::write(wake_.get(), &one, sizeof one);
}

void ShellInput::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    waiting_.clear();
  }
  wake();
  {
    std::lock_guard join(join_mutex_);
    if (writer_.joinable()) writer_.join();
  }
  // No write comes after `stopped_`, and the writer that polled the terminal
  // has ended: the terminal can go.
  std::lock_guard lock(mutex_);
  terminal_.reset();
}

void ShellInput::writer() {
  for (;;) {
    bool waiting = false;
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return;
      write_waiting();
      waiting = !waiting_.empty();
    }
    // The terminal is only watched while input waits: once the shell has
    // gone it reports a hang-up for good. The timeout covers room that
    // came without a wake-up.
    pollfd fds[2] = {{wake_.get(), POLLIN, 0}, {waiting ? terminal_.get() : -1, POLLOUT, 0}};
    if (::poll(fds, 2, waiting ? 200 : -1) > 0 && (fds[0].revents & POLLIN)) {
      std::uint64_t count = 0;
      (void)!::read(wake_.get(), &count, sizeof count);
    }
  }
}

}  // namespace orvane::local_shell
