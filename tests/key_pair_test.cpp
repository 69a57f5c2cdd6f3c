// ssh_keygen_generate: key pairs from the real ssh-keygen, the arguments it is
// given, the failure texts, the temporary files, and the passphrase kept off
// every command line.
#include "generators/key_pair.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/fatal.h"
#include "core/fs_util.h"
#include "core/new_id.h"
#include "core/run_program.h"
#include "core/spawn.h"
#include "program_stub.h"

namespace orvane {
namespace {

using test::call;
using test::err;
using namespace std::chrono_literals;

// The temporary directory of the command, private to the test and checked
// empty afterwards (folders the test makes after it land inside it).
struct TempDirectory {
  test::TempDir dir;
  std::string old;
  bool had_old;
  TempDirectory() {
    const char* o = std::getenv("TMPDIR");
    had_old = o != nullptr;
    old = o ? o : "";
    ::setenv("TMPDIR", dir.path().c_str(), 1);
  }
  ~TempDirectory() {
    if (had_old) {
      ::setenv("TMPDIR", old.c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  bool empty() const { return std::filesystem::is_empty(dir.path()); }
};

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

ProgramOutput run(std::vector<std::string> argv) {
  SpawnSpec request;
  request.argv = std::move(argv);
  auto r = run_program(std::move(request));
  EXPECT_TRUE(r) << r.error().to_string();
  return r ? *r : ProgramOutput{};
}

void write_file(const std::filesystem::path& path, const std::string& text, unsigned mode) {
  std::ofstream(path, std::ios::binary) << text;
  std::filesystem::permissions(path, static_cast<std::filesystem::perms>(mode));
}

struct TypeCase {
  Json options;
  std::string algorithm;  // the public key's first field
  std::string bits;       // the first field of `ssh-keygen -lf`
};

TEST(KeyPair, EachTypeGivesAKeyPairWhoseFingerprintMatchesSshKeygen) {
  test::TestApp t;
  test::TempDir out;
  TempDirectory tmp;
  const TypeCase types[] = {
      {{{"keyType", "rsa"}, {"keySize", 2048}}, "ssh-rsa", "2048"},
      {{{"keyType", "rsa"}}, "ssh-rsa", "4096"},
      {{{"keyType", "ed25519"}}, "ssh-ed25519", "256"},
      {{{"keyType", "ecdsa"}}, "ecdsa-sha2-nistp256", "256"},
      {{{"keyType", "dsa"}}, "ssh-dss", "1024"},
  };
  const std::string passphrase = "pa ss \"q\" 'a' \\ é $(id) -N";
  for (const auto& type : types) {
    for (bool with_passphrase : {false, true}) {
      Json options = type.options;
      options["comment"] = "me@orvane test";
      if (with_passphrase) options["passphrase"] = passphrase;
      const std::string label = options.dump();
      auto a = call(t.app, "ssh_keygen_generate", {{"options", options}});
      ASSERT_TRUE(a.ok) << label << a.json;
      auto reply = Json::parse(a.json);
      const std::string public_key = reply["publicKey"];
      EXPECT_EQ(public_key.back(), '\n') << label;
      auto fields = words(public_key);
      ASSERT_EQ(fields.size(), 4u) << public_key;
      EXPECT_EQ(fields[0], type.algorithm) << label;
      EXPECT_EQ(fields[2] + " " + fields[3], "me@orvane test") << label;

      auto pub_file = out.path() / "key.pub";
      auto private_file = out.path() / "key";
      write_file(pub_file, public_key, 0644);
      write_file(private_file, reply["privateKey"], 0600);
      auto listed = run({"ssh-keygen", "-lf", pub_file.string()});
      ASSERT_EQ(listed.exit_code, 0) << listed.err;
      EXPECT_EQ(words(listed.out)[0], type.bits) << label;
      EXPECT_EQ(reply["fingerprint"], words(listed.out)[1]) << label;

      // The private key belongs to the public one, opened by the passphrase only.
      auto without = run({"ssh-keygen", "-y", "-P", "", "-f", private_file.string()});
      auto with = run({"ssh-keygen", "-y", "-P", passphrase, "-f", private_file.string()});
      const auto& opened = with_passphrase ? with : without;
      EXPECT_EQ(without.succeeded(), !with_passphrase) << label << without.err;
      ASSERT_TRUE(opened.succeeded()) << label << opened.err;
      auto derived = words(opened.out);
      ASSERT_GE(derived.size(), 2u);
      EXPECT_EQ(derived[1], fields[1]) << label;
    }
  }
  EXPECT_TRUE(tmp.empty());
}

// Makes an ed25519 key locked with `passphrase` and writes its private key
// into `dir`; checks that the passphrase opens it.
std::filesystem::path locked_key(const AppHandle& app, const std::filesystem::path& dir,
                                 const std::string& passphrase) {
  auto a = call(app, "ssh_keygen_generate",
                {{"options", {{"keyType", "ed25519"}, {"passphrase", passphrase}}}});
  EXPECT_TRUE(a.ok) << a.json;
  if (!a.ok) return {};
  auto private_file = dir / "key";
  write_file(private_file, Json::parse(a.json)["privateKey"], 0600);
  EXPECT_TRUE(run({"ssh-keygen", "-y", "-P", passphrase, "-f", private_file.string()}).succeeded());
  return private_file;
}

// The longest passphrase that can be handed over arrives whole.
TEST(KeyPair, LongestPassphraseArrivesWhole) {
  test::TestApp t;
  test::TempDir out;
  TempDirectory tmp;
  std::string passphrase(1023, 'x');
  passphrase.back() = 'y';
  auto private_file = locked_key(t.app, out.path(), passphrase);
  ASSERT_FALSE(private_file.empty());
  EXPECT_FALSE(
      run({"ssh-keygen", "-y", "-P", passphrase.substr(0, 1022), "-f", private_file.string()})
          .succeeded());
}

// A temporary directory on a tmpfs mounted noexec, as hardened machines
// have it (mounting needs root).
struct NoexecTempDirectory {
  test::TempDir mount_point;
  TempDirectory tmp;
  bool mounted = false;
  NoexecTempDirectory() {
    mounted = ::mount("tmpfs", mount_point.path().c_str(), "tmpfs", MS_NOEXEC | MS_NOSUID,
                      "size=16m,mode=0700") == 0;
    ::setenv("TMPDIR", mount_point.path().c_str(), 1);
  }
  ~NoexecTempDirectory() {
    if (mounted) ::umount2(mount_point.path().c_str(), MNT_DETACH);
  }
};

TEST(KeyPair, APassphraseReachesSshKeygenWhenTheTemporaryDirectoryIsNoexec) {
  test::TestApp t;
  test::TempDir out;
  NoexecTempDirectory noexec;
  if (!noexec.mounted) GTEST_SKIP() << "mounting a tmpfs needs root: " << std::strerror(errno);
  EXPECT_FALSE(locked_key(t.app, out.path(), "no exec here").empty());
  EXPECT_TRUE(std::filesystem::is_empty(noexec.mount_point.path()));
}

// The window's thread delivers every call: while it hands a key's generation
// on, a call made right after it answers first, and the key's call answers
// once.
TEST(KeyPair, ACallMadeWhileAnRsaKeyIsGeneratedAnswersFirst) {
  test::TestApp t;
  TempDirectory tmp;
  std::mutex mutex;
  std::vector<std::string> answered;
  std::promise<Answer> key;
  auto key_answer = key.get_future();
  auto record = [&](std::string name) {
    std::lock_guard lock(mutex);
    answered.push_back(std::move(name));
  };
  commands::deliver_call({"ssh_keygen_generate",
                          {{"options", {{"keyType", "rsa"}, {"keySize", 4096}}}},
                          t.app,
                          Resolver([&](Answer a) {
                            record("ssh_keygen_generate");
                            key.set_value(std::move(a));
                          })},
                         app::command_table());
  std::promise<Answer> other;
  commands::deliver_call({"password_generate",
                          {{"options",
                            {{"length", 16},
                             {"uppercase", false},
                             {"lowercase", true},
                             {"numbers", false},
                             {"symbols", false},
                             {"easyToRead", false},
                             {"easyToSay", false},
                             {"allCharacters", false},
                             {"excludeChars", ""},
                             {"minUppercase", 0},
                             {"minLowercase", 0},
                             {"minNumbers", 0},
                             {"minSymbols", 0}}}},
                          t.app,
                          Resolver([&](Answer a) {
                            record("password_generate");
                            other.set_value(std::move(a));
                          })},
                         app::command_table());
  auto password = other.get_future().get();
  EXPECT_TRUE(password.ok) << password.json;
  ASSERT_EQ(key_answer.wait_for(std::chrono::seconds(120)), std::future_status::ready);
  auto generated = key_answer.get();
  EXPECT_TRUE(generated.ok) << generated.json;
  std::lock_guard lock(mutex);
  EXPECT_EQ(answered, (std::vector<std::string>{"password_generate", "ssh_keygen_generate"}));
}

// Any local user can read every process's command line: the passphrase must
// never be in one (nor in an environment) while keys are made.
TEST(KeyPair, PassphraseIsInNoProcessCommandLineOrEnvironment) {
  test::TestApp t;
  TempDirectory tmp;
  const std::string passphrase = "scan-" + new_id();
  std::atomic<bool> done{false};
  std::atomic<bool> saw_keygen{false};
  std::atomic<bool> saw_passphrase{false};
  std::string where;
  std::thread scanner([&] {
    while (!done) {
      // Processes come and go while /proc is read: reads that fail are
      // skipped, since a throw would end the whole test run from this thread.
      std::error_code ec;
      for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end;
           it.increment(ec)) {
        const auto& entry = *it;
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        for (const char* file : {"cmdline", "environ"}) {
          auto read = read_file(entry.path() / file);
          if (!read) continue;
          const std::string& content = *read;
          if (content.find("zazaduzi7_temp_key_") != std::string::npos) saw_keygen = true;
          if (content.find(passphrase) != std::string::npos && !saw_passphrase.exchange(true)) {
            where = (entry.path() / file).string() + ": " + content;
          }
        }
      }
    }
  });
  for (const char* type : {"rsa", "ed25519", "ecdsa"}) {
    auto a = call(t.app, "ssh_keygen_generate",
                  {{"options", {{"keyType", type}, {"passphrase", passphrase}}}});
    EXPECT_TRUE(a.ok) << a.json;
  }
  done = true;
  scanner.join();
  EXPECT_TRUE(saw_keygen) << "the scan never caught ssh-keygen running";
  EXPECT_FALSE(saw_passphrase) << where;
}

// ---- the program's end -----------------------------------------------------

// The children of this process (of any of its threads).
std::vector<pid_t> children_of_self() {
  std::vector<pid_t> out;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end;
       it.increment(ec)) {
    std::ifstream in(it->path() / "children");
    for (pid_t pid; in >> pid;) out.push_back(pid);
  }
  return out;
}

std::string proc_text(pid_t pid, const char* file) {
  auto text = read_file("/proc/" + std::to_string(pid) + "/" + file);
  return text ? *text : "";
}

// Whether process `pid` is an ssh-keygen, not ended, working in `folder`.
bool keygen_running_in(pid_t pid, const std::filesystem::path& folder) {
  std::string stat = proc_text(pid, "stat");
  auto name_end = stat.rfind(')');
  if (name_end == std::string::npos || stat.compare(name_end, 3, ") Z") == 0) return false;
  return stat.find("(ssh-keygen)") != std::string::npos &&
         proc_text(pid, "cmdline").find(folder.string()) != std::string::npos;
}

std::string listing(const std::filesystem::path& folder) {
  std::string out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    out += entry.path().string() + "\n";
  }
  return out;
}

// The program ends while ssh-keygen makes a key it will need minutes for:
// ssh-keygen ends with it. Its folder goes too: at once when the window's
// close ends the program, at the next start when the program was killed.
TEST(KeyPair, AGenerationEndsWithTheProgram) {
  for (bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed" : "the window's close");
    TempDirectory tmp;
    // The stand-in for the program is a fork of this process, made while it
    // runs one thread, so the copy works as the program would.
    if (std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                      std::filesystem::directory_iterator{}) != 1) {
      GTEST_SKIP() << "needs a process of its own, as ctest runs it";
    }
    int report[2];  // the program tells ssh-keygen's id
    int end[2];     // the test tells the program to end
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(end, O_CLOEXEC), 0);
    pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
      ::close(report[0]);
      ::close(end[1]);
      std::thread([] {
        generators::SSHKeyGenOptions options;
        options.key_type = "rsa";
        options.key_size = 16384;
        (void)generators::generate_key_pair(options);
        ::_exit(3);  // the key was made before the end came
      }).detach();
      pid_t keygen = 0;
      for (int i = 0; i < 3000 && keygen == 0; ++i) {
        for (pid_t child : children_of_self()) {
          if (proc_text(child, "comm") == "ssh-keygen\n") keygen = child;
        }
        if (keygen == 0) std::this_thread::sleep_for(20ms);
      }
      (void)!::write(report[1], &keygen, sizeof keygen);
      char go = 0;
      (void)!::read(end[0], &go, 1);
      if (killed) {
        for (;;) ::pause();
      }
      process_exit(0);  // as the window's close ends it
    }
    ::close(report[1]);
    ::close(end[0]);
    pid_t keygen = 0;
    ASSERT_EQ(::read(report[0], &keygen, sizeof keygen), static_cast<ssize_t>(sizeof keygen));
    ::close(report[0]);
    ASSERT_GT(keygen, 0) << "ssh-keygen never started";
    EXPECT_TRUE(keygen_running_in(keygen, tmp.dir.path()));
    // A folder of a program that still runs is no one's leftover.
    generators::remove_abandoned_key_folders();
    EXPECT_FALSE(tmp.empty());

