#include "local_shell/local_shell_manager.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern char** environ;

#include "core/fs_util.h"
#include "core/log.h"
#include "core/new_id.h"
#include "core/output_stream.h"
#include "core/spawn.h"
#include "core/user_dirs.h"

namespace orvane::local_shell {

namespace {

// A hang-up leaves a shell this long to end before it is killed.
constexpr std::chrono::seconds kHangUpGrace(2);
// A killed shell that has not ended by then is left to the reaper.
constexpr std::chrono::seconds kKillLimit(5);

std::string os_error(int err) {
  return IoError::from_errno(err).display();
}

std::string user_shell() {
  if (const char* s = std::getenv("SHELL"); s && *s == '/' && ::access(s, X_OK) == 0) return s;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
      found->pw_shell && *found->pw_shell && ::access(found->pw_shell, X_OK) == 0) {
    return found->pw_shell;
  }
  return "/bin/sh";
}

// How many bytes at the end of `bytes` start a character that is not complete yet.
std::size_t incomplete_tail(std::string_view bytes) {
  for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    auto c = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return need > back ? back : 0;
  }
  return 0;
}

// Reads until the shell has gone or a stop is asked; the terminal is
// non-blocking, so every wait is the poll below, which `wake` (an eventfd)
// ends when the reader is to stop.
void reader_loop(std::stop_token stop, std::unique_ptr<OutputStream> stream, UniqueFd fd,
                 std::shared_ptr<ShellProcess> process, int wake,
                 std::shared_ptr<std::atomic<bool>> done) {
  OutputStream& output = *stream;
  Utf8Stream decoder;
  char buf[8192];
  while (!stop.stop_requested()) {
    // The page is behind: the shell's output waits in the terminal, and the
    // shell with it.
    (void)output.wait_for_room();
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      pollfd p[2] = {{fd.get(), POLLIN, 0}, {wake, POLLIN, 0}};
      ::poll(p, 2, -1);
      continue;
    }
    // EIO is how a pseudo terminal reports that the shell has gone: the normal end.
    if (n < 0 && errno != EIO)
      console::plain(console::Stream::Err, "Error reading from shell: " + os_error(errno));
    if (n <= 0) break;
    std::string text = decoder.feed(std::string_view(buf, static_cast<std::size_t>(n)));
    if (!text.empty()) output.send_text(text);
  }
  if (std::string rest = decoder.feed({}); !rest.empty()) {
    output.send_text(rest);  // a character the shell never finished
  }
  process->reap();
  done->store(true);
}

}  // namespace

std::string Utf8Stream::feed(std::string_view bytes) {
  std::string data = carry_;
  data.append(bytes);
  carry_.clear();
  std::size_t tail = bytes.empty() ? 0 : incomplete_tail(data);
  carry_ = data.substr(data.size() - tail);
  data.resize(data.size() - tail);
  return utf8_lossy(data);
}

void ShellProcess::signal(int sig) {
  std::lock_guard lock(mutex_);
  if (reaped_) return;
  // The shell leads its process group; should it have left it, the shell alone.
  if (::kill(-pid_, sig) != 0) ::kill(pid_, sig);
}

void ShellProcess::hang_up() {
  signal(SIGHUP);
}

void ShellProcess::kill() {
  signal(SIGKILL);
}

void ShellProcess::reap() {
  // The flag is set while the shell is still unreaped (a zombie keeps its
  // id), so a signal can never reach another program.
  reaper_.reap_when_ended(pid_, [self = shared_from_this()] {
    std::lock_guard lock(self->mutex_);
    self->reaped_ = true;
    self->ended_.notify_all();
  });
}

bool ShellProcess::wait_ended(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  return ended_.wait_until(lock, deadline, [this] { return reaped_; });
}

void LocalShellManager::shut_down() {
  std::list<Ending> endings;
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, session] : sessions_) endings.push_back({std::move(session), take_reader(id)});
    sessions_.clear();
  }
  end_shells(std::move(endings));
}

void LocalShellManager::end_shells(std::list<Ending> endings) {
  // Nothing of the program waits on the shells any more.
  for (Ending& e : endings) {
    e.session->input->stop();  // joins the writer; its copy of the terminal closes
    if (e.session->output_gate) e.session->output_gate->cancel();
    for (Reader& reader : e.reader) {
      reader.thread.request_stop();
      const std::uint64_t one = 1;
      (void)!::write(reader.wake.get(), &one, sizeof one);
    }
    e.session->process->hang_up();
  }
  std::vector<std::shared_ptr<ShellProcess>> ending;
  for (Ending& e : endings) {
    for (Reader& reader : e.reader) {
      assert(reader.thread.get_id() != std::this_thread::get_id());
      reader.thread.join();
    }
    {
      std::lock_guard lock(e.session->master_mutex);
      e.session->master.reset();  // the last copy: the system hangs the terminal up
    }
    ending.push_back(e.session->process);
  }
  const auto grace = std::chrono::steady_clock::now() + kHangUpGrace;
  for (const auto& process : ending) {
    if (!process->wait_ended(grace)) process->kill();
  }
  const auto limit = std::chrono::steady_clock::now() + kKillLimit;
  for (const auto& process : ending) (void)process->wait_ended(limit);
}

