// SSH sessions against a real sshd on 127.0.0.1: logins, host keys, the
// terminal stream, and the connection's other channels.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <future>
#include <regex>

#include "console_recorder.h"
#include "core/new_id.h"
#include "ssh_app.h"
#include "ssh_wire/ssh_connection.h"
#include "support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::call;
using test::err;
using test::ok;
using test::SshApp;
using test::SshServer;
using namespace std::chrono_literals;

TEST(SshConnect, PasswordAndKeyLoginsOpenAShell) {
  SshApp s;
  const std::pair<const char*, Json> logins[] = {
      {"password", {{"password", SshServer::kPassword}}},
      {"ed25519 OpenSSH", {{"authType", "privateKey"}, {"privateKey", s.sshd.key("id_ed25519")}}},
      {"RSA PEM", {{"authType", "privateKey"}, {"privateKey", s.sshd.key("id_rsa_pem")}}},
      {"RSA PKCS#8", {{"authType", "privateKey"}, {"privateKey", s.sshd.key("id_rsa_pkcs8")}}},
      {"RSA OpenSSH", {{"authType", "privateKey"}, {"privateKey", s.sshd.key("id_rsa")}}},
  };
  for (const auto& [label, auth] : logins) {
    test::ConsoleRecorder console;
    std::string id = s.connect(s.add_server(auth));
    ASSERT_FALSE(id.empty()) << label;
    ASSERT_EQ(s.send(id, "echo logged-in-as-$(whoami)\n"), ok("null")) << label;
    EXPECT_TRUE(s.wait_output(id, std::string("logged-in-as-") + SshServer::kUser)) << label;
    EXPECT_EQ(call(s.app, "ssh_disconnect", {{"sessionId", id}}), ok("null"));

    // The lines say which secret is present, never what it is.
    bool by_key = auth.contains("privateKey");
    std::string secret = SshServer::kPassword;
    if (by_key) {  // a line of the key's body
      std::string key = auth["privateKey"];
      std::size_t from = key.find('\n') + 1;
      secret = key.substr(from, key.find('\n', from) - from);
    }
    ASSERT_GE(secret.size(), 13u) << label;
    std::string printed = console.out();
    EXPECT_EQ(printed.find(secret), std::string::npos) << label;
    EXPECT_NE(printed.find(std::string("\xE2\x9C\x85 [SSHManager::connect] Credentials fetched - "
                                       "has_password: ") +
                           (by_key ? "false, has_key: true\n" : "true, has_key: false\n")),
              std::string::npos)
        << label << printed;
    EXPECT_NE(printed.find("\xF0\x9F\x8E\x89 [SSHManager::connect] Connection complete!\n"),
              std::string::npos)
        << label;
  }
}

TEST(SshConnect, RefusedLoginsFailWithTheirTextsAndStoreNothing) {
  SshApp s;
  struct Case {
    const char* label;
    Json auth;
    std::string error;
  };
  const Case cases[] = {
      {"wrong password",
       {{"password", "nope"}},
       "SSH error: Authentication failed: the server refused the password"},
      {"no password", Json::object(), "SSH error: Password not found"},
      {"key with a passphrase",
       {{"authType", "privateKey"}, {"privateKey", s.sshd.key("id_locked")}, {"password", "x"}},
       "SSH error: Failed to decode private key: the key is not a readable private key, or it "
       "needs a passphrase"},
      {"no key",
       {{"authType", "privateKey"}, {"password", SshServer::kPassword}},
       "SSH error: Private key not found"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(s.app, "ssh_connect", {{"serverId", s.add_server(c.auth)}}), err(c.error))
        << c.label;
  }
  EXPECT_EQ(call(s.app, "ssh_connect", {{"serverId", "nope"}}),
            err("Not found: Server not found: nope"));
  EXPECT_EQ(call(s.app, "ssh_send_input", {{"sessionId", "nope"}, {"data", Json::array()}}),
            err("Not found: Session not found: nope"));
}

