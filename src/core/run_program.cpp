#include "core/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/unique_fd.h"

namespace orvane {

namespace {

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

Result<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(AppError::text(std::strerror(errno)));
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Reads both streams until each ends (or fails, which ends it too).
void drain(UniqueFd& out_fd, std::string& out, UniqueFd& err_fd, std::string& err) {
  char buffer[16384];
  while (out_fd || err_fd) {
    pollfd fds[2];
    nfds_t n = 0;
    for (UniqueFd* fd : {&out_fd, &err_fd}) {
      if (*fd) fds[n++] = {fd->get(), POLLIN, 0};
    }
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      bool is_out = out_fd && fds[i].fd == out_fd.get();
      ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        (is_out ? out_fd : err_fd).reset();
      } else {
        (is_out ? out : err).append(buffer, static_cast<std::size_t>(got));
      }
    }
  }
}

}  // namespace

Result<ProgramOutput> run_program(SpawnSpec request) {
  auto out_pipe = make_pipe();
  if (!out_pipe) return fail(std::move(out_pipe).error());
  auto err_pipe = make_pipe();
  if (!err_pipe) return fail(std::move(err_pipe).error());
  request.stdout_fd = out_pipe->write.get();
  request.stderr_fd = err_pipe->write.get();
  // This thread waits for the child to its end: the child ends with it.
  request.ends_with_program = true;
  auto pid = spawn_process(request);
  // Only the child may hold the writing ends, so its exit ends the streams.
  out_pipe->write.reset();
  err_pipe->write.reset();
  if (!pid) return fail(std::move(pid).error());

  ProgramOutput result;
  drain(out_pipe->read, result.out, err_pipe->read, result.err);
  auto status = wait_for_child(*pid);
  if (status && WIFEXITED(*status)) result.exit_code = WEXITSTATUS(*status);
  return result;
}

}  // namespace orvane
