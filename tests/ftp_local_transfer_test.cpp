// FTP transfers straight between the server and a local file: the bytes
// never pass through the answer, a failed download leaves the old file as it
// was, and every failure answers as a download followed by write_local_file,
// or read_local_file_bytes followed by an upload, did.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <future>
#include <random>
#include <set>

#include "core/fs_util.h"
#include "ftp_app.h"
#include "ftp_fake_server.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::call;
using test::err;
using test::FakeFtpServer;
using test::FtpApp;
using test::ok;
using test::ShortTimeLimit;

// Every byte value, then pseudo-random bytes.
std::string mixed_bytes(std::size_t size) {
  std::mt19937_64 random(7);
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i < 256 ? i : random());
  return bytes;
}

void put_file(const fs::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// What a folder holds: a temporary file left behind shows here.
std::set<std::string> folder_names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

Answer download_to(FtpApp& t, const std::string& id, const std::string& remote,
                   const std::string& local) {
  return call(t.app, "ftp_download_file",
              {{"sessionId", id}, {"remotePath", remote}, {"localPath", local}});
}

Answer upload_from(FtpApp& t, const std::string& id, const std::string& local,
                   const std::string& remote) {
  // As the page sends it: `content` null, its in-memory form unused.
  return call(
      t.app, "ftp_upload_file",
      {{"sessionId", id}, {"remotePath", remote}, {"content", nullptr}, {"localPath", local}});
}

TEST(FtpLocalTransfer, ByteExactBothWaysInBothModes) {
  FtpApp t;
  test::TempDir d;
  const std::string bytes = mixed_bytes((5 << 20) + 123);  // several blocks and a part
  const mode_t umask_bits = ::umask(022);
  ::umask(umask_bits);
  for (auto [mode, passive] : {std::pair{"passive", Json(nullptr)}, {"active", Json(false)}}) {
    SCOPED_TRACE(mode);
    auto id = t.session({{"usePassiveMode", passive}});
    const auto dir = d.path() / mode;
    fs::create_directory(dir);
    const std::string remote = std::string("/local-") + mode;
    put_file(dir / "up.bin", bytes);

    ASSERT_EQ(upload_from(t, id, (dir / "up.bin").string(), remote), ok("null"));
    EXPECT_TRUE(*read_file(t.ftpd.root() / remote.substr(1)) == bytes);

    // A new file gets the mode a local write gives; a file replaced keeps its own.
    ASSERT_EQ(download_to(t, id, remote, (dir / "new.bin").string()), ok("null"));
    EXPECT_TRUE(*read_file(dir / "new.bin") == bytes);
    EXPECT_EQ(mode_of(dir / "new.bin"), 0644u & ~umask_bits);
    put_file(dir / "old.bin", "old contents");
    ::chmod((dir / "old.bin").c_str(), 0600);
    ASSERT_EQ(download_to(t, id, remote, (dir / "old.bin").string()), ok("null"));
    EXPECT_TRUE(*read_file(dir / "old.bin") == bytes);
    EXPECT_EQ(mode_of(dir / "old.bin"), 0600u);

    put_file(dir / "empty", "");
    ASSERT_EQ(upload_from(t, id, (dir / "empty").string(), remote), ok("null"));
    EXPECT_EQ(fs::file_size(t.ftpd.root() / remote.substr(1)), 0u);
    ASSERT_EQ(download_to(t, id, remote, (dir / "old.bin").string()), ok("null"));
    EXPECT_EQ(fs::file_size(dir / "old.bin"), 0u);
    EXPECT_EQ(folder_names(dir), (std::set<std::string>{"empty", "new.bin", "old.bin", "up.bin"}));
  }
}

// The temporary file beside the target must fit in the folder too, however
// long the target's name.
TEST(FtpLocalTransfer, DownloadsToTheLongestName) {
  FtpApp t;
  test::TempDir d;
  auto id = t.session();
  put_file(t.ftpd.root() / "long-src", "long");
  const auto target = d.path() / std::string(255, 'n');
  ASSERT_EQ(download_to(t, id, "/long-src", target.string()), ok("null"));
  EXPECT_EQ(*read_file(target), "long");
  EXPECT_EQ(folder_names(d.path()), std::set<std::string>{std::string(255, 'n')});
}

// The failure texts are those of the whole-file road, in its order: the
// download's own failure before a local one, a local read before the upload.
TEST(FtpLocalTransfer, FailuresAnswerAsTheWholeFileCommands) {
  FtpApp t;
  test::TempDir d;
  auto id = t.session();
  put_file(t.ftpd.root() / "local-src", "remote bytes");
  const auto kept = d.path() / "kept";
  put_file(kept, "old contents");
  fs::create_directory(d.path() / "dir");
  const auto fifo = d.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string missing_dir = (d.path() / "no" / "f").string();
  const std::string with_nul = (d.path() / "f").string() + std::string("\0x", 2);
  const std::string dir = (d.path() / "dir").string();
  // What write_local_file answers for a path it cannot write (it writes nothing there).
  auto write_answer = [&](const std::string& path) {
    return call(t.app, "write_local_file", {{"path", path}, {"content", "x"}});
  };
  auto read_answer = [&](const std::string& path) {
    return call(t.app, "read_local_file_bytes", {{"path", path}});
  };

  struct Case {
    const char* name;
    const char* command;
    Json args;
    Answer expected;
    bool server_text = false;  // the answer goes on with the server's own text
  };
  const Case cases[] = {
      {"download into a missing folder",
       "ftp_download_file",
       {{"remotePath", "/local-src"}, {"localPath", missing_dir}},
       write_answer(missing_dir)},
      {"download onto a folder",
       "ftp_download_file",
       {{"remotePath", "/local-src"}, {"localPath", dir}},
       write_answer(dir)},
      {"download to a path with NUL",
       "ftp_download_file",
       {{"remotePath", "/local-src"}, {"localPath", with_nul}},
       write_answer(with_nul)},
      {"download onto a FIFO",
       "ftp_download_file",
       {{"remotePath", "/local-src"}, {"localPath", fifo.string()}},
       err("Failed to write file: not a regular file")},
      {"missing remote file into a missing folder",
       "ftp_download_file",
       {{"remotePath", "/none"}, {"localPath", missing_dir}},
       err("FTP error: Failed to download: 550 "),
       true},
      {"missing remote file over a kept file",
       "ftp_download_file",
       {{"remotePath", "/none"}, {"localPath", kept.string()}},
       err("FTP error: Failed to download: 550 "),
       true},
      {"upload of a missing file",
       "ftp_upload_file",
       {{"remotePath", "/local-up"}, {"localPath", missing_dir}},
       read_answer(missing_dir)},
      {"upload of a folder",
       "ftp_upload_file",
       {{"remotePath", "/local-up"}, {"localPath", dir}},
       read_answer(dir)},
      {"upload of a FIFO",
       "ftp_upload_file",
       {{"remotePath", "/local-up"}, {"localPath", fifo.string()}},
       read_answer(fifo.string())},
      {"upload of a device",
       "ftp_upload_file",
       {{"remotePath", "/local-up"}, {"localPath", "/dev/null"}},
       read_answer("/dev/null")},
      {"upload from a path with NUL",
       "ftp_upload_file",
       {{"remotePath", "/local-up"}, {"localPath", with_nul}},
       read_answer(with_nul)},
      {"upload of a missing file on no session",
       "ftp_upload_file",
       {{"sessionId", "no-such-session"}, {"remotePath", "/local-up"}, {"localPath", missing_dir}},
       read_answer(missing_dir)},
      {"upload of neither content nor a local file",
       "ftp_upload_file",
       {{"remotePath", "/local-up"}},
       err("invalid args `content` for command `ftp_upload_file`: command ftp_upload_file "
           "missing required key content")},
      {"upload of both content and a local file",
       "ftp_upload_file",
       {{"remotePath", "/local-up"}, {"content", {1}}, {"localPath", kept.string()}},
       err("invalid args `content` for command `ftp_upload_file`: not taken together with "
           "localPath")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.expected.ok);
    Json args = c.args;
    if (!args.contains("sessionId")) args["sessionId"] = id;
    auto answer = call(t.app, c.command, args);
    if (c.server_text) {
      const std::string start = c.expected.json.substr(0, c.expected.json.size() - 1);
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(answer.json.rfind(start, 0), 0u) << answer.json;
    } else {
      EXPECT_EQ(answer, c.expected);
    }
  }
  EXPECT_EQ(*read_file(kept), "old contents");
  EXPECT_TRUE(fs::exists(fifo) && !fs::is_regular_file(fifo));
  EXPECT_FALSE(fs::exists(t.ftpd.root() / "local-up")) << "nothing was stored";
  EXPECT_EQ(folder_names(d.path()), (std::set<std::string>{"dir", "fifo", "kept"}));
  // The session is still in step.
  EXPECT_EQ(download_to(t, id, "/local-src", (d.path() / "dir" / "got").string()), ok("null"));
  EXPECT_EQ(*read_file(d.path() / "dir" / "got"), "remote bytes");
}

// A download that breaks after part of the file arrived (more than a block,
// so part of it reached the disk) leaves the old file and nothing else, and
// a stalled data connection ends within the time limit.
TEST(FtpLocalTransfer, BrokenDownloadLeavesTheOldFileAlone) {
  using Control = FakeFtpServer::Control;
  const std::string part = mixed_bytes(3 << 20);
  struct Case {
    const char* name;
    std::function<void(Control&, UniqueFd&)> after_part;  // the data connection still open
    const char* error;
  };
  const Case cases[] = {
      {"refused at the end",
       [](Control& c, UniqueFd& data) {
         data.reset();
         c.reply("451 local error");
         c.wait_closed();
       },
       "FTP error: Failed to download: 451 local error"},
      {"data connection reset",
       [](Control& c, UniqueFd& data) {
         linger reset{1, 0};
         ::setsockopt(data.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
         data.reset();
         c.reply("426 aborted");
         c.wait_closed();
       },
       "FTP error: Failed to download: connection reset by peer"},
      {"server gone", [](Control& c, UniqueFd&) { c.hang_up(); },
       "FTP error: Failed to download: connection lost"},
      {"data stalls", [](Control& c, UniqueFd&) { c.wait_closed(8000); },
       "FTP error: Failed to download: timed out waiting for the server"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    FtpApp t;
    test::TempDir d;
    ShortTimeLimit limit(1000ms);
    FakeFtpServer fake([&](Control& c) {
      c.greet_and_log_in();
      auto data = c.passive();
      c.answer("150 sending");
      test::send_text(data.get(), part);
      k.after_part(c, data);
    });
    ASSERT_EQ(t.connect(k.name, t.add_server(Json::object(), fake.port())), ok("null"));
    const auto dest = d.path() / "dest";
    put_file(dest, "old contents");
    auto answer =
        std::async(std::launch::async, [&] { return download_to(t, k.name, "f", dest.string()); });
    ASSERT_EQ(answer.wait_for(10s), std::future_status::ready) << "the wait has a limit";
    EXPECT_EQ(answer.get(), err(k.error));
    EXPECT_EQ(*read_file(dest), "old contents");
    EXPECT_EQ(folder_names(d.path()), std::set<std::string>{"dest"});
    ftp_client::session_registry().remove(k.name);
  }
}

// A server that stops taking the data cannot hold an upload from disk.
TEST(FtpLocalTransfer, StalledUploadEndsWithinTheTimeLimit) {
  FtpApp t;
  test::TempDir d;
  ShortTimeLimit limit(1000ms);
  std::promise<void> release;
  auto released = release.get_future();
  FakeFtpServer fake([&](FakeFtpServer::Control& c) {
    c.greet_and_log_in();
    auto data = c.passive(test::Intake::Small);
    c.answer("150 send it");
    released.wait_for(20s);  // reads nothing
  });
  ASSERT_EQ(t.connect("deaf-data", t.add_server(Json::object(), fake.port())), ok("null"));
  put_file(d.path() / "big", std::string(4 << 20, 'x'));  // many times what the buffers hold
  auto answer = std::async(std::launch::async, [&] {
    return upload_from(t, "deaf-data", (d.path() / "big").string(), "f");
  });
  const bool answered = answer.wait_for(10s) == std::future_status::ready;
  release.set_value();
  EXPECT_TRUE(answered);
  EXPECT_EQ(answer.get(), err("FTP error: Failed to upload: timed out waiting for the server"));
  ftp_client::session_registry().remove("deaf-data");
}

// When the bytes to upload fail part-way, the server must not see the end of
// a complete file: the data connection is reset, not closed.
TEST(FtpLocalTransfer, UploadWhoseSourceFailsResetsTheDataConnection) {
  bool reset = false;
  FakeFtpServer fake([&](FakeFtpServer::Control& c) {
    c.greet_and_log_in();
    auto data = c.passive();
    c.answer("150 send it");
    char buffer[4096];
    ssize_t n;
    while ((n = ::recv(data.get(), buffer, sizeof buffer, 0)) > 0) {
    }
    reset = n < 0 && errno == ECONNRESET;
    c.reply("426 aborted");
    c.wait_closed();
  });
  const auto deadline = ftp_client::Clock::now() + 5000ms;
  auto connection = ftp_client::FtpConnection::open("127.0.0.1", fake.port(), 5000ms, deadline);
  ASSERT_TRUE(connection);
  ASSERT_TRUE((*connection)->login("u", "p", deadline));
  int calls = 0;
  auto stored = (*connection)->store("f", [&]() -> Result<std::string_view> {
    if (calls++ == 0) return std::string_view("first part");
    return fail(AppError::text("the disk failed"));
  });
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().to_string(), "the disk failed");
  connection->reset();  // closes without QUIT
  fake.join();
  EXPECT_TRUE(reset);
}

}  // namespace
}  // namespace orvane