// ProFTPD's SFTP module announces the RSA signature types it takes only
// after the key exchange: a client that picks one before reading it falls
// back to SHA-1 and refuses its own key (most tries, not all, so several).
TEST(SshConnect, RsaKeysLogInToAServerThatAnnouncesItsSignatureTypesLate) {
  SshApp s(SshServer::proftpd());
  for (const char* key : {"id_rsa", "id_rsa_pem", "id_rsa_pkcs8", "id_ed25519"}) {
    std::string server =
        s.add_server({{"authType", "privateKey"}, {"privateKey", s.sshd.key(key)}});
    for (int attempt = 0; attempt < 5; ++attempt) {
      auto a = call(s.app, "ssh_connect", {{"serverId", server}});
      ASSERT_TRUE(a.ok) << key << ", attempt " << attempt << ": " << a.json;
      EXPECT_EQ(call(s.app, "ssh_disconnect", {{"sessionId", Json::parse(a.json)}}), ok("null"));
    }
  }

  // A key the server does not know: the refusal carries the client's reason.
  test::TempDir keys;
  ASSERT_EQ(std::system(
                ("ssh-keygen -q -t rsa -b 2048 -N '' -f " + (keys.path() / "k").string()).c_str()),
            0);
  auto refused =
      call(s.app, "ssh_connect",
           {{"serverId", s.add_server({{"authType", "privateKey"},
                                       {"privateKey", *read_file(keys.path() / "k")}})}});
  ASSERT_FALSE(refused.ok);
  EXPECT_NE(
      refused.json.find("SSH error: Authentication failed: the key was refused: Access denied for "
                        "'publickey'"),
      std::string::npos)
      << refused.json;
}

TEST(SshConnect, HostKeysAreTrustedOnFirstUseAndAChangeIsRefused) {
  SshApp s;
  std::string server = s.password_server();
  fs::path known = s.dir.path() / "known_hosts";
  EXPECT_FALSE(fs::exists(known));
  test::Umask umask(022);
  test::ConsoleRecorder console;
  std::string first = s.connect(server);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(test::mode_of(known), 0600u) << "host keys are for the owner alone";
  std::string recorded = *read_file(known);
  EXPECT_NE(recorded.find("[127.0.0.1]:" + std::to_string(s.sshd.port())), std::string::npos);
  EXPECT_FALSE(s.connect(server).empty()) << "a known host is accepted on return";
  const std::string new_host =
      "\xF0\x9F\x94\x91 [ssh_connect] Recorded the host key of a new host: 127.0.0.1:" +
      std::to_string(s.sshd.port());
  auto lines = console.lines(console::Stream::Out);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), new_host), 1);

  // Another key recorded for the same host: the connection is refused.
  test::TempDir keys;
  ASSERT_EQ(
      std::system(("ssh-keygen -q -t ed25519 -N '' -f " + (keys.path() / "k").string()).c_str()),
      0);
  std::string other = *read_file(keys.path() / "k.pub");
  std::istringstream fields(recorded);
  std::string host;
  fields >> host;
  std::ofstream(known) << host << " " << other.substr(0, other.rfind(' ')) << "\n";
  auto refused = call(s.app, "ssh_connect", {{"serverId", server}});
  ASSERT_FALSE(refused.ok);
  EXPECT_NE(refused.json.find("SSH error: Failed to connect: the host key of 127.0.0.1:"),
            std::string::npos)
      << refused.json;
}

// The known_hosts files of an SshApp, and the host's name in them.
struct KnownHosts {
  SshApp& s;
  fs::path app_file = s.dir.path() / "known_hosts";
  fs::path user_file = s.home.path() / ".ssh" / "known_hosts";
  std::string name = "[127.0.0.1]:" + std::to_string(s.sshd.port());
  std::string key = [this] {  // the server's key as "type base64"
    std::string pub = s.sshd.host_public_key();
    return pub.substr(0, pub.rfind(' '));
  }();

  void write(bool in_user_file, const std::string& lines) {
    fs::remove(app_file);
    fs::remove(user_file);
    fs::create_directories(user_file.parent_path());
    std::ofstream(in_user_file ? user_file : app_file) << lines;
  }
  // The host's name hashed the way OpenSSH writes it (|1|salt|hash).
  std::string hashed_name() {
    test::TempDir tmp;
    fs::path file = tmp.path() / "hosts";
    std::ofstream(file) << name << " " << key << "\n";
    std::string command = "ssh-keygen -q -H -f " + file.string() + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::string text = *read_file(file);
    return text.substr(0, text.find(' '));
  }
};