    if (killed) ::kill(program, SIGKILL);
    ::close(end[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(program, &status, 0), program);
    if (!killed) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (keygen_running_in(keygen, tmp.dir.path()) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_FALSE(keygen_running_in(keygen, tmp.dir.path())) << "ssh-keygen outlived the program";
    if (keygen_running_in(keygen, tmp.dir.path())) ::kill(keygen, SIGKILL);
    if (!killed) {
      EXPECT_TRUE(tmp.empty()) << listing(tmp.dir.path());
    }
    generators::remove_abandoned_key_folders();
    EXPECT_TRUE(tmp.empty()) << listing(tmp.dir.path());
  }
}

// At the start, only folders of key generations whose program has ended go:
// never one of a program that runs, nor anything else that looks alike.
TEST(KeyPair, TheStartSweepsOnlyFoldersOfEndedPrograms) {
  TempDirectory tmp;
  const auto& dir = tmp.dir.path();
  std::string stat = proc_text(::getpid(), "stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 1));
  std::string start_time;
  for (int field = 3; field <= 22; ++field) fields >> start_time;
  const std::string self = std::to_string(::getpid());
  test::TempDir elsewhere;
  std::ofstream(elsewhere.path() / "kept").close();
  const std::pair<std::string, bool> folders[] = {
      {"orvane-keygen-" + self + "-" + start_time + "-aaaaaa", true},  // this program's
      {"orvane-keygen-" + self + "-1-bbbbbb", false},  // an ended program's, id reused
      {"orvane-keygen-2147483646-1-cccccc", false},    // an ended program's
      {"orvane-keygen-dddddd", true},                  // not named by its program
  };
  for (const auto& [name, kept] : folders) {
    std::filesystem::create_directory(dir / name);
    std::ofstream(dir / name / "zazaduzi7_temp_key_x").close();
  }
  std::filesystem::create_directory_symlink(elsewhere.path(), dir / "orvane-keygen-1-1-eeeeee");
  std::ofstream(dir / "orvane-keygen-1-1-ffffff").close();

  generators::remove_abandoned_key_folders();
  for (const auto& [name, kept] : folders) {
    EXPECT_EQ(std::filesystem::exists(dir / name), kept) << name;
  }
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "orvane-keygen-1-1-eeeeee"));
  EXPECT_TRUE(std::filesystem::exists(elsewhere.path() / "kept"));
  EXPECT_TRUE(std::filesystem::exists(dir / "orvane-keygen-1-1-ffffff"));
}

