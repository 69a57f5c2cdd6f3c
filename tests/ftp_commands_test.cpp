// The FTP commands against a real FTP server (pyftpdlib) on 127.0.0.1.
#include <gtest/gtest.h>

#include <fstream>

#include "core/fs_util.h"
#include "ftp_app.h"
#include "ftp_fake_server.h"

namespace orvane {
namespace {

using test::byte_list;
using test::call;
using test::err;
using test::FtpApp;
using test::FtpServer;
using test::ok;

// Every byte value, with CR LF, a lone LF and a lone CR inside.
std::string all_bytes() {
  // The mixed line endings come first, so any line-ending translation would change the bytes. They
  // are followed by 0..255 and 255..0, for 16 + 512 = 528 bytes.
  std::string bytes = "line\r\nnext\nlast\r";
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  for (int i = 255; i >= 0; --i) bytes += static_cast<char>(i);
  return bytes;
}

void write_bytes(const std::filesystem::path& p, const std::string& bytes) {
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // next line reads it.
  std::ofstream(p, std::ios::binary) << bytes;
}

// Each add_server call saves a new server, so every connect below uses its own settings.
TEST(FtpConnect, LogsInOrSaysWhyNot) {
  FtpApp t;
  EXPECT_EQ(t.connect("a", t.add_server()), ok("null"));

  auto wrong = t.connect("b", t.add_server({{"password", "wrong"}}));
  EXPECT_FALSE(wrong.ok);
  // rfind(prefix, 0) == 0 is a prefix test; the text after the 530 code comes from the server.
  EXPECT_EQ(wrong.json.rfind("\"FTP error: Login failed: 530 ", 0), 0u) << wrong.json;

  EXPECT_EQ(t.connect("c", "no-such-server"), err("Not found: Server not found: no-such-server"));
  Json no_password = {{"password", nullptr}};
  // A missing password is refused before any connection, for ftp and ftps alike.
  EXPECT_EQ(t.connect("d", t.add_server(no_password)),
            err("Password is required for FTP connection"));
  EXPECT_EQ(t.connect("d", t.add_server({{"password", nullptr}, {"protocol", "ftps"}})),
            err("Password is required for FTP connection"));

  // A port nobody listens on.
  int port = 0;
  { auto closed = test::listen_on("127.0.0.1", port); }
  // The port came from a listener closed at the end of its block, so nothing listens there and the
  // connect is refused.
  EXPECT_EQ(t.connect("e", t.add_server(Json::object(), port)),
            err("FTP error: Failed to connect: Connection refused"));

  // The failed attempts left the first session working.
  EXPECT_TRUE(call(t.app, "ftp_list_directory", {{"sessionId", "a"}, {"path", "/"}}).ok);
}

// TestApp never opens a profile, so the command fails before looking up the server.
TEST(FtpConnect, NeedsAnOpenProfile) {
  test::TestApp t;
  EXPECT_EQ(call(t.app, "ftp_connect", {{"sessionId", "a"}, {"serverId", "x"}}),
            err("Authentication error: No active profile"));
}

// A second disconnect of the same id still answers null.
TEST(FtpCommands, UnknownOrDisconnectedSessionIsNotFound) {
  FtpApp t;
  auto id = t.session();
  EXPECT_EQ(call(t.app, "ftp_disconnect", {{"sessionId", id}}), ok("null"));
  EXPECT_EQ(call(t.app, "ftp_disconnect", {{"sessionId", id}}), ok("null"));
  const std::vector<std::pair<std::string, Json>> calls = {
      {"ftp_list_directory", {{"path", "/"}}},
      {"ftp_download_file", {{"remotePath", "f"}}},
      {"ftp_upload_file", {{"remotePath", "f"}, {"content", Json::array()}}},
      {"ftp_delete_file", {{"path", "f"}}},
      {"ftp_delete_directory", {{"path", "d"}}},
      {"ftp_create_directory", {{"path", "d"}}},
      {"ftp_rename", {{"from", "a"}, {"to", "b"}}},
  };
  // A disconnected session and an id never connected give the same error for every command.
  for (const std::string& session : {id, std::string("never-connected")}) {
    // args is copied on each iteration, so the added sessionId does not stay in the shared list.
    for (auto [name, args] : calls) {
      args["sessionId"] = session;
      EXPECT_EQ(call(t.app, name, args), err("FTP error: Session not found")) << name;
    }
  }
}

// Both data-connection modes carry every byte value unchanged both ways.
TEST(FtpTransfer, RoundTripIsByteExactInBothModes) {
  FtpApp t;
  const std::string bytes = all_bytes();
  // A null usePassiveMode is the case labelled passive; an explicit false is the active one.
  for (auto [mode, passive] : {std::pair{"passive", Json(nullptr)}, {"active", Json(false)}}) {
    SCOPED_TRACE(mode);
    auto id = t.session({{"usePassiveMode", passive}});
    const std::string name = std::string("round-") + mode;
    ASSERT_EQ(call(t.app, "ftp_upload_file",
                   {{"sessionId", id}, {"remotePath", "/" + name}, {"content", byte_list(bytes)}}),
              ok("null"));
    // The file on the server's disk is checked directly, so a translation applied the same way on
    // upload and download could not pass unnoticed.
    EXPECT_EQ(*read_file(t.ftpd.root() / name), bytes);
    EXPECT_EQ(call(t.app, "ftp_download_file", {{"sessionId", id}, {"remotePath", "/" + name}}),
              ok(byte_list(bytes).dump()));

    // Uploading an empty array truncates the existing file to zero bytes.
    ASSERT_EQ(call(t.app, "ftp_upload_file",
                   {{"sessionId", id}, {"remotePath", "/" + name}, {"content", Json::array()}}),
              ok("null"));
    EXPECT_EQ(std::filesystem::file_size(t.ftpd.root() / name), 0u);
    EXPECT_EQ(call(t.app, "ftp_download_file", {{"sessionId", id}, {"remotePath", "/" + name}}),
              ok("[]"));
  }
}

TEST(FtpTransfer, ContentMustBeBytes) {
  FtpApp t;
  auto id = t.session();
  // 256 lies outside a byte, so the arguments fail to parse; a string is rejected too. Neither
  // writes a file, as checked below.
  auto too_big = call(t.app, "ftp_upload_file",
                      {{"sessionId", id}, {"remotePath", "/x"}, {"content", {1, 256}}});
  EXPECT_FALSE(too_big.ok);
  EXPECT_NE(too_big.json.find("invalid args `content` for command `ftp_upload_file`"),
            std::string::npos);
  EXPECT_FALSE(
      call(t.app, "ftp_upload_file", {{"sessionId", id}, {"remotePath", "/x"}, {"content", "text"}})
          .ok);
  EXPECT_FALSE(std::filesystem::exists(t.ftpd.root() / "x"));
}

TEST(FtpListing, ListsTheServersDirectoryAndSetsTheWorkingDirectory) {
  FtpApp t;
  const auto dir = t.ftpd.root() / "listed";
  std::filesystem::create_directories(dir / "docs");
  // The double space tests that listing entries keep inner spaces instead of being split on
  // whitespace.
  write_bytes(dir / "two  spaces", "12345");
  write_bytes(dir / "plain", "abc");
  // The symlink must show up with an 'l' permission prefix.
  std::filesystem::create_symlink("plain", dir / "link");
  auto id = t.session();

  // With or without a trailing slash, entry paths come out the same, e.g. "/listed/docs".
  for (const std::string& path : {std::string("/listed"), std::string("/listed/")}) {
    auto a = call(t.app, "ftp_list_directory", {{"sessionId", id}, {"path", path}});
    ASSERT_TRUE(a.ok) << a.json;
    std::map<std::string, Json> by_name;
    for (const auto& f : Json::parse(a.json)) by_name[f["name"]] = f;
    ASSERT_EQ(by_name.size(), 4u) << a.json;
    EXPECT_EQ(by_name["docs"]["path"], "/listed/docs");
    EXPECT_EQ(by_name["docs"]["is_directory"], true);
    EXPECT_EQ(by_name["docs"]["permissions"].get<std::string>().substr(0, 1), "d");
    EXPECT_EQ(by_name["two  spaces"]["size"], 5);
    EXPECT_EQ(by_name["two  spaces"]["path"], "/listed/two  spaces");
    EXPECT_EQ(by_name["plain"]["is_directory"], false);
    EXPECT_EQ(by_name["link"]["permissions"].get<std::string>().substr(0, 1), "l");
    // The keys in their order.
    std::vector<std::string> keys;
    // OrderedJson keeps the keys in the order they were sent.
    const auto first = OrderedJson::parse(a.json)[0];
    for (auto it = first.begin(); it != first.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "path", "size", "is_directory", "modified",
                                              "permissions"}));
  }
  // A name that keeps two spaces names the real file, relative to the listed directory.
  EXPECT_EQ(call(t.app, "ftp_download_file", {{"sessionId", id}, {"remotePath", "two  spaces"}}),
            ok("[49,50,51,52,53]"));