TEST(SshConnect, AnUnreadableEntryForTheHostRefusesTheConnectionAndRecordsNothing) {
  SshApp s;
  KnownHosts k{s};
  std::string server = s.password_server();
  std::string base64 = k.key.substr(k.key.find(' ') + 1);
  struct Case {
    const char* label;
    bool in_user_file;
    std::string lines;
    int line;
  };
  const Case cases[] = {
      {"host alone", false, k.name + "\n", 1},
      {"no key", false, k.name + " ssh-ed25519\n", 1},
      {"bad Base64", false, k.name + " ssh-ed25519 !!not-base64!!\n", 1},
      {"cut-off key", false, k.name + " ssh-ed25519 " + base64.substr(0, 20) + "\n", 1},
      {"no key type", false, k.name + " " + base64 + "\n", 1},
      {"in a comma list after other hosts' lines", false,
       "# hosts\n\nother.example " + k.key + "\nother.example," + k.name + " ssh-ed25519 x\n", 4},
      {"in a list with an exclusion the client does not honour", false,
       "*,!" + k.name + " ssh-ed25519\n", 1},
      {"by a pattern", false, "[127.0.0.?]:" + std::to_string(s.sshd.port()) + " ssh-ed25519\n", 1},
      {"hashed", false, k.hashed_name() + " ssh-ed25519 !!\n", 1},
      {"in the user's file", true, "  " + k.name + " ssh-ed25519 AAAA\r\n", 1},
  };
  for (const auto& c : cases) {
    k.write(c.in_user_file, c.lines);
    const fs::path& file = c.in_user_file ? k.user_file : k.app_file;
    EXPECT_EQ(call(s.app, "ssh_connect", {{"serverId", server}}),
              err("SSH error: Failed to connect: the entry for " + k.name + " in " + file.string() +
                  " (line " + std::to_string(c.line) +
                  ") cannot be read, so its key cannot be checked; correct or remove that line"))
        << c.label;
    EXPECT_EQ(*read_file(file), c.lines) << c.label << ": nothing appended";
    EXPECT_EQ(fs::exists(k.app_file), !c.in_user_file) << c.label;
  }
}

TEST(SshConnect, AHostNoLineNamesIsRecordedOnFirstUse) {
  SshApp s;
  KnownHosts k{s};
  std::string server = s.password_server();
  const std::string port = std::to_string(s.sshd.port());
  // Lines about other hosts, damaged or not, and lines that are no host entry.
  const std::string others = "# " + k.name + "\n" + "@cert-authority " + k.name + " " + k.key +
                             "\n" + "other.example ssh-ed25519 !!\n" + "!" + k.name +
                             " ssh-ed25519\n" + "[127.0.0.1]:1 ssh-ed25519\n" +
                             "127.0.0.1 ssh-ed25519\n" + "[127.0.0.1]:" + port + "0 " + k.key +
                             "\n";
  k.write(false, others);
  std::ofstream(k.user_file) << "[127.0.0.10]:" << port << " ssh-ed25519\n";
  test::Umask umask(022);
  fs::permissions(k.app_file, fs::perms(0644));

  ASSERT_FALSE(s.connect(server).empty());
  std::string recorded = *read_file(k.app_file);
  ASSERT_TRUE(recorded.starts_with(others));
  EXPECT_TRUE(recorded.substr(others.size()).starts_with(k.name + " ssh-ed25519 "))
      << recorded.substr(others.size());
  EXPECT_EQ(test::mode_of(k.app_file), 0600u);
  EXPECT_FALSE(s.connect(server).empty()) << "and is trusted on return";
  EXPECT_EQ(*read_file(k.app_file), recorded);
}

// The page may listen late, and holds early output for its first listener;
// the back end holds nothing back for a call that may never come.
TEST(SshTerminal, OutputGoesAtOnceAndAResizeReachesTheShell) {
  SshApp s;
  std::string id = s.connect(s.password_server());
  EXPECT_TRUE(s.wait_for([&] { return !s.output(id).empty(); })) << "the login's output, unasked";
  // A resize answered before the next input reaches the shell before it, each time.
  for (int i = 0; i < 20; ++i) {
    const int cols = 100 + i, rows = 40 + i;
    const std::string mark = "size-" + std::to_string(i) + ": ";
    EXPECT_EQ(
        call(s.app, "ssh_resize_terminal", {{"sessionId", id}, {"cols", cols}, {"rows", rows}}),
        ok("null"));
    ASSERT_EQ(s.send(id, "echo " + mark + "$(stty size)\n"), ok("null"));
    const std::regex shown(mark + "([0-9]+ [0-9]+)");
    std::smatch m;
    std::string out;
    ASSERT_TRUE(s.wait_for([&] { return std::regex_search(out = s.output(id), m, shown); })) << out;
    EXPECT_EQ(m[1].str(), std::to_string(rows) + " " + std::to_string(cols))
        << "after resize " << i;
  }
}

