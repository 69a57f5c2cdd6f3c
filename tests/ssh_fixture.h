// A real OpenSSH server on 127.0.0.1, started once per test process: host
// key, a test user with a password and authorised keys (ed25519 and RSA in
// OpenSSH, PEM and PKCS#8 form), SFTP and TCP forwarding on. The same keys
// and user serve ProFTPD's SFTP module, a server users meet that offers no
// shell and announces its RSA signature types only after the key exchange.
#pragma once

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/fs_util.h"
#include "ssh_wire/ssh_connection.h"

namespace orvane::test {

class SshServer {
 public:
  static constexpr const char* kUser = "orvanetest";
  static constexpr const char* kPassword = "Orvane-test-1";

  static SshServer& shared() {
    static SshServer server("internal-sftp");
    return server;
  }
  // The same server with another SFTP subsystem program (none when empty);
  // one server for each.
  static SshServer& with_sftp(const std::string& program) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<SshServer>> servers;
    std::lock_guard lock(mutex);
    auto& server = servers[program];
    if (!server) server.reset(new SshServer(program));
    return *server;
  }
  // A server that runs every command through `program` (ForceCommand; the
  // command asked for is in SSH_ORIGINAL_COMMAND); one server for each.
  static SshServer& forcing(const std::string& program) {
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<SshServer>> servers;
    std::lock_guard lock(mutex);
    auto& server = servers[program];
    if (!server) server.reset(new SshServer("internal-sftp", program));
    return *server;
  }

  // The shared server's setup, with SFTP served by `sftp`, under more lines
  // of sshd_config put before it: the first of each keyword wins, so a
  // keyword they name overrides the setup's (no Match blocks). One server
  // for each pair.
  static SshServer& configured(const std::string& lines,
                               const std::string& sftp = "internal-sftp") {
    static std::mutex mutex;
    static std::map<std::pair<std::string, std::string>, std::unique_ptr<SshServer>> servers;
    std::lock_guard lock(mutex);
    auto& server = servers[{lines, sftp}];
    if (!server) server.reset(new SshServer(Daemon::OpenSsh, sftp, "", lines));
    return *server;
  }

  // The shared server's setup allowing `sessions` session channels a
  // connection and logging each channel opening it is asked for.
  static SshServer& allowing(unsigned sessions) {
    return configured("MaxSessions " + std::to_string(sessions) + "\nLogLevel DEBUG1\n");
  }

  // ProFTPD with mod_sftp: SFTP only, pty and shell requests refused.
  static SshServer& proftpd() {
    static SshServer server(Daemon::ProFtpd, "");
    return server;
  }

  // OpenSSH serving SFTP alone, as hardened servers are set up.
  static SshServer& sftp_only() {
    static SshServer server(Daemon::OpenSshSftpOnly, "internal-sftp");
    return server;
  }

  int port() const { return port_; }
  const std::filesystem::path& dir() const { return dir_; }
  std::string key(const std::string& name) const { return *read_file(dir_ / name); }
  std::string host_public_key() const { return *read_file(dir_ / "host_ed25519.pub"); }
  // How many lines of the server's log (OpenSSH's, at the level its
  // configuration sets; ProFTPD's SFTP log) hold `text`.
  int log_lines_with(const std::string& text) const {
    std::ifstream log(dir_ / (proftpd_ ? "sftp.log" : "sshd.log"));
    int n = 0;
    for (std::string line; std::getline(log, line);) n += line.find(text) != std::string::npos;
    return n;
  }
  // The session channels a server set up by `allowing` was asked for, and
  // those it refused.
  int sessions_asked() const { return log_lines_with("server_input_channel_open: ctype session"); }
  int sessions_refused() const {
    return log_lines_with("server_input_channel_open: failure session");
  }

  // An authenticated, started connection as the test user, whose waits on
  // the peer last `timeout`.
  std::shared_ptr<ssh_wire::Connection> connect(
      const std::filesystem::path& known_hosts,
      std::chrono::seconds timeout = ssh_wire::ConnectOptions{}.timeout) const {
    ssh_wire::ConnectOptions options;
    options.host = "127.0.0.1";
    options.port = static_cast<std::uint16_t>(port_);
    options.user = kUser;
    options.app_known_hosts = known_hosts;
    options.timeout = timeout;
    auto c = ssh_wire::Connection::open(options);
    if (!c || !(*c)->authenticate_password(kPassword)) std::abort();
    (*c)->start();
    return *c;
  }

