// The SFTP client against the real sshd: files, directories and errors.
#include "sftp_client/sftp_session.h"

#include <gtest/gtest.h>

#include <random>

#include "core/new_id.h"
#include "ssh_fixture.h"
#include "support.h"

namespace orvane {
namespace {

using test::SshServer;

// Each instance connects to the shared sshd with its own known_hosts file, starts an SFTP session
// and makes a fresh directory under the user's home, named by a new id, so tests never share
// files. The members must stay in this order because `conn` reads `dir` and the constructor reads
// `root`.
struct Sftp {
  test::TempDir dir;
  std::shared_ptr<ssh_wire::Connection> conn =
      SshServer::shared().connect(dir.path() / "known_hosts");
  std::unique_ptr<sftp_client::Session> session;
  std::string root = std::string("/home/") + SshServer::kUser + "/sftp-" + new_id();

  Sftp() {
    auto s = sftp_client::Session::start(*conn, ssh_wire::SessionHold::Passing);
    // A failed start or mkdir aborts the whole process rather than failing only the current test.
    if (!s) std::abort();
    session = std::move(*s);
    if (!session->mkdir(root)) std::abort();
  }
  // The directory is removed on the host, so cleanup still happens when the session is already
  // dead.
  ~Sftp() { std::system(("rm -rf '" + root + "'").c_str()); }

  // The producer returns successive slices of at most 100000 bytes and then an empty string once
  // `at` passes the end. A 3,000,001-byte file goes as 30 full slices and a 1-byte slice, and an
  // empty file yields only the empty slice. A failing ASSERT returns from `put` alone.
  void put(const std::string& path, const std::string& bytes) {
    auto h =
        session->open(path, sftp_client::kWrite | sftp_client::kCreate | sftp_client::kTruncate);
    ASSERT_TRUE(h) << h.error().message;
    std::size_t at = 0;
    auto w = session->write_all(*h, [&]() -> Expected<std::string, sftp_client::Error> {
      std::string piece = bytes.substr(at, 100000);
      at += piece.size();
      return piece;
    });
    ASSERT_TRUE(w) << w.error().message;
    ASSERT_TRUE(session->flush(*h));
  }
  // EXPECT is used rather than ASSERT because this helper returns a value. The callback appends
  // each chunk of at most 32768 bytes and returns true.
  std::string get(const std::string& path) {
    auto h = session->open(path, sftp_client::kRead);
    EXPECT_TRUE(h);
    std::string out;
    auto r = session->read_all(*h, 32768, [&](std::string_view d) {
      out += d;
      return true;
    });
    EXPECT_TRUE(r) << r.error().message;
    return out;
  }
};

TEST(SftpSession, FilesRoundTripByteForByte) {
  Sftp s;
  std::mt19937 rng(7);
  // The sizes are empty, one byte, exactly one read chunk, and just past 30 write slices. The
  // fixed seed keeps the content the same on every run.
  for (std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{32768}, std::size_t{3'000'001}}) {
    std::string bytes(size, '\0');
    for (auto& c : bytes) c = static_cast<char>(rng());
    std::string path = s.root + "/f" + std::to_string(size);
    s.put(path, bytes);
    EXPECT_EQ(s.get(path), bytes) << size;
    auto st = s.session->stat(path);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->size, size);
    EXPECT_FALSE(st->is_directory());
  }
  EXPECT_TRUE(s.session->has_extension("fsync@openssh.com"));
}

TEST(SftpSession, DirectoriesAndRenames) {
  Sftp s;
  ASSERT_TRUE(s.session->mkdir(s.root + "/sub"));
  s.put(s.root + "/sub/a.txt", "alpha");
  ASSERT_TRUE(s.session->rename(s.root + "/sub/a.txt", s.root + "/sub/b.txt"));
  auto listed = s.session->list_dir(s.root + "/sub");
  ASSERT_TRUE(listed);
  std::set<std::string> names;
  for (const auto& e : *listed) names.insert(e.name);
  // The server lists "." and "..", so they are expected alongside the renamed file.
  EXPECT_EQ(names, (std::set<std::string>{".", "..", "b.txt"}));
  auto st = s.session->stat(s.root + "/sub");
  ASSERT_TRUE(st);
  EXPECT_TRUE(st->is_directory());
  EXPECT_EQ(*s.session->realpath(s.root + "/sub/../sub"), s.root + "/sub");
  EXPECT_TRUE(s.session->remove(s.root + "/sub/b.txt"));
  EXPECT_TRUE(s.session->rmdir(s.root + "/sub"));
}

TEST(SftpSession, ErrorsCarryTheServersStatus) {
  Sftp s;
  auto missing = s.session->open(s.root + "/nope", sftp_client::kRead);
  ASSERT_FALSE(missing);
  // Code 2 is the SFTP status for a missing file, passed through from the server.
  EXPECT_EQ(missing.error().code, 2u);
  EXPECT_EQ(missing.error().message, "No such file");
  // Making an existing directory fails, and its code is left unchecked.
  auto again = s.session->mkdir(s.root);
  ASSERT_FALSE(again);
  EXPECT_EQ(s.session->list_dir(s.root + "/nope").error().code, 2u);
  // The session still works after errors.
  EXPECT_TRUE(s.session->mkdir(s.root + "/ok"));
}

TEST(SftpSession, AClosedConnectionFailsInsteadOfHanging) {
  Sftp s;
  s.conn->disconnect();
  auto r = s.session->stat(s.root);
  ASSERT_FALSE(r);
  // Code 7 is the SFTP status for a lost connection.
  EXPECT_EQ(r.error().code, 7u);
}

// A server that never answers CLOSE: what the session keeps of the requests
// left unanswered is bounded, and past the bound the session ends saying so.
TEST(SftpSession, RequestsTheServerLeavesUnansweredAreBounded) {
  test::TempDir dir;
  SshServer& sshd =
      SshServer::with_sftp(std::string(ORVANE_TEST_FIXTURES) + "/hostile_sftp_server.py");
  auto conn = sshd.connect(dir.path() / "known_hosts");
  auto session = sftp_client::Session::start(*conn, ssh_wire::SessionHold::Passing);
  ASSERT_TRUE(session) << session.error().message;
  std::optional<sftp_client::Error> ended;
  // The 10000 cap turns a missing bound into a failed assertion instead of an endless loop.
  for (int i = 0; i < 10000 && !ended; ++i) {
    auto file = (*session)->open("/srv/unclosed.txt", sftp_client::kRead);
    if (!file) ended = file.error();
  }
  ASSERT_TRUE(ended) << "every unanswered CLOSE was kept";
  EXPECT_EQ(ended->message, "the server left too many requests unanswered");
  EXPECT_FALSE((*session)->usable());
}

}  // namespace
}  // namespace orvane