// ---- with a stand-in ssh-keygen ------------------------------------------

// A stand-in that records the arguments of the generating run and the modes
// of the folder and files it wrote into; `-lf` prints a fingerprint line,
// `-y` fails as it does for an encrypted key. `extra` runs last for changes.
struct StubKeygen : ::testing::Test {
  test::StubPath stubs;
  test::TempDir out;
  test::TestApp t;
  TempDirectory tmp;  // last: the folders above are not in it
  std::filesystem::path record = out.path() / "args";
  std::filesystem::path modes = out.path() / "modes";

  void install(const std::string& generate_extra = "", const std::string& list = "",
               const std::string& probe = "exit 1") {
    stubs.add_script("ssh-keygen",
                     "case \"$1\" in\n"
                     "-t)\n"
                     "  for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" +
                         record.string() +
                         "'\n"
                         "  for a in \"$@\"; do f=\"$a\"; done\n"
                         "  printf 'PRIVATE KEY\\n' > \"$f\"; chmod 600 \"$f\"\n"
                         "  printf 'ssh-ed25519 AAAA c\\n' > \"$f.pub\"\n"
                         "  stat -c %a \"$(dirname \"$f\")\" \"$f\" > '" +
                         modes.string() + "'\n" + generate_extra +
                         "\n  exit 0;;\n"
                         "-lf) " +
                         (list.empty() ? "echo '256 SHA256:stubprint c (ED25519)'" : list) +
                         ";;\n"
                         "-y) " +
                         probe + ";;\nesac\n");
  }

