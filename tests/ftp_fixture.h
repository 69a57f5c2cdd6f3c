// A real FTP server (pyftpdlib) on 127.0.0.1 with a free port, a temporary
// root folder and one user with a password, started once per test process
// and stopped with it.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace orvane::test {

class FtpServer {
 public:
  static constexpr const char* kUser = "ftpuser";
  static constexpr const char* kPassword = "Ftp-secret-1";

  static FtpServer& shared() {
    static FtpServer server;
    return server;
  }

  int port() const { return port_; }
  // The folder the user sees as "/".
  const std::filesystem::path& root() const { return root_; }

  FtpServer(const FtpServer&) = delete;
  FtpServer& operator=(const FtpServer&) = delete;
  ~FtpServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

 private:
  FtpServer() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orvane-ftpd-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    dir_ = tmpl;
    root_ = dir_ / "root";
    std::filesystem::create_directory(root_);
    int out[2];
    if (::pipe(out) != 0) std::abort();
    const std::string script = std::string(ORVANE_TEST_FIXTURES) + "/ftp_server.py";
    const std::string log = (dir_ / "ftpd.log").string();
    pid_ = ::fork();
    if (pid_ == 0) {
      // The server dies with the test process.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::dup2(out[1], 1);
      std::FILE* err = std::fopen(log.c_str(), "w");
      if (err) ::dup2(::fileno(err), 2);
      ::close(out[0]);
      ::close(out[1]);
      // Debian's interpreter, where python3-pyftpdlib is installed.
      ::execl("/usr/bin/python3", "/usr/bin/python3", script.c_str(), root_.c_str(), kUser,
              kPassword, nullptr);
      ::_exit(127);
    }
    if (pid_ < 0) std::abort();
    ::close(out[1]);
    // The server prints its port once it listens.
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    port_ = std::atoi(line.c_str());
    if (port_ <= 0) std::abort();
  }

  std::filesystem::path dir_;
  std::filesystem::path root_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace orvane::test
