// Files that are not plain files where a command expects one: a FIFO, a
// device, a socket, a file that keeps growing. Every command that reads,
// writes or uploads a local file answers at once on them, rather than
// waiting for a writer or a reader, or reading without end, and none is
// replaced by a file written in its place.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "container_support.h"
#include "core/fs_util.h"
#include "core/new_id.h"
#include "core/regular_file.h"
#include "core/unique_fd.h"
#include "quorvex/content_reader.h"
#include "ssh_app.h"
#include "support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each kind of special file, at `<root>/<kind>/settings.json`, so that the
// same item serves as a file to read, a container, an input to encrypt, a
// backup's settings and, through its folder, a tree to walk.
class SpecialFiles {
 public:
  SpecialFiles() {
    make("fifo", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; });
    make("device", [](const fs::path& p) {
      // /dev/zero's own numbers; a link to it where devices cannot be made.
      return ::mknod(p.c_str(), S_IFCHR | 0600, ::makedev(1, 5)) == 0 ||
             ::symlink("/dev/zero", p.c_str()) == 0;
    });
    make("socket", [this](const fs::path& p) {
      socket_ = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      if (!socket_ || p.native().size() >= sizeof addr.sun_path) return false;
      std::copy(p.native().begin(), p.native().end(), addr.sun_path);
      return ::bind(socket_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    });
    make("growing", [this](const fs::path& p) {
      UniqueFd fd(::open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
      if (!fd) return false;
      // About 6 MiB a second for the whole test: it keeps growing while
      // each call reads it, yet stays small enough that encrypting what a
      // walk saw of it takes no more than a moment on a busy machine.
      writer_ = std::thread([this, fd = std::move(fd)] {
        const std::string block(64 << 10, 'x');
        for (std::size_t written = 0; !stop_ && written < (256u << 20); written += block.size()) {
          if (::write(fd.get(), block.data(), block.size()) < 0) return;
          std::this_thread::sleep_for(10ms);
        }
      });
      return true;
    });
    // A regular file that reports no size and, in practice, never ends.
    make("endless",
         [](const fs::path& p) { return ::symlink("/proc/self/pagemap", p.c_str()) == 0; });
  }
  ~SpecialFiles() {
    stop_ = true;
    if (writer_.joinable()) writer_.join();
  }

  static constexpr const char* kKinds[] = {"fifo", "device", "socket", "growing", "endless"};
  fs::path folder(std::string_view kind) const { return dir_.path() / kind; }
  std::string file(std::string_view kind) const {
    return (folder(kind) / "settings.json").string();
  }
  const fs::path& root() const { return dir_.path(); }

  // Frees a reader or a writer held by the FIFO, so that a test that would
  // hang fails instead. The reader stays open: a writer let through may
  // still be writing.
  void unblock() const {
    UniqueFd writer(::open(file("fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    if (!reader_)
      reader_ = UniqueFd(::open(file("fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  }

 private:
  template <typename Make>
  void make(std::string_view kind, Make make_it) {
    fs::create_directory(folder(kind));
    if (!make_it(file(kind))) ADD_FAILURE() << "could not make the " << kind << " file";
  }

  test::TempDir dir_;
  UniqueFd socket_;
  mutable UniqueFd reader_;
  std::atomic<bool> stop_{false};
  std::thread writer_;
};

// The answer of one call, run on its own thread. A call that has not
// answered within a generous deadline fails the test; `end_late` then runs
// and the FIFO is given a writer and a reader so that the call ends and the
// suite goes on.
template <typename Body>
auto answer_in_time(const SpecialFiles& files, Body body,
                    const std::function<void()>& end_late = {}) {
  auto answer = std::async(std::launch::async, std::move(body));
  if (answer.wait_for(test::kRaceChecked ? 60s : 10s) != std::future_status::ready) {
    ADD_FAILURE() << "the call did not answer";
    if (end_late) end_late();
    while (answer.wait_for(100ms) != std::future_status::ready) files.unblock();
  }
  return answer.get();
}

TEST(SpecialFiles, EveryCommandThatReadsALocalFileAnswersAtOnce) {
  test::TestApp t;
  SpecialFiles files;
  const std::string not_regular = "not a regular file";
  const std::string no_device = "No such device or address (os error 6)";
  const std::string grew = "file kept growing while it was read";
  struct Case {
    std::string kind;
    // The reading failure; empty where the answer depends on the moment.
    std::string read_error;
    std::string decrypt_error;
  };
  const Case cases[] = {
      {"fifo", not_regular, not_regular},
      {"device", not_regular, not_regular},
      {"socket", no_device, no_device},
      {"growing", "", ""},
      {"endless", grew, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string path = files.file(c.kind);
    auto call = [&](const char* name, Json args) {
      return answer_in_time(files, [&] { return test::call(t.app, name, args); });
    };

    auto read = call("read_local_file_bytes", {{"path", path}});
    if (!c.read_error.empty()) {
      EXPECT_EQ(read, test::err("Failed to read file: " + c.read_error));
    } else if (!read.ok) {
      EXPECT_EQ(read, test::err("Failed to read file: " + grew));
    }

    auto settings = call("import_full_backup", {{"folderPath", files.folder(c.kind).string()}});
    EXPECT_FALSE(settings.ok);
    if (!c.read_error.empty()) {
      EXPECT_EQ(settings, test::err("Failed to read settings.json: " + c.read_error));
    }

    auto decrypted = call(
        "decrypt_command",
        {{"container", path}, {"output", (files.root() / "out").string()}, {"recoveryKey", "x"}});
    EXPECT_FALSE(decrypted.ok);
    if (!c.decrypt_error.empty()) {
      EXPECT_EQ(decrypted, test::err(c.decrypt_error));
    }

    // As the input and inside a tree, what is neither a file nor a folder is
    // stored by its reported size (nothing) and never opened; a growing file
    // by the size the walk saw.
    const std::string output = (files.root() / (c.kind + ".enc.q7")).string();
    for (const std::string& input : {path, files.folder(c.kind).string()}) {
      auto encrypted = call("encrypt_command", {{"paths", {input}}, {"output", output}});
      EXPECT_TRUE(encrypted.ok) << input << ": " << encrypted.json;
    }
  }
}

// An item the walk saw as a file with content can be something else by the
// time its content is read; it is then refused, not read or waited on.
TEST(SpecialFiles, AFileReplacedAfterTheWalkIsRefusedWhenItsContentIsRead) {
  SpecialFiles files;
  fs::create_directory(files.root() / "folder");
  struct Case {
    std::string source;
    std::string error;
  };
  const Case cases[] = {
      {files.file("fifo"), "not a regular file"},
      {files.file("device"), "not a regular file"},
      {files.file("socket"), "No such device or address (os error 6)"},
      {(files.root() / "folder").string(), "Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    std::vector<quorvex::FileEntry> entries(1);
    entries[0].path = "item";
    entries[0].source_path = c.source;
    entries[0].size = 5;  // what the walk saw
    quorvex::ContentReader reader(entries);
    auto piece = answer_in_time(files, [&] { return reader.next_piece(); });
    ASSERT_FALSE(piece);
    EXPECT_NE(piece.error().display().find(c.error), std::string::npos) << piece.error().display();
  }
}

// The margin counts from the size the file had when it was opened: a file
// that grew by exactly the margin is read whole, one byte more fails.
TEST(SpecialFiles, AReadStopsAtItsMarginPastTheSizeTheFileHadWhenOpened) {
  test::TempDir d;
  const std::string path = (d.path() / "log").string();
  std::ofstream(path) << std::string(10, 'a');
  for (std::size_t slack : {20u, 19u}) {
    SCOPED_TRACE(slack);
    auto file = open_regular_file(path);
    ASSERT_TRUE(file) << file.error().display();
    std::ofstream(path, std::ios::app) << std::string(20, 'b');  // after the open
    auto bytes = read_regular_file(*file, slack);
    if (slack == 20) {
      ASSERT_TRUE(bytes) << bytes.error().display();
      EXPECT_EQ(*bytes, std::string(10, 'a') + std::string(20, 'b'));
    } else {
      ASSERT_FALSE(bytes);
      EXPECT_EQ(bytes.error().display(), "file kept growing while it was read");
    }
    std::ofstream(path) << std::string(10, 'a');
  }
}

// Writing a file in place never waits for a reader of a FIFO, nor writes
// into a device or a socket.
TEST(SpecialFiles, WritingALocalFileRefusesWhatIsNotARegularFile) {
  test::TestApp t;
  SpecialFiles files;
  fs::create_symlink(files.file("fifo"), files.root() / "link-to-fifo");
  for (const std::string& path : {files.file("fifo"), files.file("device"), files.file("socket"),
                                  (files.root() / "link-to-fifo").string()}) {
    SCOPED_TRACE(path);
    auto written = answer_in_time(files, [&] {
      return test::call(t.app, "write_local_file", {{"path", path}, {"content", "x"}});
    });
    EXPECT_EQ(written, test::err("Failed to write file: not a regular file"));
  }
}

// A container is never put in place of a FIFO, a device or a socket, named
// as the output or found under the default name in the output folder: the
// call fails with no key and leaves the node as it was. A link at the output
// is replaced by the container, so what it leads to is untouched.
TEST(SpecialFiles, EncryptingOntoWhatIsNotARegularFileRefusesIt) {
  test::TestApp t;
  SpecialFiles files;
  const fs::path input = files.root() / "in";
  std::ofstream(input) << "content";
  const fs::path folder = files.root() / "to-folder";
  fs::create_directory(folder);
  ASSERT_EQ(::mkfifo((folder / "in.enc.q7").c_str(), 0600), 0);
  auto encrypt = [&](const std::string& output) {
    return answer_in_time(files, [&] {
      return test::call(t.app, "encrypt_command",
                        {{"paths", {input.string()}}, {"output", output}});
    });
  };
  struct Case {
    std::string output;
    std::string node;  // the item at the path the container would take
  };
  const Case cases[] = {
      {files.file("fifo"), files.file("fifo")},
      {files.file("device"), files.file("device")},
      {files.file("socket"), files.file("socket")},
      {folder.string(), (folder / "in.enc.q7").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.node);
    struct stat before {};
    ASSERT_EQ(::lstat(c.node.c_str(), &before), 0);
    if (S_ISLNK(before.st_mode)) continue;  // no device could be made here
    EXPECT_EQ(encrypt(c.output), test::err("not a regular file: " + c.node));
    struct stat after {};
    ASSERT_EQ(::lstat(c.node.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    EXPECT_EQ(test::temporaries(fs::path(c.node).parent_path()), std::vector<std::string>{});
  }

  const fs::path link = files.root() / "link-to-fifo";
  fs::create_symlink(files.file("fifo"), link);
  EXPECT_TRUE(encrypt(link.string()).ok);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(link)));
  EXPECT_TRUE(fs::is_fifo(files.file("fifo")));
}

// A restore that meets a FIFO, a device or a socket at a file's path,
// whether the file has content or is empty, refuses it and leaves it as it
// was; the file before it stays restored, none after it is begun.
TEST(SpecialFiles, RestoringOntoWhatIsNotARegularFileRefusesIt) {
  test::TestApp t;
  SpecialFiles files;
  test::CraftedContainer crafted;
  for (const std::uint64_t size : {3, 0}) {
    const std::string bytes = crafted.build(
        test::index_of("r", {test::file_entry("before", 3), test::file_entry("settings.json", size),
                             test::file_entry("after", 5)}),
        {"new" + std::string(size, 'x') + "after"});
    for (const std::string kind : {"fifo", "device", "socket"}) {
      SCOPED_TRACE(testing::Message() << kind << ", size " << size);
      const fs::path out = files.folder(kind), container = files.root() / "c";
      std::ofstream(container, std::ios::binary | std::ios::trunc) << bytes;
      struct stat before {};
      ASSERT_EQ(::lstat(files.file(kind).c_str(), &before), 0);
      if (S_ISLNK(before.st_mode)) continue;  // no device could be made here
      auto restored = answer_in_time(files, [&] {
        return test::call(t.app, "decrypt_command",
                          {{"container", container.string()},
                           {"output", out.string()},
                           {"recoveryKey", crafted.key_text()}});
      });
      EXPECT_EQ(restored, test::err("not a regular file"));
      struct stat after {};
      ASSERT_EQ(::lstat(files.file(kind).c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_mode, before.st_mode);
      EXPECT_EQ(after.st_rdev, before.st_rdev);
      EXPECT_EQ(test::read_bytes(out / "before"), "new");
      EXPECT_FALSE(fs::exists(out / "after"));
      EXPECT_EQ(test::temporaries(out), std::vector<std::string>{});
      fs::remove(out / "before");
    }
  }
}

// An upload reads its local file the same way, alone or inside a folder:
// nothing but a regular file is sent (the refusal names the file, which a
// folder's upload may have met deep inside), and a file that keeps growing
// stops at a margin past the size it had when opened. The session goes on.
TEST(SpecialFiles, EveryUploadOfALocalFileAnswersAtOnce) {
  test::SshApp t;
  const std::string session = t.connect(t.password_server());
  struct RemoteFolder {
    std::string path = std::string("/home/") + test::SshServer::kUser + "/special-" + new_id();
    ~RemoteFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
  } root;
  auto run = [&](const char* command, Json args) {
    args["sessionId"] = session;
    return test::call(t.app, command, std::move(args));
  };
  ASSERT_EQ(run("sftp_create_folder", {{"path", root.path}}), test::ok("null"));
  SpecialFiles files;
  auto refused = [&](std::string_view kind) {
    return "Failed to open local file: " + shown_path(files.file(kind)) + ": not a regular file";
  };
  struct Case {
    std::string kind;
    std::string error;  // empty where the answer depends on the moment
  };
  const Case cases[] = {
      {"fifo", refused("fifo")},
      {"device", refused("device")},
      {"socket", "Failed to open local file: No such device or address (os error 6)"},
      {"growing", ""},
      {"endless", "Failed to read from local file: file kept growing while it was read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string remote = root.path + "/" + c.kind;
    auto upload = [&](const char* command, Json args) {
      return answer_in_time(
          files, [&] { return run(command, args); },
          [&] {
            (void)test::call(t.app, "ssh_disconnect", {{"sessionId", session}});
          });
    };
    auto file =
        upload("sftp_upload_file",
               {{"localPath", files.file(c.kind)}, {"remotePath", remote}, {"transferId", "t"}});
    auto tree = upload("sftp_upload_dir", {{"localDir", files.folder(c.kind).string()},
                                           {"remoteDir", remote + "-dir"}});
    if (c.error.empty()) continue;
    EXPECT_EQ(file, test::err("SSH error: " + c.error));
    EXPECT_EQ(tree, test::err("SSH error: " + c.error));
    if (c.kind != "endless") {
      EXPECT_FALSE(fs::exists(remote)) << "refused before the remote file was made";
      EXPECT_FALSE(fs::exists(remote + "-dir/settings.json"));
    }
  }
  std::ofstream(files.root() / "plain") << "plain";
  EXPECT_EQ(run("sftp_upload_file", {{"localPath", (files.root() / "plain").string()},
                                     {"remotePath", root.path + "/plain"},
                                     {"transferId", "t"}}),
            test::ok("null"));
  EXPECT_EQ(*read_file(root.path + "/plain"), "plain");
}

}  // namespace
}  // namespace orvane