  Answer generate(const Json& options) {
    return call(t.app, "ssh_keygen_generate", {{"options", options}});
  }
};

struct ArgumentCase {
  Json options;
  std::vector<std::string> before_path;  // the arguments before "-f PATH"
  Json key_size;
  Json comment;
};

TEST_F(StubKeygen, ArgumentsFollowTheOptionsAndTheReplyEchoesThem) {
  install();
  const ArgumentCase cases[] = {
      {{{"keyType", "ed25519"}, {"keySize", 4096}}, {"-t", "ed25519", "-N", ""}, 4096, nullptr},
      {{{"keyType", "rsa"}}, {"-t", "rsa", "-b", "4096", "-N", ""}, nullptr, nullptr},
      {{{"keyType", "rsa"}, {"keySize", nullptr}},
       {"-t", "rsa", "-b", "4096", "-N", ""},
       nullptr,
       nullptr},
      {{{"keyType", "rsa"}, {"keySize", 2048}, {"comment", "me@host x"}},
       {"-t", "rsa", "-b", "2048", "-C", "me@host x", "-N", ""},
       2048,
       "me@host x"},
      {{{"keyType", "RSA"}, {"keySize", 2048}}, {"-t", "RSA", "-N", ""}, 2048, nullptr},
      {{{"keyType", "ed25519"}, {"comment", ""}}, {"-t", "ed25519", "-N", ""}, nullptr, ""},
      {{{"keyType", "ed25519"}, {"passphrase", ""}}, {"-t", "ed25519", "-N", ""}, nullptr, nullptr},
      {{{"keyType", "ed25519"}, {"passphrase", nullptr}},
       {"-t", "ed25519", "-N", ""},
       nullptr,
       nullptr},
      // A passphrase goes through the helper, never as an argument.
      {{{"keyType", "ed25519"}, {"passphrase", "s3cret"}}, {"-t", "ed25519"}, nullptr, nullptr},
      {{{"keyType", "-h"}, {"comment", "-N x"}},
       {"-t", "-h", "-C", "-N x", "-N", ""},
       nullptr,
       "-N x"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(record);
    auto a = generate(c.options);
    ASSERT_TRUE(a.ok) << c.options.dump() << a.json;
    auto args = test::wait_recorded(record);
    ASSERT_EQ(args.size(), c.before_path.size() + 2) << c.options.dump();
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.end() - 2), c.before_path);
    EXPECT_EQ(args[args.size() - 2], "-f");
    const std::filesystem::path key = args.back();
    EXPECT_EQ(key.parent_path().parent_path(), tmp.dir.path());
    EXPECT_TRUE(key.filename().string().starts_with("zazaduzi7_temp_key_")) << key;
    EXPECT_EQ(key.filename().string().size(), std::string("zazaduzi7_temp_key_").size() + 36);

    auto reply = nlohmann::ordered_json::parse(a.json);
    EXPECT_EQ(reply, nlohmann::ordered_json::parse(
                         nlohmann::ordered_json({{"privateKey", "PRIVATE KEY\n"},
                                                 {"publicKey", "ssh-ed25519 AAAA c\n"},
                                                 {"fingerprint", "SHA256:stubprint"},
                                                 {"keyType", c.options["keyType"]},
                                                 {"keySize", c.key_size},
                                                 {"comment", c.comment}})
                             .dump()))
        << c.options.dump();
    EXPECT_TRUE(tmp.empty());
  }
}