TEST(SshTerminal, BytesRoundTripExactlyAndExitEndsTheStreamOnce) {
  SshApp s;
  std::string id = s.connect(s.password_server());
  ASSERT_EQ(s.send(id, "printf 'x\\377\\376y\\n'; echo oops >&2\n"), ok("null"));
  EXPECT_TRUE(s.wait_output(id, "x\xFF\xFEy"));
  EXPECT_TRUE(s.wait_output(id, "oops"));
  ASSERT_EQ(s.send(id, "echo last-words; exit\n"), ok("null"));
  EXPECT_TRUE(s.wait_for([&] { return s.statuses(id) > 0; }));
  EXPECT_NE(s.output(id).find("last-words"), std::string::npos);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(s.statuses(id), 1);
  // The session stays in the map until it is disconnected.
  auto late = s.send(id, "echo\n");
  EXPECT_FALSE(late.ok);
  EXPECT_NE(late.json.find("SSH error: Failed to send data: "), std::string::npos) << late.json;
  EXPECT_NE(call(s.app, "ssh_resize_terminal", {{"sessionId", id}, {"cols", 1}, {"rows", 1}})
                .json.find("SSH error: Failed to send resize request: "),
            std::string::npos);
  EXPECT_EQ(call(s.app, "ssh_disconnect", {{"sessionId", id}}), ok("null"));
  EXPECT_EQ(call(s.app, "ssh_disconnect", {{"sessionId", id}}),
            err("Not found: Session not found: " + id));
}