  // Kills the processes serving the open connections, as a crash or a lost
  // network would end them; the server itself keeps listening. How many.
  int drop_connections() const {
    std::map<pid_t, std::vector<pid_t>> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      pid_t pid = std::atoi(entry.path().filename().c_str());
      if (pid <= 0) continue;
      std::string stat;
      std::getline(std::ifstream(entry.path() / "stat"), stat);
      auto after_name = stat.rfind(')');
      if (after_name == std::string::npos) continue;
      int ppid = 0;
      if (std::sscanf(stat.c_str() + after_name + 1, " %*c %d", &ppid) == 1)
        children[ppid].push_back(pid);
    }
    // Below the watchdog is the server; below the server, its connections.
    std::vector<pid_t> serving, todo;
    for (pid_t server : children[pid_]) {
      todo.insert(todo.end(), children[server].begin(), children[server].end());
    }
    while (!todo.empty()) {
      pid_t pid = todo.back();
      todo.pop_back();
      serving.push_back(pid);
      for (pid_t child : children[pid]) todo.push_back(child);
    }
    for (pid_t pid : serving) ::kill(pid, SIGKILL);
    return static_cast<int>(serving.size());
  }

  // The processes running the program `name` copied beside the keys (an
  // SFTP subsystem's, a forced command's) for the server's connections,
  // each sent `signal` when given. How many.
  int programs_running(const std::string& name, int signal = 0) const {
    const std::string program = (dir_ / name).string();
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      pid_t pid = std::atoi(entry.path().filename().c_str());
      if (pid <= 0) continue;
      std::string argv0;
      std::getline(std::ifstream(entry.path() / "cmdline"), argv0, '\0');
      if (argv0 != program) continue;
      ++n;
      if (signal) ::kill(pid, signal);
    }
    return n;
  }

  ~SshServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

 private:
  enum class Daemon { OpenSsh, OpenSshSftpOnly, ProFtpd };

  explicit SshServer(const std::string& sftp_subsystem, const std::string& force_command = "")
      : SshServer(Daemon::OpenSsh, sftp_subsystem, force_command) {}

  SshServer(Daemon daemon, const std::string& sftp_subsystem, const std::string& force_command = "",
            const std::string& extra_lines = "") {
    // Test processes run in parallel: one at a time touches the user database.
    run("flock /tmp/orvane-test-user.lock sh -c \"id -u " + std::string(kUser) +
        " >/dev/null 2>&1 || useradd -m -s /bin/sh " + kUser + "; echo '" + kUser + ":" +
        kPassword + "' | chpasswd\"");
    run("mkdir -p /run/sshd");
    std::string tmpl = (std::filesystem::temp_directory_path() / "orvane-sshd-XXXXXX").string();
    dir_ = ::mkdtemp(tmpl.data());
    std::filesystem::permissions(dir_, std::filesystem::perms(0755));
    const std::string d = dir_.string();
    run("ssh-keygen -q -t ed25519 -N '' -f " + d + "/host_ed25519");
    run("ssh-keygen -q -t ed25519 -N '' -C ed -f " + d + "/id_ed25519");
    run("ssh-keygen -q -t rsa -b 2048 -m PEM -N '' -C pem -f " + d + "/id_rsa_pem");
    run("ssh-keygen -q -t rsa -b 2048 -m PKCS8 -N '' -C pkcs8 -f " + d + "/id_rsa_pkcs8");
    run("ssh-keygen -q -t rsa -b 3072 -N '' -C rsa -f " + d + "/id_rsa");
    run("ssh-keygen -q -t ed25519 -N 'a passphrase' -C locked -f " + d + "/id_locked");
    const std::string keys[] = {"id_ed25519", "id_rsa_pem", "id_rsa_pkcs8", "id_rsa", "id_locked"};
    for (const auto& key : keys) {
      // ProFTPD reads its authorised keys in RFC 4716 form only.
      run((daemon == Daemon::ProFtpd ? "ssh-keygen -e -f " : "cat ") + d + "/" + key + ".pub >> " +
          d + "/authorized_keys");
    }
    run("chmod 644 " + d + "/authorized_keys");
    port_ = free_port();
    if (daemon == Daemon::ProFtpd) {
      proftpd_ = true;
      start_proftpd();
      return;
    }

    // A program of ours is copied beside the keys, where the test user can run it.
    auto beside_keys = [&](std::string program) {
      if (!program.starts_with("/")) return program;
      auto copy = dir_ / std::filesystem::path(program).filename();
      std::filesystem::copy_file(program, copy);
      std::filesystem::permissions(copy, std::filesystem::perms(0755));
      return copy.string();
    };
    std::string subsystem = beside_keys(sftp_subsystem);
    std::string program_lines = subsystem.empty() ? "" : "Subsystem sftp " + subsystem + "\n";
    if (!force_command.empty())
      program_lines += "ForceCommand " + beside_keys(force_command) + "\n";
    std::ofstream(dir_ / "sshd_config")
        << extra_lines << "Port " << port_ << "\n"
        << "ListenAddress 127.0.0.1\n"
        << "HostKey " << d << "/host_ed25519\n"
        << "PidFile none\n"
        << "StrictModes no\n"
        << "UsePAM no\n"
        << "PasswordAuthentication yes\n"
        << "KbdInteractiveAuthentication no\n"
        << "PubkeyAuthentication yes\n"
        << "AuthorizedKeysFile " << d << "/authorized_keys\n"
        << program_lines << "AllowTcpForwarding yes\n"
        << "MaxSessions 64\n"
        << "MaxStartups 64\n"
        << "LogLevel ERROR\n"
        << (daemon == Daemon::OpenSshSftpOnly ? "ForceCommand internal-sftp\nPermitTTY no\n" : "");
    std::string config = d + "/sshd_config";
    launch({"/usr/sbin/sshd", "-D", "-e", "-f", config}, d + "/sshd.log");
  }

  void start_proftpd() {
    const std::string d = dir_.string();
    std::ofstream(dir_ / "proftpd.conf")
        << "ServerType standalone\n"
        << "ServerName \"orvane test\"\n"
        << "Port " << port_ << "\n"
        << "DefaultAddress 127.0.0.1\n"
        << "SocketBindTight on\n"
        << "UseIPv6 off\n"
        << "UseReverseDNS off\n"
        << "User nobody\n"
        << "Group nogroup\n"
        << "PidFile " << d << "/proftpd.pid\n"
        << "ScoreboardFile " << d << "/proftpd.scoreboard\n"
        << "DelayEngine off\n"
        << "WtmpLog off\n"
        << "TransferLog none\n"
        << "SystemLog " << d << "/proftpd.log\n"
        << "RequireValidShell off\n"
        << "AuthPAM off\n"
        << "AuthOrder mod_auth_unix.c\n"
        << "ModulePath /usr/lib/proftpd\n"
        << "LoadModule mod_sftp.c\n"
        << "SFTPEngine on\n"
        << "SFTPHostKey " << d << "/host_ed25519\n"
        << "SFTPAuthMethods publickey password\n"
        << "SFTPAuthorizedUserKeys file:" << d << "/authorized_keys\n"
        << "SFTPLog " << d << "/sftp.log\n";
    launch({"/usr/sbin/proftpd", "-n", "-q", "-c", d + "/proftpd.conf"}, d + "/proftpd.out");
  }

  // The server runs in a session of its own under a small shell that stays
  // root: when the test process ends, however it ends, the kernel signals
  // the shell, which ends the server's whole process group. The server
  // itself cannot be told directly: ProFTPD switches to its own user, and
  // the kernel then forgets the signal it was to get at its parent's death.
  // Each group is recorded where the suite's last test checks that none is left.
  static constexpr const char* kWatchdog = R"(records=$1; shift
trap '[ -n "$server" ] && kill -TERM "-$server" 2>/dev/null; sleep 1
      [ -n "$server" ] && kill -KILL "-$server" 2>/dev/null; exit 0' TERM
setsid "$@" & server=$!
[ -n "$records" ] && : > "$records/$server"
wait "$server")";

  void launch(const std::vector<std::string>& argv, const std::string& log) {
    const char* records = std::getenv("ORVANE_TEST_SERVER_RECORDS");
    std::vector<std::string> words = {"/bin/sh", "-c", kWatchdog, "watchdog",
                                      records ? records : ""};
    words.insert(words.end(), argv.begin(), argv.end());
    std::vector<char*> args;
    for (const auto& a : words) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(0);  // the test process is already gone
      // The server never holds the test's output open.
      int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    if (pid_ < 0) std::abort();
    for (int i = 0; i < 200 && !accepting(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    if (!accepting()) std::abort();
  }

  static void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) std::abort();
  }

  static int free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
  }

  bool accepting() const {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
  }

  std::filesystem::path dir_;
  int port_ = 0;
  pid_t pid_ = -1;
  bool proftpd_ = false;
};

}  // namespace orvane::test