// The real ssh-keygen, wrapped to note the modes of what it wrote, with no
// umask to help.
TEST_F(StubKeygen, KeysAreWrittenOwnerOnlyIntoAnOwnerOnlyFolder) {
  test::Umask loose(0);
  auto real = find_program("ssh-keygen");
  ASSERT_TRUE(real);
  stubs.add_script("ssh-keygen", "'" + real->string() +
                                     "' \"$@\"; rc=$?\n"
                                     "if [ \"$1\" = -t ]; then\n"
                                     "  for a in \"$@\"; do f=\"$a\"; done\n"
                                     "  stat -c %a \"$(dirname \"$f\")\" \"$f\" > '" +
                                     modes.string() + "'\nfi\nexit $rc\n");
  for (const Json& options :
       {Json{{"keyType", "ed25519"}}, Json{{"keyType", "ed25519"}, {"passphrase", "x"}}}) {
    std::filesystem::remove(modes);
    ASSERT_TRUE(generate(options).ok) << options.dump();
    std::ifstream in(modes);
    std::string folder_mode;
    std::string key_mode;
    in >> folder_mode >> key_mode;
    EXPECT_EQ(folder_mode, "700") << options.dump();
    EXPECT_EQ(key_mode, "600") << options.dump();
  }
  EXPECT_TRUE(tmp.empty());
}