// ProFTPD's SFTP module refuses both the pty and the shell. The session
// stays for the file manager; the console and the terminal say there is no
// shell, and a key typed into the terminal (on which ProFTPD drops the
// connection) is refused here.
TEST(SshTerminal, AServerWithoutAShellSaysSoAndItsFilesStillOpen) {
  SshApp s(SshServer::proftpd());
  test::ConsoleRecorder console;
  std::string id = s.connect(s.password_server());
  ASSERT_FALSE(id.empty());
  std::string printed = console.out();
  EXPECT_EQ(printed.find("PTY allocated"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("Shell started"), std::string::npos) << printed;
  EXPECT_NE(printed.find("[SSHManager::connect] The server refused the PTY: "), std::string::npos)
      << printed;
  EXPECT_NE(printed.find("[SSHManager::connect] The server refused the shell: "), std::string::npos)
      << printed;

  EXPECT_EQ(call(s.app, "ssh_resize_terminal", {{"sessionId", id}, {"cols", 100}, {"rows", 40}}),
            ok("null"));
  EXPECT_TRUE(s.wait_output(id, "The server offers no shell ("));
  EXPECT_EQ(s.send(id, "ls\n"), err("SSH error: Failed to send data: the server offers no shell"));
  auto listed = call(s.app, "sftp_list_directory",
                     {{"sessionId", id}, {"path", "/home/" + std::string(SshServer::kUser)}});
  EXPECT_TRUE(listed.ok) << listed.json;
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(s.statuses(id), 0) << "the channel and the connection are still there";
  EXPECT_EQ(call(s.app, "ssh_disconnect", {{"sessionId", id}}), ok("null"));
}

// OpenSSH serving SFTP alone grants the shell, with a pty or without, and
// ends it at once with its reason. The terminal shows those words and the
// end; the connection lives on for the file manager.
TEST(SshTerminal, AnSftpOnlyServerEndsTheShellButNotTheConnection) {
  const std::pair<const char*, SshServer*> servers[] = {
      {"pty allowed", &SshServer::configured("ForceCommand internal-sftp\n")},
      {"pty refused", &SshServer::sftp_only()},
  };
  for (const auto& [label, server] : servers) {
    SshApp s(*server);
    test::ConsoleRecorder console;
    std::string id = s.connect(s.password_server());
    ASSERT_FALSE(id.empty()) << label;
    EXPECT_NE(console.out().find("Shell started"), std::string::npos) << label << console.out();
    EXPECT_TRUE(s.wait_for([&] { return s.statuses(id) > 0; })) << label;
    EXPECT_NE(s.output(id).find("This service allows sftp connections only."), std::string::npos)
        << label << s.output(id);
    auto listed = call(s.app, "sftp_list_directory",
                       {{"sessionId", id}, {"path", "/home/" + std::string(SshServer::kUser)}});
    EXPECT_TRUE(listed.ok) << label << listed.json;
    EXPECT_EQ(s.statuses(id), 1) << label;
    EXPECT_EQ(call(s.app, "ssh_disconnect", {{"sessionId", id}}), ok("null")) << label;
  }
}

// A refused pty is not a refused shell: the shell is asked for at once, with
// nothing run before it (a forced command may leave a mark, or fail at the
// end of an input it never gets), and runs on plain pipes.
TEST(SshTerminal, AServerThatRefusesAPtyRunsItsShellOnceAndItAnswers) {
  struct Case {
    const char* label;
    const char*
        forced_end;  // how a forced command ends at the end of its input; none: a login shell
    const char* answer;
  };
  const Case cases[] = {
      {"the login shell", nullptr, "answer-42"},
      {"a forced loop", "exit 0", "got: echo answer-$((6*7))"},
      {"a forced menu that fails without input", "exit 1", "got: echo answer-$((6*7))"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    fs::path marker = fs::temp_directory_path() /
                      ("orvane-forced-" + std::to_string(::getpid()) + "-" + std::to_string(i));
    fs::remove(marker);
    std::string lines = "PermitTTY no\n";
    if (c.forced_end) {
      lines += "ForceCommand echo ran >> " + marker.string() +
               "; while read -r line; do echo \"got: $line\"; done; " + c.forced_end + "\n";
    }
    SshApp s(SshServer::configured(lines));
    test::ConsoleRecorder console;
    std::string id = s.connect(s.password_server());
    ASSERT_FALSE(id.empty()) << c.label;
    std::string printed = console.out();
    EXPECT_NE(printed.find("[SSHManager::connect] The server refused the PTY: "), std::string::npos)
        << c.label << printed;
    EXPECT_NE(printed.find("Shell started"), std::string::npos) << c.label << printed;

    EXPECT_EQ(call(s.app, "ssh_resize_terminal", {{"sessionId", id}, {"cols", 100}, {"rows", 40}}),
              ok("null"))
        << c.label;
    // Enter, as the terminal sends it: a carriage return, which the pty's
    // line discipline would have made a line feed.
    EXPECT_EQ(s.send(id, "echo answer-$((6*7))\r"), ok("null")) << c.label;
    EXPECT_TRUE(s.wait_output(id, c.answer)) << c.label << s.output(id);
    EXPECT_EQ(s.output(id).find("offers no shell"), std::string::npos) << c.label << s.output(id);
    EXPECT_EQ(s.statuses(id), 0) << c.label;
    if (c.forced_end) {
      auto ran = read_file(marker);
      EXPECT_EQ(ran ? *ran : "(none)", "ran\n") << c.label;
      fs::remove(marker);
    }
    EXPECT_EQ(call(s.app, "ssh_disconnect", {{"sessionId", id}}), ok("null")) << c.label;
  }
}

// A login whose shell ends at once ends before `ssh_connect` answers. Its
// output, then its end, reach the page, once, with no call from it.
TEST(SshTerminal, AShellThatEndsAtOnceSendsItsOutputThenItsEndUnasked) {
  SshApp s(SshServer::configured("ForceCommand /bin/echo bye\n"));
  std::string id = s.connect(s.password_server());
  ASSERT_FALSE(id.empty());
  EXPECT_TRUE(s.wait_for([&] { return s.statuses(id) > 0; }));
  std::this_thread::sleep_for(300ms);

  std::string heard, output;
  for (const auto& e : s.shell->events()) {
    if (e.name == "ssh-output-" + id) {
      heard += "output;";
      for (const auto& b : Json::parse(e.payload_json)) output += static_cast<char>(b.get<int>());
    } else if (e.name == "ssh-status-" + id) {
      heard += "status " + e.payload_json + ";";
    }
  }
  EXPECT_NE(output.find("bye"), std::string::npos) << output;
  EXPECT_TRUE(heard.starts_with("output;")) << heard;
  EXPECT_TRUE(heard.ends_with(";status \"disconnected\";")) << heard;
  EXPECT_EQ(s.statuses(id), 1);
  EXPECT_EQ(call(s.app, "ssh_disconnect", {{"sessionId", id}}), ok("null"));
}

TEST(SshTerminal, ArgumentsAreChecked) {
  SshApp s;
  EXPECT_EQ(call(s.app, "ssh_send_input", {{"sessionId", "x"}, {"data", "text"}}),
            err("invalid args `data` for command `ssh_send_input`: invalid type: string \"text\", "
                "expected a sequence"));
  EXPECT_EQ(call(s.app, "ssh_resize_terminal", {{"sessionId", "x"}, {"cols", -1}, {"rows", 1}}),
            err("invalid args `cols` for command `ssh_resize_terminal`: invalid value: integer "
                "`-1`, expected u32"));
}

// The connection's other channels, used directly.
struct Direct {
  SshServer& sshd;
  test::TempDir dir;
  std::shared_ptr<ssh_wire::Connection> conn;

  explicit Direct(SshServer& server = SshServer::shared())
      : sshd(server), conn(sshd.connect(dir.path() / "known_hosts")) {}

  // Everything a channel receives until it ends, and its exit status.
  static std::pair<std::string, int> drain(ssh_wire::Channel& ch) {
    std::string out;
    int status = -1;
    for (;;) {
      auto m = ch.inbox().next_for(20s);
      if (!m) break;
      if (auto* d = std::get_if<ssh_wire::ChannelData>(&*m)) out += d->bytes;
      if (auto* e = std::get_if<ssh_wire::ChannelExitStatus>(&*m)) status = e->status;
      if (std::holds_alternative<ssh_wire::ChannelClose>(*m) ||
          std::holds_alternative<ssh_wire::ChannelEnded>(*m))
        break;
    }
    return {out, status};
  }
};

// A child the program starts (a new web process, above all) must not
// inherit the connection: the server would keep it, and its shell, for as
// long as the child lives.
TEST(SshConnect, TheConnectionsSocketIsClosedOnExec) {
  Direct d;
  int found = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
        peer.sin_family != AF_INET || ntohs(peer.sin_port) != d.sshd.port()) {
      continue;
    }
    ++found;
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd;
  }
  EXPECT_GE(found, 1);
}