std::list<LocalShellManager::Reader> LocalShellManager::take_reader(const std::string& session_id) {
  std::list<Reader> taken;
  for (auto it = readers_.begin(); it != readers_.end(); ++it) {
    if (it->session_id == session_id) {
      taken.splice(taken.end(), readers_, it);
      break;
    }
  }
  return taken;
}

std::list<LocalShellManager::Reader> LocalShellManager::take_finished_readers() {
  std::list<Reader> finished;
  for (auto it = readers_.begin(); it != readers_.end();) {
    auto next = std::next(it);
    if (it->done->load()) finished.splice(finished.end(), readers_, it);
    it = next;
  }
  return finished;
}

LocalShellSession::~LocalShellSession() {
  if (input) input->stop();
  if (output_gate) output_gate->cancel();
  if (process) process->hang_up();
}

Result<std::string> LocalShellManager::start(const App& app) {
  std::string session_id = new_id();
  UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  if (!master || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) {
    return fail(AppError::text("Failed to open PTY: " + os_error(errno)));
  }
  char slave_name[128];
  if (::ptsname_r(master.get(), slave_name, sizeof slave_name) != 0) {
    return fail(AppError::text("Failed to open PTY: " + os_error(errno)));
  }
  winsize size{};
  size.ws_row = 30;
  size.ws_col = 120;
  if (::ioctl(master.get(), TIOCSWINSZ, &size) != 0) {
    return fail(AppError::text("Failed to open PTY: " + os_error(errno)));
  }
  UniqueFd reader(::fcntl(master.get(), F_DUPFD_CLOEXEC, 0));
  if (!reader) return fail(AppError::text("Failed to get reader: " + os_error(errno)));
  UniqueFd reader_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!reader_wake) return fail(AppError::text("Failed to get reader: " + os_error(errno)));
  // The session stops the input's writer on every way out from here.
  auto session = std::make_shared<LocalShellSession>();
  auto input = ShellInput::start(master.get());
  if (!input) return fail(std::move(input).error());
  session->input = std::move(*input);

  std::string shell = user_shell();
  auto home_path = home_dir();
  std::error_code ec;
  SpawnSpec request;
  request.argv = {shell.substr(shell.rfind('/') + 1)};
  request.program = shell;
  request.terminal = slave_name;
  request.cwd =
      home_path && std::filesystem::is_directory(*home_path, ec) ? home_path->string() : "/";
  request.env.emplace();
  for (char** e = environ; *e; ++e) {
    if (std::string_view(*e).rfind("TERM=", 0) != 0) request.env->emplace_back(*e);
  }
  request.env->emplace_back("TERM=xterm-256color");
  auto spawned = spawn_process(request);
  if (!spawned)
    return fail(AppError::text("Failed to spawn shell: " + spawned.error().to_string()));
  pid_t pid = *spawned;

  session->master = std::move(master);
  session->process = std::make_shared<ShellProcess>(pid, app.reaper());
  auto output = std::make_unique<OutputStream>(app.events(), kLocalShellOutput.name(session_id));
  session->output_gate = output->gate();
  std::list<Reader> finished;  // joined once the lock is released
  {
    std::lock_guard lock(mutex_);
    finished = take_finished_readers();
    Reader& started = readers_.emplace_back();
    started.session_id = session_id;
    started.wake = std::move(reader_wake);
    started.done = std::make_shared<std::atomic<bool>>(false);
    started.thread = std::jthread(reader_loop, std::move(output), std::move(reader),
                                  session->process, started.wake.get(), started.done);
    sessions_[session_id] = std::move(session);
  }
  return session_id;
}

std::shared_ptr<LocalShellSession> LocalShellManager::find(const std::string& session_id) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(session_id);
  return it == sessions_.end() ? nullptr : it->second;
}

Result<void> LocalShellManager::input(const std::string& session_id, const std::string& data) {
  auto session = find(session_id);
  if (!session) return fail(AppError::text("Session not found"));
  return session->input->write(data);
}

Result<void> LocalShellManager::resize(const std::string& session_id, std::uint16_t cols,
                                       std::uint16_t rows) {
  auto session = find(session_id);
  if (!session) return fail(AppError::text("Session not found"));
  winsize size{};
  size.ws_row = rows;
  size.ws_col = cols;
  std::lock_guard lock(session->master_mutex);
  if (!session->master) return fail(AppError::text("Session not found"));  // stopped meanwhile
  if (::ioctl(session->master.get(), TIOCSWINSZ, &size) != 0) {
    return fail(AppError::text("Failed to resize PTY: " + os_error(errno)));
  }
  return {};
}

void LocalShellManager::stop(const std::string& session_id) {
  std::list<Ending> ending;
  {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(session_id);
    if (it == sessions_.end()) return;
    ending.push_back({std::move(it->second), take_reader(session_id)});
    sessions_.erase(it);
  }
  end_shells(std::move(ending));
}

}  // namespace orvane::local_shell