  auto empty = t.ftpd.root() / "empty";
  std::filesystem::create_directories(empty);
  EXPECT_EQ(call(t.app, "ftp_list_directory", {{"sessionId", id}, {"path", "/empty"}}), ok("[]"));

  // The listing changes directory first, so a missing directory fails there with a 550 reply.
  auto missing = call(t.app, "ftp_list_directory", {{"sessionId", id}, {"path", "/missing"}});
  EXPECT_EQ(missing.json.rfind("\"FTP error: Failed to change directory: 550 ", 0), 0u)
      << missing.json;
}

TEST(FtpOperations, WorkAndReportTheServersRefusal) {
  FtpApp t;
  auto id = t.session();
  auto op = [&](const std::string& name, Json args) {
    args["sessionId"] = id;
    return call(t.app, name, args);
  };
  // The prefix ends in ": 5", so only a 5xx reply from the server passes.
  auto refused = [](const Answer& a, const std::string& text) {
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.json.rfind("\"FTP error: " + text + ": 5", 0), 0u) << a.json;
  };
  const auto root = t.ftpd.root();

  EXPECT_EQ(op("ftp_create_directory", {{"path", "/ops"}}), ok("null"));
  EXPECT_TRUE(std::filesystem::is_directory(root / "ops"));
  // Creating an existing directory is refused.
  refused(op("ftp_create_directory", {{"path", "/ops"}}), "Failed to create directory");

  write_bytes(root / "ops" / "f", "x");
  // A non-empty directory cannot be removed. The lines below also refuse deleting a directory as a
  // file, downloading a directory or a missing file, and renaming a missing file.
  refused(op("ftp_delete_directory", {{"path", "/ops"}}), "Failed to delete directory");
  refused(op("ftp_delete_file", {{"path", "/ops"}}), "Failed to delete");
  refused(op("ftp_download_file", {{"remotePath", "/ops"}}), "Failed to download");
  refused(op("ftp_download_file", {{"remotePath", "/ops/none"}}), "Failed to download");
  refused(op("ftp_rename", {{"from", "/ops/none"}, {"to", "/ops/g"}}), "Failed to rename");

  EXPECT_EQ(op("ftp_rename", {{"from", "/ops/f"}, {"to", "/ops/g"}}), ok("null"));
  EXPECT_TRUE(std::filesystem::exists(root / "ops" / "g"));
  EXPECT_EQ(op("ftp_delete_file", {{"path", "/ops/g"}}), ok("null"));
  EXPECT_FALSE(std::filesystem::exists(root / "ops" / "g"));
  // The directory is removed only after its one file is gone.
  EXPECT_EQ(op("ftp_delete_directory", {{"path", "/ops"}}), ok("null"));
  EXPECT_FALSE(std::filesystem::exists(root / "ops"));

  // The session still works after the refusals.
  EXPECT_TRUE(op("ftp_list_directory", {{"path", "/"}}).ok);
}

// Connecting twice with one id replaces the session; the id still works afterwards.
TEST(FtpConnect, SameIdReplacesTheSession) {
  FtpApp t;
  auto server = t.add_server();
  EXPECT_EQ(t.connect("same", server), ok("null"));
  EXPECT_EQ(t.connect("same", server), ok("null"));
  EXPECT_TRUE(call(t.app, "ftp_list_directory", {{"sessionId", "same"}, {"path", "/"}}).ok);
}

}  // namespace
}  // namespace orvane