TEST(SshChannels, ExecGivesItsOutputAndExitStatus) {
  Direct d;
  auto ch = d.conn->open_session_channel();
  ASSERT_TRUE(ch) << ch.error().to_string();
  ASSERT_TRUE((*ch)->request_exec("echo out; echo err >&2; exit 3"));
  auto [out, status] = Direct::drain(**ch);
  EXPECT_EQ(out, "out\nerr\n");
  EXPECT_EQ(status, 3);
}

TEST(SshChannels, DirectTcpIpReachesALocalEchoServer) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::thread echo([listener] {
    int c = ::accept(listener, nullptr, nullptr);
    char buf[4096];
    ssize_t n;
    while ((n = ::read(c, buf, sizeof buf)) > 0)
      (void)!::write(c, buf, static_cast<std::size_t>(n));
    ::close(c);
  });

  Direct d;
  auto ch = d.conn->open_direct_tcpip("127.0.0.1", ntohs(addr.sin_port), "127.0.0.1", 50000);
  ASSERT_TRUE(ch) << ch.error().to_string();
  std::string payload(100000, 'z');
  payload[0] = '\0';
  ASSERT_TRUE((*ch)->write(payload));
  std::string back;
  while (back.size() < payload.size()) {
    auto m = (*ch)->inbox().next_for(20s);
    ASSERT_TRUE(m);
    if (auto* data = std::get_if<ssh_wire::ChannelData>(&*m)) back += data->bytes;
  }
  EXPECT_EQ(back, payload);
  ch->reset();
  echo.join();
  ::close(listener);
}

// OpenSSH's default: ten session channels on a connection.
SshServer& ten_sessions() {
  return SshServer::allowing(10);
}

// What a command prints on a channel of its own, or why it could not run.
std::string output_of(ssh_wire::Connection& conn, const std::string& command) {
  auto ch = conn.open_session_channel();
  if (!ch) return ch.error().to_string();
  if (auto sent = (*ch)->request_exec(command); !sent) return sent.error().to_string();
  return Direct::drain(**ch).first;
}