// ssh-keygen takes a helper that fails for an empty passphrase and writes the
// key unencrypted; that must not pass for a key with a passphrase.
TEST_F(StubKeygen, AHelperThatCannotAnswerFailsTheCall) {
  auto real = find_program("ssh-keygen");
  ASSERT_TRUE(real);
  stubs.add_script("ssh-keygen", "SSH_ASKPASS=/bin/false exec '" + real->string() + "' \"$@\"\n");
  EXPECT_EQ(generate({{"keyType", "ed25519"}, {"passphrase", "x"}}),
            err("ssh-keygen failed: the passphrase did not reach ssh-keygen"));
  EXPECT_TRUE(tmp.empty());
}

struct FailureCase {
  const char* name;
  std::string generate_extra;
  std::string list;
  std::string probe;
  Json options;
  std::string reply;  // the error text, or the fingerprint of a success
  bool ok;
};

TEST_F(StubKeygen, FailuresAnswerTheirTextsAndLeaveNoFile) {
  const Json ed = {{"keyType", "ed25519"}};
  const FailureCase cases[] = {
      {"generation fails", "printf 'bad \\377 type\\nline 2\\n' >&2; exit 3", "", "exit 1", ed,
       "ssh-keygen failed: bad \xEF\xBF\xBD type\nline 2\n", false},
      {"generation killed", "kill -9 $$", "", "exit 1", ed, "ssh-keygen failed: ", false},
      {"no private key", "rm \"$f\"", "", "exit 1", ed,
       "Failed to read private key: No such file or directory (os error 2)", false},
      {"private key not UTF-8", "printf '\\377' > \"$f\"", "", "exit 1", ed,
       "Failed to read private key: invalid UTF-8", false},
      {"no public key", "rm \"$f.pub\"", "", "exit 1", ed,
       "Failed to read public key: No such file or directory (os error 2)", false},
      {"public key not UTF-8", "printf '\\377' > \"$f.pub\"", "", "exit 1", ed,
       "Failed to read public key: invalid UTF-8", false},
      {"key left unencrypted",
       "",
       "",
       "exit 0",
       {{"keyType", "ed25519"}, {"passphrase", "x"}},
       "ssh-keygen failed: the passphrase did not reach ssh-keygen",
       false},
      {"fingerprint fails", "", "echo '256 SHA256:x c'; exit 1", "exit 1", ed, "Unknown", true},
      {"fingerprint of one word", "", "echo '256'", "exit 1", ed, "Unknown", true},
      {"fingerprint after spaces", "", "printf '  \\t2048\\n  SHA256:y  z\\n'", "exit 1", ed,
       "SHA256:y", true},
  };
  for (const auto& c : cases) {
    install(c.generate_extra, c.list, c.probe);
    auto a = generate(c.options);
    if (c.ok) {
      ASSERT_TRUE(a.ok) << c.name << a.json;
      EXPECT_EQ(Json::parse(a.json)["fingerprint"], c.reply) << c.name;
    } else {
      EXPECT_EQ(a, err(c.reply)) << c.name;
    }
    EXPECT_TRUE(tmp.empty()) << c.name;
  }
}