TEST(SshChannels, SessionsPastTheServersTenWaitForOneToCloseOrForTheEnd) {
  Direct d(ten_sessions());
  std::vector<std::shared_ptr<ssh_wire::Channel>> open;
  for (int i = 0; i < 10; ++i) {
    auto ch = d.conn->open_session_channel();
    ASSERT_TRUE(ch) << i << ": " << ch.error().to_string();
    open.push_back(*ch);
  }
  auto eleventh = std::async(std::launch::async, [&] { return output_of(*d.conn, "echo 11"); });
  if (eleventh.wait_for(2s) == std::future_status::ready) {
    FAIL() << "did not wait for a session to close: " << eleventh.get();
  }
  open.pop_back();
  EXPECT_EQ(eleventh.get(), "11\n");
  // All ten in use again: the next waits until the connection ends.
  auto twelfth = std::async(std::launch::async, [&] { return output_of(*d.conn, "echo 12"); });
  d.conn->disconnect();
  ASSERT_EQ(twelfth.wait_for(test::kRaceChecked ? 60s : 20s), std::future_status::ready);
  EXPECT_EQ(twelfth.get(), "the connection was closed");
}

// The server counts a session until it has reaped the session's process,
// a little after the channel closed: a session opened at once in its place
// still opens, again and again.
TEST(SshChannels, ASessionClosedAtTheServersTenIsReplacedAtOnce) {
  Direct d(ten_sessions());
  std::deque<std::shared_ptr<ssh_wire::Channel>> open;
  auto open_cat = [&]() -> testing::AssertionResult {
    auto ch = d.conn->open_session_channel();
    if (!ch) return testing::AssertionFailure() << ch.error().to_string();
    // cat ends when the channel's close ends its input.
    if (auto sent = (*ch)->request_exec("cat"); !sent) {
      return testing::AssertionFailure() << sent.error().to_string();
    }
    open.push_back(*ch);
    return testing::AssertionSuccess();
  };
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(open_cat()) << i;
  const int refused = d.sshd.sessions_refused();
  for (int i = 0; i < 30; ++i) {
    open.pop_front();
    ASSERT_TRUE(open_cat()) << "replacement " << i;
  }
  // Each asked again at most once, when the server reported the end of
  // the replaced session's process.
  EXPECT_LE(d.sshd.sessions_refused() - refused, 30);
}

// The server's limit is learned from its one refusal. Past it an opening
// fails at once while every session keeps its place, and waits for one that
// gives its place back on its own, taking the place then; the server is
// asked for no session while nothing of ours has closed.
TEST(SshChannels, PastTheServersLimitAnOpeningWaitsOnlyForAPlaceOfOursToComeBack) {
  for (unsigned limit : {1u, 2u, 3u}) {
    SCOPED_TRACE("MaxSessions " + std::to_string(limit));
    SshServer& sshd = SshServer::allowing(limit);
    Direct d(sshd);
    const int refused = sshd.sessions_refused();
    std::vector<std::shared_ptr<ssh_wire::Channel>> kept;
    for (unsigned i = 0; i < limit; ++i) {
      auto ch = d.conn->open_session_channel(ssh_wire::SessionHold::Kept);
      ASSERT_TRUE(ch) << i << ": " << ch.error().to_string();
      kept.push_back(*ch);
    }
    for (auto hold : {ssh_wire::SessionHold::Kept, ssh_wire::SessionHold::Passing,
                      ssh_wire::SessionHold::Kept}) {
      auto ch = d.conn->open_session_channel(hold);
      ASSERT_FALSE(ch);
      EXPECT_EQ(ch.error().to_string(), ssh_wire::kNoMoreSessions);
    }
    EXPECT_EQ(sshd.sessions_refused() - refused, 1);

    // A command in one of the places: an opening waits for it.
    kept.pop_back();
    auto command = d.conn->open_session_channel();
    ASSERT_TRUE(command) << command.error().to_string();
    ASSERT_TRUE((*command)->request_exec("cat"));  // runs until the channel closes
    const int asked = sshd.sessions_asked();
    auto next = std::async(std::launch::async, [&] { return output_of(*d.conn, "echo next"); });
    if (next.wait_for(1s) == std::future_status::ready) {
      FAIL() << "did not wait for the command's place: " << next.get();
    }
    EXPECT_EQ(sshd.sessions_asked(), asked);
    command->reset();
    EXPECT_EQ(next.get(), "next\n");
    // Beyond the first, refused at most once after each of ours closed (two),
    // while the server still counted it.
    EXPECT_LE(sshd.sessions_refused() - refused, 3);
  }
}

// The server counts a closed session until its process ends, also after
// the connection's limit, when this side stops waiting for that end: a
// refusal then teaches a limit below what the server allows once the
// process has ended. An opening past it asks once more, a while after the
// refusal or at once after a place of ours came back, and keeps the
// session granted; before that it fails at once without asking.
TEST(SshChannels, ALimitLearnedWhileTheServerCountedAnEndedSessionComesBackUp) {
  SshServer& sshd = SshServer::allowing(2);
  for (bool place_came_back : {false, true}) {
    SCOPED_TRACE(place_came_back ? "a place of ours came back" : "a while after the refusal");
    test::TempDir dir;
    // The limit is also how long a closed session's process is waited for.
    auto conn = sshd.connect(dir.path() / "known_hosts", 2s);

    // A process that outlives its closed channel until the test lets it end.
    const fs::path go = sshd.dir() / ("go-" + new_id());  // where the test user sees it
    auto outliving = conn->open_session_channel();
    ASSERT_TRUE(outliving) << outliving.error().to_string();
    ASSERT_TRUE(
        (*outliving)->request_exec("while [ ! -e " + go.string() + " ]; do sleep 0.1; done"));
    outliving->reset();
    auto kept = conn->open_session_channel(ssh_wire::SessionHold::Kept);
    ASSERT_TRUE(kept) << kept.error().to_string();
    auto refused = conn->open_session_channel(ssh_wire::SessionHold::Kept);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(), ssh_wire::kNoMoreSessions);

    // The process ends and the server lets its session go.
    const int closed = sshd.log_lines_with("Close session: ");
    std::ofstream(go).close();
    const auto bound = std::chrono::steady_clock::now() + 20s;
    while (sshd.log_lines_with("Close session: ") == closed) {
      ASSERT_LT(std::chrono::steady_clock::now(), bound) << "the process did not end";
      std::this_thread::sleep_for(20ms);
    }
    fs::remove(go);
    if (place_came_back) {
      kept->reset();
      kept = conn->open_session_channel(ssh_wire::SessionHold::Kept);
      ASSERT_TRUE(kept) << kept.error().to_string();
    }

    const int asked = sshd.sessions_asked();
    const int refusals = sshd.sessions_refused();
    std::shared_ptr<ssh_wire::Channel> more;
    while (!more) {
      auto ch = conn->open_session_channel(ssh_wire::SessionHold::Kept);
      if (ch) {
        more = *ch;
        break;
      }
      EXPECT_EQ(ch.error().to_string(), ssh_wire::kNoMoreSessions);
      ASSERT_FALSE(place_came_back) << "not asked again once a place of ours came back";
      ASSERT_LT(std::chrono::steady_clock::now(), bound) << "never asked again";
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(sshd.sessions_asked() - asked, 1);
    EXPECT_EQ(sshd.sessions_refused() - refusals, 0);
    ASSERT_TRUE(more->request_exec("echo up"));
    EXPECT_EQ(Direct::drain(*more).first, "up\n");
  }
}

TEST(SshChannels, TerminalInputStaysResponsiveWhileAnotherChannelIsBusy) {
  SshApp s;
  std::string id = s.connect(s.password_server());
  auto session =
      (*s.app->state<state::AppState>()->active_profile->read())->ssh_manager->session(id);
  ASSERT_TRUE(session);
  // A bulk stream on the same connection that nobody reads yet.
  auto bulk = (*session)->handle->open_session_channel();
  ASSERT_TRUE(bulk);
  ASSERT_TRUE((*bulk)->request_exec("head -c 20000000 /dev/zero"));
  std::this_thread::sleep_for(200ms);
  auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(s.send(id, "echo still-here\n"), ok("null"));
  EXPECT_TRUE(s.wait_output(id, "still-here"));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  auto [out, status] = Direct::drain(**bulk);
  EXPECT_EQ(out.size(), 20000000u);
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace orvane