TEST_F(StubKeygen, PassphrasesThatCannotBeHandedOverAreRefusedBeforeAnythingRuns) {
  install();
  const std::pair<std::string, std::string> cases[] = {
      {"a\nb", "Invalid passphrase: line breaks and NUL characters are not allowed"},
      {"a\rb", "Invalid passphrase: line breaks and NUL characters are not allowed"},
      {std::string("a\0b", 3),
       "Invalid passphrase: line breaks and NUL characters are not allowed"},
      {std::string(1024, 'x'), "Invalid passphrase: at most 1023 bytes are allowed"},
  };
  for (const auto& [passphrase, text] : cases) {
    EXPECT_EQ(generate({{"keyType", "ed25519"}, {"passphrase", passphrase}}), err(text));
  }
  EXPECT_FALSE(std::filesystem::exists(record));
  EXPECT_TRUE(tmp.empty());
}

TEST_F(StubKeygen, MissingProgramIsReportedAndLeavesNoFile) {
  ::setenv("PATH", out.path().c_str(), 1);
  for (const Json& options :
       {Json{{"keyType", "ed25519"}}, Json{{"keyType", "ed25519"}, {"passphrase", "x"}}}) {
    EXPECT_EQ(generate(options), err("Failed to execute ssh-keygen: No such file or directory"));
  }
  EXPECT_TRUE(tmp.empty());
}

TEST_F(StubKeygen, OptionsOfTheWrongShapeAreTheShellsArgumentErrors) {
  install();
  EXPECT_EQ(generate({{"keySize", 2048}}),
            err("invalid args `options` for command `ssh_keygen_generate`: missing field "
                "`keyType`"));
  EXPECT_EQ(generate({{"keyType", "rsa"}, {"keySize", -1}}),
            err("invalid args `options` for command `ssh_keygen_generate`: invalid value: "
                "integer `-1`, expected u32"));
  EXPECT_FALSE(std::filesystem::exists(record));
}

}  // namespace
}  // namespace orvane
