// The file manager's remote side through the dispatcher, against the test sshd.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <optional>
#include <random>
#include <regex>

#include "commands/transfer_progress.h"
#include "core/fs_util.h"
#include "core/new_id.h"
#include "core/unique_fd.h"
#include "insights/insights_collector.h"
#include "sftp_client/sftp_client.h"
#include "ssh_app.h"
#include "state/profile_member.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::call;
using test::err;
using test::ok;
using test::SshServer;

struct Remote : test::SshApp {
  std::string session = connect(password_server());
  std::string root = std::string("/home/") + SshServer::kUser + "/files-" + new_id();
  test::TempDir local;

  explicit Remote(SshServer& server = SshServer::shared()) : SshApp(server) {
    EXPECT_EQ(call(app, "sftp_create_folder", {{"sessionId", session}, {"path", root}}),
              ok("null"));
  }
  ~Remote() { std::system(("rm -rf '" + root + "'").c_str()); }

  Answer run(const char* command, Json args) {
    args["sessionId"] = session;
    return call(app, command, std::move(args));
  }
};

std::string random_bytes(std::size_t n) {
  std::mt19937 rng(static_cast<unsigned>(n));
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

TEST(SftpTransfers, FilesGoUpAndComeBackWithProgressEvents) {
  Remote r;
  std::string bytes = random_bytes(1'500'000);
  fs::path up = r.local.path() / "up.bin";
  std::ofstream(up, std::ios::binary) << bytes;
  EXPECT_EQ(r.run("sftp_upload_file", {{"localPath", up.string()},
                                       {"remotePath", r.root + "/f.bin"},
                                       {"transferId", "t-up"}}),
            ok("null"));
  fs::path down = r.local.path() / "down.bin";
  EXPECT_EQ(r.run("sftp_download_file", {{"remotePath", r.root + "/f.bin"},
                                         {"localPath", down.string()},
                                         {"transferId", "t-down"}}),
            ok("null"));
  EXPECT_EQ(*read_file(down), bytes);

  auto progress = r.events("transfer-progress");
  ASSERT_FALSE(progress.empty());
  const Json& last = progress.back();
  EXPECT_EQ(last["transfer_id"], "t-down");
  EXPECT_EQ(last["progress"], 100);
  EXPECT_EQ(last["bytes_transferred"], bytes.size());
  EXPECT_EQ(last["total_bytes"], bytes.size());
  std::string raw;
  for (const auto& e : r.shell->events()) {
    if (e.name == "transfer-progress") raw = e.payload_json;
  }
  EXPECT_EQ(raw.find("{\"bytes_transferred\":"), 0u) << "keys in byte order: " << raw;
  auto complete = r.events("transfer-complete");
  ASSERT_EQ(complete.size(), 2u);
  EXPECT_EQ(complete[0], (Json{{"transfer_id", "t-up"}}));
  EXPECT_EQ(complete[1], (Json{{"transfer_id", "t-down"}}));
}

// Sizes at the edges of the transfer's chunks (256 KiB), of the buffers'
// compaction (64 KiB) and of the data kept in flight (4 MiB).
TEST(SftpTransfers, FilesAtBufferBoundariesArriveExactly) {
  Remote r;
  for (std::size_t size : {std::size_t{65535}, std::size_t{65537}, std::size_t{262143},
                           std::size_t{262144}, std::size_t{262145}, std::size_t{(4u << 20) + 1}}) {
    std::string bytes = random_bytes(size);
    fs::path up = r.local.path() / "up.bin";
    std::ofstream(up, std::ios::binary | std::ios::trunc) << bytes;
    std::string remote = r.root + "/b" + std::to_string(size);
    ASSERT_EQ(r.run("sftp_upload_file",
                    {{"localPath", up.string()}, {"remotePath", remote}, {"transferId", "u"}}),
              ok("null"))
        << size;
    fs::path down = r.local.path() / "down.bin";
    ASSERT_EQ(r.run("sftp_download_file",
                    {{"remotePath", remote}, {"localPath", down.string()}, {"transferId", "d"}}),
              ok("null"))
        << size;
    EXPECT_EQ(*read_file(down), bytes) << size;
  }
}

TEST(SftpTransfers, EmptyFilesAndFailuresLeaveTheRightThingsBehind) {
  Remote r;
  fs::path empty = r.local.path() / "empty";
  std::ofstream(empty).close();
  EXPECT_EQ(
      r.run("sftp_upload_file",
            {{"localPath", empty.string()}, {"remotePath", r.root + "/e"}, {"transferId", "t"}}),
      ok("null"));
  EXPECT_TRUE(r.events("transfer-progress").empty());
  EXPECT_EQ(r.events("transfer-complete").size(), 1u);

  fs::path keep = r.local.path() / "keep";
  std::ofstream(keep) << "precious";
  EXPECT_EQ(r.run("sftp_download_file", {{"remotePath", r.root + "/missing"},
                                         {"localPath", keep.string()},
                                         {"transferId", "t"}}),
            err("SSH error: Failed to open remote file: No such file"));
  EXPECT_EQ(*read_file(keep), "precious");
  EXPECT_EQ(r.run("sftp_upload_file", {{"localPath", (r.local.path() / "nope").string()},
                                       {"remotePath", r.root + "/x"},
                                       {"transferId", "t"}}),
            err("SSH error: Failed to open local file: No such file or directory (os error 2)"));
  EXPECT_EQ(r.run("sftp_download_file", {{"remotePath", r.root + "/e"},
                                         {"localPath", (r.local.path() / "no/dir/x").string()},
                                         {"transferId", "t"}}),
            err("SSH error: Failed to create local file: No such file or directory (os error 2)"));
  EXPECT_EQ(call(r.app, "sftp_download_file",
                 {{"sessionId", "gone"},
                  {"remotePath", "/x"},
                  {"localPath", "/tmp/x"},
                  {"transferId", "t"}}),
            err("Not found: SSH session not found: gone"));
}

TEST(SftpListing, DirectoriesFirstThenNamesInLowerCase) {
  Remote r;
  for (const char* dir : {"zeta", "Alpha"}) {
    ASSERT_EQ(r.run("sftp_create_folder", {{"path", r.root + "/" + dir}}), ok("null"));
  }
  for (const char* file : {"b.txt", "A.txt", ".hidden"}) {
    ASSERT_EQ(r.run("write_remote_file", {{"path", r.root + "/" + file}, {"content", "x"}}),
              ok("null"));
  }
  std::system(("chmod 600 '" + r.root + "/b.txt'").c_str());
  auto answer = r.run("sftp_list_directory", {{"path", r.root}});
  ASSERT_TRUE(answer.ok) << answer.json;
  auto listed = Json::parse(answer.json);
  std::vector<std::string> names;
  for (const auto& e : listed) names.push_back(e["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "zeta", ".hidden", "A.txt", "b.txt"}));
  EXPECT_EQ(listed[0]["is_directory"], true);
  EXPECT_EQ(listed[0]["path"], r.root + "/Alpha");
  EXPECT_EQ(listed[4]["permissions"], "600");
  EXPECT_EQ(listed[4]["size"], 1);
  EXPECT_TRUE(std::regex_match(listed[4]["modified"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
  auto keys = OrderedJson::parse(answer.json)[0];
  std::vector<std::string> order;
  for (const auto& [k, v] : keys.items()) order.push_back(k);
  EXPECT_EQ(order, (std::vector<std::string>{"name", "path", "size", "modified", "is_directory",
                                             "permissions"}));
  auto with_slash = Json::parse(r.run("sftp_list_directory", {{"path", r.root + "/"}}).json);
  EXPECT_EQ(with_slash[0]["path"], r.root + "/Alpha");
  EXPECT_EQ(r.run("sftp_list_directory", {{"path", r.root + "/nope"}}),
            err("SSH error: Failed to read directory: No such file"));
}

TEST(SftpFiles, TextFilesAndOperations) {
  Remote r;
  std::string text = "line one\r\ncaf\xC3\xA9 \xF0\x9F\x94\x91\n";
  EXPECT_EQ(r.run("write_remote_file", {{"path", r.root + "/t.txt"}, {"content", text}}),
            ok("null"));
  EXPECT_EQ(r.run("read_remote_file", {{"path", r.root + "/t.txt"}}),
            ok(dump_json(OrderedJson(text))));
  std::system(("printf 'bad\\377' > '" + r.root + "/bad.txt'").c_str());
  EXPECT_EQ(r.run("read_remote_file", {{"path", r.root + "/bad.txt"}}),
            err("SSH error: Failed to read file: stream did not contain valid UTF-8"));
  EXPECT_EQ(r.run("read_remote_file", {{"path", r.root + "/none"}}),
            err("SSH error: Failed to open file: No such file"));

  EXPECT_EQ(r.run("sftp_rename", {{"oldPath", r.root + "/t.txt"}, {"newPath", r.root + "/u.txt"}}),
            ok("null"));
  EXPECT_NE(r.run("sftp_rename", {{"oldPath", r.root + "/none"}, {"newPath", r.root + "/v"}})
                .json.find("SSH error: Failed to rename: "),
            std::string::npos);
  EXPECT_NE(r.run("sftp_create_folder", {{"path", r.root + "/a/b"}})
                .json.find("SSH error: Failed to create directory: "),
            std::string::npos);
  ASSERT_EQ(r.run("sftp_create_folder", {{"path", r.root + "/d"}}), ok("null"));
  ASSERT_EQ(r.run("write_remote_file", {{"path", r.root + "/d/f"}, {"content", ""}}), ok("null"));
  EXPECT_NE(r.run("sftp_delete", {{"path", r.root + "/d"}, {"isDirectory", true}})
                .json.find("SSH error: Failed to delete directory: "),
            std::string::npos);
  EXPECT_NE(r.run("sftp_delete", {{"path", r.root + "/d"}, {"isDirectory", false}})
                .json.find("SSH error: Failed to delete file: "),
            std::string::npos);
  EXPECT_EQ(r.run("sftp_delete", {{"path", r.root + "/d/f"}, {"isDirectory", false}}), ok("null"));
  EXPECT_EQ(r.run("sftp_delete", {{"path", r.root + "/d"}, {"isDirectory", true}}), ok("null"));
  EXPECT_EQ(
      r.run("sftp_delete", {{"path", r.root}, {"isDirectory", "yes"}}),
      err("invalid args `isDirectory` for command `sftp_delete`: invalid type: string \"yes\", "
          "expected a boolean"));
}

TEST(SftpFiles, TheCachedSessionOutlivesADisconnect) {
  Remote r;
  ASSERT_EQ(r.run("write_remote_file", {{"path", r.root + "/f"}, {"content", "x"}}), ok("null"));
  ASSERT_TRUE(r.run("sftp_list_directory", {{"path", r.root}}).ok);
  ASSERT_EQ(call(r.app, "ssh_disconnect", {{"sessionId", r.session}}), ok("null"));
  auto after = r.run("read_remote_file", {{"path", r.root + "/f"}});
  EXPECT_NE(after.json.find("SSH error: Failed to open file: "), std::string::npos) << after.json;
  // A listing needs a live SSH session.
  EXPECT_EQ(r.run("sftp_list_directory", {{"path", r.root}}),
            err("Not found: SSH session not found: " + r.session));
}

TEST(TransferProgressText, SpeedsAndPercentages) {
  const std::pair<std::uint64_t, const char*> speeds[] = {
      {0, "0 B/s"},
      {1023, "1023 B/s"},
      {1024, "1.00 KB/s"},
      {1536, "1.50 KB/s"},
      {1048575, "1024.00 KB/s"},
      {1048576, "1.00 MB/s"},
      {1073741824, "1.00 GB/s"},
  };
  for (const auto& [v, text] : speeds) EXPECT_EQ(commands::format_speed(v), text) << v;
  EXPECT_EQ(commands::progress_percent(29, 100), 28u);
  EXPECT_EQ(commands::progress_percent(57, 100), 56u);
  EXPECT_EQ(commands::progress_percent(1, 3), 33u);
  EXPECT_EQ(commands::progress_percent(5, 0), 0u);
  EXPECT_EQ(commands::progress_percent(150, 100), 150u);
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

TEST(SftpDirectories, TreesGoUpAndComeBackWithoutLooping) {
  Remote r;
  fs::path tree = r.local.path() / "tree";
  fs::create_directories(tree / "sub" / "deeper");
  fs::create_directories(tree / "sub" / "empty" / "emptier");
  std::ofstream(tree / "top.txt") << "top";
  std::ofstream(tree / "sub" / "mid.bin") << random_bytes(70000);
  std::ofstream(tree / "sub" / "deeper" / "low.txt") << "low";
  fs::create_directory_symlink(tree, tree / "sub" / "loop");  // back to an ancestor
  std::string remote = r.root + "/tree";
  EXPECT_EQ(r.run("sftp_upload_dir", {{"localDir", tree.string()}, {"remoteDir", remote}}),
            ok("null"));

  // Remote links back to an ancestor are not followed on the way down either.
  std::system(("ln -s '" + remote + "' '" + remote + "/sub/back'").c_str());
  fs::path back = r.local.path() / "back";
  EXPECT_EQ(r.run("sftp_download_dir", {{"remoteDir", remote}, {"localDir", back.string()}}),
            ok("null"));
  EXPECT_EQ(*read_file(back / "top.txt"), "top");
  EXPECT_EQ(*read_file(back / "sub" / "mid.bin"), random_bytes(70000));
  EXPECT_EQ(*read_file(back / "sub" / "deeper" / "low.txt"), "low");
  EXPECT_TRUE(fs::is_directory(back / "sub" / "empty" / "emptier"));
  EXPECT_FALSE(fs::exists(back / "sub" / "loop" / "sub"));
  EXPECT_FALSE(fs::exists(back / "sub" / "back" / "sub"));
  EXPECT_TRUE(r.events("transfer-progress").empty()) << "directory transfers send no events";

  // Into a remote folder whose parent is missing: the first file fails.
  auto failed =
      r.run("sftp_upload_dir", {{"localDir", tree.string()}, {"remoteDir", r.root + "/no/such"}});
  EXPECT_NE(failed.json.find("SSH error: Failed to create remote file: "), std::string::npos)
      << failed.json;
}

TEST(SftpDirectories, LinksToFoldersInsideADownloadedTreeAreNotFollowed) {
  Remote r;
  const std::string tree = r.root + "/tree";
  std::system(("mkdir -p '" + tree + "/sub' '" + r.root + "/outside' && echo in > '" + tree +
               "/sub/in.txt' && echo secret > '" + r.root + "/outside/secret.txt' && ln -s '" +
               r.root + "/outside' '" + tree + "/out-link' && ln -s '" + tree + "' '" + r.root +
               "/tree-link'")
                  .c_str());
  auto downloaded = [&](const std::string& remote, const std::string& name) {
    fs::path into = r.local.path() / name;
    EXPECT_EQ(r.run("sftp_download_dir", {{"remoteDir", remote}, {"localDir", into.string()}}),
              ok("null"));
    std::vector<std::string> written;
    for (const auto& e : fs::recursive_directory_iterator(into)) {
      written.push_back(e.path().lexically_relative(into).string());
    }
    std::sort(written.begin(), written.end());
    return written;
  };
  const std::vector<std::string> inside = {"sub", "sub/in.txt"};
  EXPECT_EQ(downloaded(tree, "plain"), inside);
  // A link chosen as the root is followed; the links below it still are not.
  EXPECT_EQ(downloaded(r.root + "/tree-link", "via-link"), inside);
}

TEST(SftpTransfers, APathHoldingANulByteIsRefusedByEveryCommand) {
  Remote r;
  auto nul = [](const std::string& path, const char* rest) { return path + '\0' + rest; };
  const std::string rkeep = r.root + "/keep.txt";
  const std::string lkeep = (r.local.path() / "keep.txt").string();
  const std::string ldir = (r.local.path() / "dir").string();
  std::system(("echo old > '" + rkeep + "' && mkdir '" + r.root + "/sub'").c_str());
  std::ofstream(lkeep) << "old";
  fs::create_directory(ldir);
  const std::string fresh_local = (r.local.path() / "fresh").string();
  struct Case {
    const char* command;
    Json args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"sftp_list_directory", {{"path", nul(r.root, "/x")}}, "Failed to read directory: "},
      {"sftp_download_file",
       {{"remotePath", nul(rkeep, ".bak")}, {"localPath", fresh_local}, {"transferId", "t"}},
       "Failed to open remote file: "},
      {"sftp_download_file",
       {{"remotePath", rkeep}, {"localPath", nul(lkeep, ".bak")}, {"transferId", "t"}},
       "Failed to create local file: "},
      {"sftp_upload_file",
       {{"localPath", nul(lkeep, ".bak")}, {"remotePath", r.root + "/fresh"}, {"transferId", "t"}},
       "Failed to open local file: "},
      {"sftp_upload_file",
       {{"localPath", lkeep}, {"remotePath", nul(rkeep, ".bak")}, {"transferId", "t"}},
       "Failed to create remote file: "},
      {"read_remote_file", {{"path", nul(rkeep, ".bak")}}, "Failed to open file: "},
      {"write_remote_file",
       {{"path", nul(rkeep, ".bak")}, {"content", "new"}},
       "Failed to create file: "},
      {"sftp_create_folder",
       {{"path", nul(r.root + "/fresh", "")}},
       "Failed to create directory: "},
      {"sftp_delete",
       {{"path", nul(rkeep, ".bak")}, {"isDirectory", false}},
       "Failed to delete file: "},
      {"sftp_delete",
       {{"path", nul(r.root + "/sub", "/x")}, {"isDirectory", true}},
       "Failed to delete directory: "},
      {"sftp_rename",
       {{"oldPath", nul(rkeep, ".bak")}, {"newPath", r.root + "/fresh"}},
       "Failed to rename: "},
      {"sftp_rename",
       {{"oldPath", r.root + "/sub"}, {"newPath", nul(rkeep, ".bak")}},
       "Failed to rename: "},
      {"sftp_upload_dir",
       {{"localDir", nul(ldir, "/x")}, {"remoteDir", r.root + "/fresh"}},
       "Failed to read local directory: "},
      {"sftp_upload_dir",
       {{"localDir", ldir}, {"remoteDir", nul(r.root + "/fresh", "")}},
       "Failed to create directory: "},
      {"sftp_download_dir",
       {{"remoteDir", nul(r.root + "/sub", "/x")}, {"localDir", fresh_local}},
       "Failed to read directory: "},
      {"sftp_download_dir",
       {{"remoteDir", r.root + "/sub"}, {"localDir", nul(fresh_local, "")}},
       "Failed to create local directory: "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(r.run(c.command, c.args), err("SSH error: " + c.error + "path contains a NUL byte"))
        << c.command << " " << c.args.dump();
  }
  EXPECT_EQ(*read_file(rkeep), "old\n");
  EXPECT_EQ(*read_file(lkeep), "old");
  EXPECT_TRUE(fs::is_directory(r.root + "/sub"));
  EXPECT_FALSE(fs::exists(r.root + "/fresh"));
  EXPECT_FALSE(fs::exists(fresh_local));
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

TEST(SftpListing, OddEntriesAreHandledAsDocumented) {
  Remote r;
  // A name that is not UTF-8 is listed; the answer's text replaces the bad byte.
  std::system(("touch '" + r.root + "/caf\xff.txt'").c_str());
  auto listed = r.run("sftp_list_directory", {{"path", r.root}});
  ASSERT_TRUE(listed.ok) << listed.json;
  EXPECT_NE(listed.json.find("caf\xEF\xBF\xBD.txt"), std::string::npos);
  // Links are listed with what they lead to.
  std::system(("mkdir '" + r.root + "/dir' && chmod 710 '" + r.root + "/dir' && printf 12345 > '" +
               r.root + "/five' && ln -s dir '" + r.root + "/to-dir' && ln -s five '" + r.root +
               "/to-five'")
                  .c_str());
  auto linked = Json::parse(r.run("sftp_list_directory", {{"path", r.root}}).json);
  std::map<std::string, Json> by_name;
  for (const auto& e : linked) by_name[e["name"]] = e;
  EXPECT_EQ(by_name["to-dir"]["is_directory"], true);
  EXPECT_EQ(by_name["to-dir"]["permissions"], "710");
  EXPECT_EQ(by_name["to-five"]["size"], 5);
  EXPECT_EQ(by_name["to-five"]["is_directory"], false);
  // A link whose target is missing or out of reach is listed as itself, and
  // the rest of the folder as before.
  std::system(("ln -s /nonexistent '" + r.root + "/dangling' && mkdir -m 700 '" + r.root +
               "/locked' && touch '" + r.root + "/locked/x' && ln -s locked/x '" + r.root +
               "/forbidden'")
                  .c_str());
  auto with_dangling = r.run("sftp_list_directory", {{"path", r.root}});
  ASSERT_TRUE(with_dangling.ok) << with_dangling.json;
  std::map<std::string, Json> after;
  for (const auto& e : Json::parse(with_dangling.json)) after[e["name"]] = e;
  EXPECT_EQ(after.size(), by_name.size() + 3);
  for (const char* name : {"dangling", "forbidden"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(after[name]["is_directory"], false);
    EXPECT_EQ(after[name]["permissions"], "777");
    EXPECT_EQ(after[name]["path"], r.root + "/" + name);
  }
  EXPECT_EQ(after["dangling"]["size"], std::string("/nonexistent").size());
  EXPECT_EQ(after["to-dir"], by_name["to-dir"]);
  EXPECT_EQ(after["to-five"], by_name["to-five"]);
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// A connection to the scripted SFTP server of tests/fixtures.
std::string hostile_sftp_server() {
  return std::string(ORVANE_TEST_FIXTURES) + "/hostile_sftp_server.py";
}

struct Hostile {
  SshServer& sshd;
  test::TempDir home;
  test::ScopedHome home_set{home.path()};
  test::TestApp t;
  std::string session;

  // `time_limit` replaces the connection's limit on each wait (10 s).
  explicit Hostile(SshServer& server = SshServer::with_sftp(hostile_sftp_server()),
                   std::optional<std::chrono::seconds> time_limit = {})
      : sshd(server) {
    test::open_profile(t.app);
    if (time_limit) {
      (*profile_member<ssh_client::SSHManager>(t.state()))->set_time_limit(*time_limit);
    }
    session = connect();
  }

  std::string connect() {
    Json server = {{"name", "hostile"},
                   {"host", "127.0.0.1"},
                   {"port", sshd.port()},
                   {"username", SshServer::kUser},
                   {"authType", "password"},
                   {"protocol", "ssh"},
                   {"password", SshServer::kPassword}};
    auto created = Json::parse(call(t.app, "create_server", {{"server", server}}).json);
    return Json::parse(call(t.app, "ssh_connect", {{"serverId", created["id"]}}).json);
  }
  Answer run(const char* command, Json args) {
    args["sessionId"] = session;
    return call(t.app, command, std::move(args));
  }
};

TEST(SftpHostileServer, NamesThatAreNotOneComponentAreSkipped) {
  Hostile h;
  auto& t = h.t;
  auto& session = h.session;
  auto listed = call(t.app, "sftp_list_directory", {{"sessionId", session}, {"path", "/srv"}});
  ASSERT_TRUE(listed.ok) << listed.json;
  auto entries = Json::parse(listed.json);
  ASSERT_EQ(entries.size(), 1u) << listed.json;
  EXPECT_EQ(entries[0]["name"], "good.txt");
  EXPECT_EQ(entries[0]["modified"], "2023-11-14 22:13:20") << "the time only STAT gives";

  test::TempDir into;
  fs::path target = into.path() / "inside";
  EXPECT_EQ(call(t.app, "sftp_download_dir",
                 {{"sessionId", session}, {"remoteDir", "/srv"}, {"localDir", target.string()}}),
            ok("null"));
  EXPECT_EQ(*read_file(target / "good.txt"), "good");
  std::vector<std::string> written;
  for (const auto& e : fs::recursive_directory_iterator(into.path())) {
    written.push_back(e.path().lexically_relative(into.path()).string());
  }
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"inside", "inside/good.txt"}));
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SftpHostileServer, ADownloadCutShortKeepsTheOldFile) {
  {
    // The server dies after 1 MiB of the 8 MiB file.
    Hostile h;
    test::TempDir into;
    std::ofstream(into.path() / "big.bin") << "the old content";
    auto answer = h.run("sftp_download_file", {{"remotePath", "/srv/dies-midway.bin"},
                                               {"localPath", (into.path() / "big.bin").string()},
                                               {"transferId", "t"}});
    EXPECT_FALSE(answer.ok);
    EXPECT_NE(answer.json.find("SSH error: Failed to read from remote file: "), std::string::npos)
        << answer.json;
    EXPECT_EQ(*read_file(into.path() / "big.bin"), "the old content");
    EXPECT_EQ(names_in(into.path()), std::vector<std::string>{"big.bin"});
  }
  {
    // The same for a file of a directory download.
    Hostile h;
    test::TempDir into;
    std::ofstream(into.path() / "dies-midway.bin") << "the old content";
    auto answer = h.run("sftp_download_dir",
                        {{"remoteDir", "/srv/dying"}, {"localDir", into.path().string()}});
    EXPECT_FALSE(answer.ok);
    EXPECT_NE(answer.json.find("SSH error: Failed to read from remote file: "), std::string::npos)
        << answer.json;
    EXPECT_EQ(*read_file(into.path() / "dies-midway.bin"), "the old content");
    EXPECT_EQ(names_in(into.path()), std::vector<std::string>{"dies-midway.bin"});
  }
}

// A listing that the hostile server holds at its OPENDIR until released.
struct HeldListing {
  test::TempDir gate;
  std::future<Answer> answer;

  explicit HeldListing(Hostile& h) {
    fs::permissions(gate.path(), fs::perms::all);  // the server runs as the test user
    std::string path = "/srv/wait-for" + gate.path().string();
    answer = std::async(std::launch::async, [&h, path] {
      return h.run("sftp_list_directory", {{"path", path}});
    });
  }
  ~HeldListing() {
    release();
    if (answer.valid()) answer.wait();
  }
  // The server has the listing's OPENDIR.
  bool reached() const {
    for (int i = 0; i < 600 && !fs::exists(gate.path() / "started"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return fs::exists(gate.path() / "started");
  }
  void release() const { std::ofstream(gate.path() / "go").close(); }
};

TEST(SftpHostileServer, AListingWaitsNeitherForATransferNorForAnotherListing) {
  Hostile h;
  ASSERT_TRUE(h.run("sftp_list_directory", {{"path", "/srv"}}).ok);
  // A transfer holds the cached session for its whole copy.
  auto& sessions = *(*state::active_profile::get_active(h.t.state()))->sftp_sessions;
  auto cached = sessions.get_sftp_session(h.session);
  ASSERT_TRUE(cached);
  std::lock_guard transfer((*cached)->mutex);
  HeldListing held(h);
  ASSERT_TRUE(held.reached());
  auto listed = h.run("sftp_list_directory", {{"path", "/srv"}});
  ASSERT_TRUE(listed.ok) << listed.json;
  EXPECT_EQ(Json::parse(listed.json)[0]["name"], "good.txt");
  EXPECT_EQ(held.answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  held.release();
  EXPECT_TRUE(held.answer.get().ok);
}

TEST(SftpHostileServer, ADisconnectEndsAListingAtOnce) {
  Hostile h;
  ASSERT_TRUE(h.run("sftp_list_directory", {{"path", "/srv"}}).ok);
  HeldListing held(h);
  ASSERT_TRUE(held.reached());
  ASSERT_EQ(call(h.t.app, "ssh_disconnect", {{"sessionId", h.session}}), ok("null"));
  EXPECT_EQ(held.answer.get(),
            err("SSH error: Failed to read directory: the SFTP channel was closed"));
}

TEST(SftpHostileServer, ARequestTheServerNeverAnswersEndsItsSessionWithinTheLimit) {
  Hostile h(SshServer::with_sftp(hostile_sftp_server()), std::chrono::seconds(2));
  HeldListing held(h);  // never released while it waits
  ASSERT_TRUE(held.reached());
  ASSERT_EQ(held.answer.wait_for(std::chrono::seconds(test::kRaceChecked ? 120 : 60)),
            std::future_status::ready);
  EXPECT_EQ(held.answer.get(),
            err("SSH error: Failed to read directory: the SFTP server did not answer within 12 s"));
  auto listed = h.run("sftp_list_directory", {{"path", "/srv"}});
  ASSERT_TRUE(listed.ok) << listed.json;
  EXPECT_EQ(Json::parse(listed.json)[0]["name"], "good.txt");
}

TEST(SftpHostileServer, AListingChannelTheServerClosedIsReplaced) {
  Hostile h;
  // The server's SFTP process ends after this listing, as at an idle limit.
  ASSERT_TRUE(h.run("sftp_list_directory", {{"path", "/srv/last"}}).ok);
  auto listed = h.run("sftp_list_directory", {{"path", "/srv"}});
  ASSERT_TRUE(listed.ok) << listed.json;
  EXPECT_EQ(Json::parse(listed.json)[0]["name"], "good.txt");
}

// A server that replies to requests never made, announces a packet past
// any reply's size, or holds one reply back behind a flood of bloated
// others: the call fails with the session's end, what the session held
// stays small, and the SSH session's next listing runs on a new SFTP session.
TEST(SftpHostileServer, StrayRepliesEndTheSessionWithinBoundedMemory) {
  struct Case {
    const char* command;
    Json args;
    const char* answer;
  };
  const Case cases[] = {
      {"sftp_list_directory",
       {{"path", "/srv/unasked"}},
       "SSH error: Failed to read directory: the server replied to a request never made"},
      {"read_remote_file",
       {{"path", "/srv/unasked.txt"}},
       "SSH error: Failed to open file: the server replied to a request never made"},
      {"sftp_list_directory",
       {{"path", "/srv/oversized"}},
       "SSH error: Failed to read directory: a malformed SFTP packet"},
      {"sftp_list_directory",
       {{"path", "/srv/held-back"}},
       "SSH error: Failed to get metadata: the server held back a reply and sent too many others"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    Hostile h;
    Json args = c.args;
    args["sessionId"] = h.session;
    test::PeakMemory peak;
    const auto guard = std::chrono::seconds(test::kRaceChecked ? 120 : 30);
    auto answer = test::answer_within(h.t.app, c.command, args, guard);
    ASSERT_TRUE(answer) << "never answered; peak memory grew by " << peak.growth_mib() << " MiB";
    EXPECT_EQ(*answer, err(c.answer));
    if (!test::kRaceChecked) {
      EXPECT_LT(peak.growth_mib(), 64) << "MiB of peak memory";
    }
    // Again the same answer, whether the ended session (the cached one) or
    // a new one takes the call.
    EXPECT_EQ(test::answer_within(h.t.app, c.command, args, guard), err(c.answer));
    auto listed = h.run("sftp_list_directory", {{"path", "/srv"}});
    ASSERT_TRUE(listed.ok) << listed.json;
    EXPECT_EQ(Json::parse(listed.json)[0]["name"], "good.txt");
  }
}

TEST(SftpHostileServer, UploadProgressFollowsWhatTheServerConfirmed) {
  Hostile h;
  test::TempDir from;
  const std::uint64_t total = 2 * 1024 * 1024;  // 64 writes, confirmed 10 ms apart
  std::ofstream(from.path() / "up.bin") << std::string(total, 'u');
  EXPECT_EQ(h.run("sftp_upload_file", {{"localPath", (from.path() / "up.bin").string()},
                                       {"remotePath", "/srv/throttled.bin"},
                                       {"transferId", "up"}}),
            ok("null"));
  std::vector<Json> progress;
  for (const auto& e : h.t.shell->events()) {
    if (e.name == "transfer-progress") progress.push_back(Json::parse(e.payload_json));
  }
  // Everything read from disk at once would show 100% in the first event.
  ASSERT_GE(progress.size(), 2u);
  EXPECT_LT(progress.front()["bytes_transferred"].get<std::uint64_t>(), total);
  for (std::size_t i = 1; i < progress.size(); ++i) {
    EXPECT_GT(progress[i]["bytes_transferred"], progress[i - 1]["bytes_transferred"]);
  }
  EXPECT_EQ(progress.back()["bytes_transferred"], total);
  EXPECT_EQ(progress.back()["progress"], 100);
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

TEST(SftpSessions, FreshSessionsCloseTheirChannels) {
  // The server allows 64 sessions per connection: more sessions than that
  // only work when each one's channel is closed after use.
  Remote r;
  auto& sessions = *(*state::active_profile::get_active(r.state()))->sftp_sessions;
  for (int i = 0; i < 80; ++i) {
    ASSERT_TRUE(r.run("sftp_list_directory", {{"path", r.root}}).ok) << "listing " << i;
    ASSERT_TRUE(sessions.open_sftp_session(r.session)) << "fresh session " << i;
  }
}

using namespace std::chrono_literals;

// A download on the session's cached SFTP session, held after its first
// chunk until released (or the guard ends).
struct HeldDownload {
  std::promise<void> reached;
  std::promise<void> go;
  std::shared_future<void> released = go.get_future().share();
  std::thread copy;

  HeldDownload(sftp_client::SharedSession& session, const std::string& remote,
               const std::string& local) {
    copy = std::thread([this, &session, remote, local] {
      bool first = true;
      (void)sftp_client::download_file(session, remote, local, [&](std::uint64_t, std::uint64_t) {
        if (!std::exchange(first, false)) return;
        reached.set_value();
        released.wait();
      });
    });
  }
  ~HeldDownload() {
    release();
    copy.join();
  }
  void release() {
    if (released.wait_for(0s) != std::future_status::ready) go.set_value();
  }
};

TEST(SftpSessions, SmallCallsDoNotWaitForATransferOnTheirSession) {
  Remote r;
  std::system(("head -c 64000000 /dev/zero > '" + r.root + "/big'").c_str());
  for (const char* name : {"old.txt", "keep.txt"}) {
    ASSERT_EQ(r.run("write_remote_file", {{"path", r.root + "/" + name}, {"content", "old"}}),
              ok("null"));
  }
  auto& sessions = *(*state::active_profile::get_active(r.state()))->sftp_sessions;
  auto cached = sessions.get_sftp_session(r.session);
  ASSERT_TRUE(cached);
  HeldDownload held(**cached, r.root + "/big", (r.local.path() / "big").string());
  ASSERT_EQ(held.reached.get_future().wait_for(10s), std::future_status::ready);
  // A second transfer on the session waits for the first.
  auto second = std::async(std::launch::async, [&] {
    return r.run("sftp_download_file", {{"remotePath", r.root + "/keep.txt"},
                                        {"localPath", (r.local.path() / "second").string()},
                                        {"transferId", "second"}});
  });

  const std::vector<std::pair<const char*, Json>> calls = {
      {"write_remote_file", {{"path", r.root + "/new.txt"}, {"content", "saved"}}},
      {"read_remote_file", {{"path", r.root + "/old.txt"}}},
      {"sftp_create_folder", {{"path", r.root + "/made"}}},
      {"sftp_rename", {{"oldPath", r.root + "/new.txt"}, {"newPath", r.root + "/made/n.txt"}}},
      {"sftp_delete", {{"path", r.root + "/old.txt"}, {"isDirectory", false}}},
      {"sftp_delete", {{"path", r.root + "/made/n.txt"}, {"isDirectory", false}}},
      {"sftp_delete", {{"path", r.root + "/made"}, {"isDirectory", true}}},
  };
  const std::vector<Answer> expected = {ok("null"), ok("\"old\""), ok("null"), ok("null"),
                                        ok("null"), ok("null"),    ok("null")};
  for (std::size_t i = 0; i < calls.size(); ++i) {
    auto answer =
        std::async(std::launch::async, [&] { return r.run(calls[i].first, calls[i].second); });
    if (answer.wait_for(test::kRaceChecked ? 30s : 5s) != std::future_status::ready) {
      ADD_FAILURE() << calls[i].first << " waited for the transfer";
      held.release();
    }
    EXPECT_EQ(answer.get(), expected[i]) << calls[i].first;
  }
  EXPECT_EQ(second.wait_for(0s), std::future_status::timeout) << "ran beside the first transfer";
  held.release();
  EXPECT_EQ(second.get(), ok("null"));
  EXPECT_EQ(*read_file(r.local.path() / "second"), "old");
}

constexpr const char* kSftpServer = "/usr/lib/openssh/sftp-server";

// Lets the SSH session's SFTP channels end, by `end` or else by the
// server's idle limit: waits until the server's SFTP processes are gone,
// then until the client has heard of the cached session's end (bounded,
// not asserted: the calls after tell whether it did).
bool channels_end(Remote& r, const std::function<void()>& end = {}) {
  auto& sessions = *(*state::active_profile::get_active(r.state()))->sftp_sessions;
  auto cached = sessions.get_sftp_session(r.session);
  if (!cached) return false;
  if (end) end();
  if (!r.wait_for([&] { return r.sshd.programs_running("sftp-server") == 0; })) return false;
  r.wait_for([&] {
    std::lock_guard lock((*cached)->mutex);
    return !(*cached)->session->usable();
  });
  return true;
}

// The file commands of the SSH session after its SFTP channels ended: each
// works, on new channels.
void file_commands_work(Remote& r, const std::string& round) {
  const std::string down = (r.local.path() / ("down-" + round)).string();
  const std::string up = (r.local.path() / ("up-" + round)).string();
  std::ofstream(up) << "sent";
  const std::vector<std::pair<const char*, Json>> calls = {
      {"read_remote_file", {{"path", r.root + "/f.txt"}}},
      {"sftp_download_file",
       {{"remotePath", r.root + "/f.txt"}, {"localPath", down}, {"transferId", round}}},
      {"sftp_rename", {{"oldPath", r.root + "/f.txt"}, {"newPath", r.root + "/g.txt"}}},
      {"sftp_upload_file",
       {{"localPath", up}, {"remotePath", r.root + "/up.txt"}, {"transferId", round}}},
      {"write_remote_file", {{"path", r.root + "/g.txt"}, {"content", "kept"}}},
      {"sftp_create_folder", {{"path", r.root + "/made"}}},
      {"sftp_delete", {{"path", r.root + "/made"}, {"isDirectory", true}}},
      {"sftp_rename", {{"oldPath", r.root + "/g.txt"}, {"newPath", r.root + "/f.txt"}}},
  };
  for (const auto& [command, args] : calls) {
    auto answer = r.run(command, args);
    EXPECT_TRUE(answer.ok) << round << ": " << command << ": " << answer.json;
  }
  auto downloaded = read_file(down);
  EXPECT_TRUE(downloaded && *downloaded == "kept") << round;
  auto listed = r.run("sftp_list_directory", {{"path", r.root}});
  EXPECT_NE(listed.json.find("up.txt"), std::string::npos) << round << ": " << listed.json;
}

// OpenSSH closes SFTP channels left idle past its ChannelTimeout: the calls
// after the idle time open new ones and work from the first.
TEST(SftpSessions, ChannelsTheServerClosedWhileIdleAreOpenedAgain) {
  Remote r(SshServer::configured("ChannelTimeout session:subsystem:sftp=3\n", kSftpServer));
  ASSERT_EQ(r.run("write_remote_file", {{"path", r.root + "/f.txt"}, {"content", "kept"}}),
            ok("null"));
  ASSERT_TRUE(r.run("sftp_list_directory", {{"path", r.root}}).ok);
  for (const char* round : {"first idle", "second idle"}) {
    ASSERT_TRUE(channels_end(r)) << round << ": the server kept its SFTP channels";
    file_commands_work(r, round);
  }
  // A change beside a transfer goes to a session kept for short calls: one
  // the server closed while idle gives way to a new one too.
  std::system(("head -c 64000000 /dev/zero > '" + r.root + "/big'").c_str());
  ASSERT_TRUE(channels_end(r));
  auto& sessions = *(*state::active_profile::get_active(r.state()))->sftp_sessions;
  auto cached = sessions.get_sftp_session(r.session);
  ASSERT_TRUE(cached);
  HeldDownload held(**cached, r.root + "/big", (r.local.path() / "big").string());
  ASSERT_EQ(held.reached.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_EQ(r.run("sftp_rename", {{"oldPath", r.root + "/f.txt"}, {"newPath", r.root + "/g.txt"}}),
            ok("null"));
}

// The connection's SFTP server process ends (killed, crashed): a transfer
// that was using it fails, once, and every call after works, also when the
// process ended while the session was idle.
TEST(SftpSessions, ASessionWhoseServerProcessEndedIsOpenedAgain) {
  Remote r(SshServer::with_sftp(kSftpServer));
  std::system(("head -c 64000000 /dev/zero > '" + r.root + "/big'").c_str());
  ASSERT_EQ(r.run("write_remote_file", {{"path", r.root + "/f.txt"}, {"content", "kept"}}),
            ok("null"));
  ASSERT_TRUE(r.run("sftp_list_directory", {{"path", r.root}}).ok);
  auto& sessions = *(*state::active_profile::get_active(r.state()))->sftp_sessions;
  {
    auto cached = sessions.get_sftp_session(r.session);
    ASSERT_TRUE(cached);
    HeldDownload held(**cached, r.root + "/big", (r.local.path() / "big").string());
    ASSERT_EQ(held.reached.get_future().wait_for(10s), std::future_status::ready);
    ASSERT_GT(r.sshd.programs_running("sftp-server", SIGKILL), 0);
  }
  EXPECT_FALSE(fs::exists(r.local.path() / "big")) << "the cut transfer completed";
  file_commands_work(r, "after a transfer");

  ASSERT_TRUE(channels_end(r, [&] { r.sshd.programs_running("sftp-server", SIGKILL); }));
  file_commands_work(r, "while idle");
}

// A forced command (or a shell start-up file) that prints before the SFTP
// server starts: the calls say so, quoting the start of what it printed.
TEST(SftpSessions, TextPrintedBeforeTheSftpStreamIsQuotedInTheError) {
  test::SshApp a(SshServer::forcing(std::string(ORVANE_TEST_FIXTURES) + "/greeting_sftp"));
  const std::string session = a.connect(a.password_server());
  const std::string expected =
      R"(SSH error: Failed to create SFTP session: the server sent text before SFTP started: )"
      R"("Welcome to build-7, a machine of the platform team\n\tlast log)"
      "\u2026\"";
  const std::vector<std::pair<const char*, Json>> calls = {
      {"read_remote_file", {{"path", "/tmp/f.txt"}}},
      {"sftp_download_file",
       {{"remotePath", "/tmp/f.txt"}, {"localPath", "/tmp/none"}, {"transferId", "t"}}},
      {"sftp_list_directory", {{"path", "/tmp"}}},
      {"sftp_create_folder", {{"path", "/tmp/made"}}},
  };
  for (auto [command, args] : calls) {
    args["sessionId"] = session;
    EXPECT_EQ(call(a.app, command, args), err(expected)) << command;
  }
}

TEST(SftpSessions, ATransferDoesNotStallTheTerminalOfItsConnection) {
  Remote r;
  std::system(("head -c 60000000 /dev/zero > '" + r.root + "/big' && chown " + SshServer::kUser +
               " '" + r.root + "/big'")
                  .c_str());
  auto download = std::async(std::launch::async, [&] {
    return r.run("sftp_download_file", {{"remotePath", r.root + "/big"},
                                        {"localPath", (r.local.path() / "big").string()},
                                        {"transferId", "t"}});
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(r.send(r.session, "echo during-transfer\n"), ok("null"));
  EXPECT_TRUE(r.wait_output(r.session, "during-transfer"));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(download.get(), ok("null"));
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

using namespace std::chrono_literals;

// The answer of one call on its own thread. A call that has not answered
// within a generous deadline fails the test; its SSH session is then ended
// and each of `fifos` given a writer, so that the call ends and the suite
// goes on.
Answer answer_in_time(const AppHandle& app, const std::string& session, const char* command,
                      Json args, const std::vector<std::string>& fifos = {}) {
  args["sessionId"] = session;
  auto answer =
      std::async(std::launch::async, [&app, command, args] { return call(app, command, args); });
  if (answer.wait_for(test::kRaceChecked ? 60s : 10s) != std::future_status::ready) {
    ADD_FAILURE() << command << " did not answer";
    (void)call(app, "ssh_disconnect", {{"sessionId", session}});
    while (answer.wait_for(100ms) != std::future_status::ready) {
      for (const auto& fifo : fifos)
        UniqueFd(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    }
  }
  return answer.get();
}

// The server's open of a FIFO waits for a writer, and a device or a link to
// one never ends: each is refused before it is opened, by a read and by a
// download alike, and the session goes on.
TEST(SftpSpecialFiles, RemoteEntriesThatAreNotRegularFilesAreRefusedBeforeTheyAreRead) {
  Remote r;
  const std::string fifo = r.root + "/fifo";
  const std::string long_fifo = r.root + "/" + std::string(230, 'f');
  std::system(("mkfifo '" + fifo + "' '" + long_fifo + "' && ln -s /dev/zero '" + r.root +
               "/zero-link' && mkdir '" + r.root + "/tree' && echo fine > '" + r.root +
               "/tree/a.txt' && ln -s /dev/zero '" + r.root + "/tree/zero'")
                  .c_str());
  const fs::path keep = r.local.path() / "keep";
  std::ofstream(keep) << "old";
  for (const std::string& path :
       {std::string("/dev/zero"), fifo, long_fifo, r.root + "/zero-link", r.root + "/tree"}) {
    SCOPED_TRACE(path);
    const std::string refused = shown_path(path) + ": not a regular file";
    EXPECT_EQ(
        answer_in_time(r.app, r.session, "read_remote_file", {{"path", path}}, {fifo, long_fifo}),
        err("SSH error: Failed to open file: " + refused));
    EXPECT_EQ(
        answer_in_time(r.app, r.session, "sftp_download_file",
                       {{"remotePath", path}, {"localPath", keep.string()}, {"transferId", "t"}},
                       {fifo, long_fifo}),
        err("SSH error: Failed to open remote file: " + refused));
    EXPECT_EQ(*read_file(keep), "old");
    EXPECT_EQ(names_in(r.local.path()), std::vector<std::string>{"keep"});
    EXPECT_EQ(r.run("read_remote_file", {{"path", r.root + "/tree/a.txt"}}), ok("\"fine\\n\""));
  }
  // Inside a folder, the walk stops at the link with its path named.
  const fs::path into = r.local.path() / "tree";
  EXPECT_EQ(
      answer_in_time(r.app, r.session, "sftp_download_dir",
                     {{"remoteDir", r.root + "/tree"}, {"localDir", into.string()}}),
      err("SSH error: Failed to open remote file: " + r.root + "/tree/zero: not a regular file"));
  EXPECT_EQ(names_in(into), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(*read_file(into / "a.txt"), "fine\n");
}

// A read stops once it passes the size the server announced by a quarter,
// and by at least 16 MiB; a server that announces no size announced 0. The
// replies still in flight are dropped, so the session's next call works.
TEST(SftpHostileServer, ReadsStopAtAMarginPastTheAnnouncedSize) {
  Hostile h;
  test::TempDir into;
  const fs::path target = into.path() / "target";
  struct Case {
    std::string remote;
    std::optional<std::uint64_t> whole;  // the size of a file read whole
    std::string announced;               // else what the error says
  };
  const Case cases[] = {
      {"/srv/sized/0/16777216", 16777216, ""},
      {"/srv/sized/0/16777217", std::nullopt, "0"},
      {"/srv/sized/none/endless", std::nullopt, "0"},
      {"/srv/sized/83886080/104857600", 104857600, ""},
      {"/srv/sized/83886080/104857601", std::nullopt, "83886080"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.remote);
    std::ofstream(target) << "old";
    auto answer = answer_in_time(
        h.t.app, h.session, "sftp_download_file",
        {{"remotePath", c.remote}, {"localPath", target.string()}, {"transferId", "t"}});
    if (c.whole) {
      EXPECT_EQ(answer, ok("null"));
      EXPECT_EQ(fs::file_size(target), *c.whole);
    } else {
      EXPECT_EQ(answer,
                err("SSH error: Failed to read from remote file: " + c.remote +
                    " kept growing past the " + c.announced + " bytes the server announced"));
      EXPECT_EQ(*read_file(target), "old");
    }
    EXPECT_EQ(names_in(into.path()), std::vector<std::string>{"target"});
    EXPECT_EQ(h.run("read_remote_file", {{"path", "/srv/good.txt"}}), ok("\"good\""));
  }
  EXPECT_EQ(
      answer_in_time(h.t.app, h.session, "read_remote_file", {{"path", "/srv/sized/4/endless"}}),
      err("SSH error: Failed to read file: /srv/sized/4/endless kept growing past the 4 "
          "bytes the server announced"));
  EXPECT_EQ(h.run("read_remote_file", {{"path", "/srv/good.txt"}}), ok("\"good\""));
  // Without a type the file is read, up to the margin.
  EXPECT_EQ(h.run("read_remote_file", {{"path", "/srv/sized/none/3"}}), ok("\"nnn\""));
  EXPECT_EQ(h.run("read_remote_file", {{"path", "/srv/typeless.txt"}}), ok("\"good\""));
  // What the open handle turns out to be counts, whatever the look before said.
  EXPECT_EQ(answer_in_time(h.t.app, h.session, "read_remote_file", {{"path", "/srv/swapped"}}),
            err("SSH error: Failed to open file: /srv/swapped: not a regular file"));
  EXPECT_EQ(
      answer_in_time(
          h.t.app, h.session, "sftp_download_file",
          {{"remotePath", "/srv/swapped"}, {"localPath", target.string()}, {"transferId", "t"}}),
      err("SSH error: Failed to open remote file: /srv/swapped: not a regular file"));
  EXPECT_EQ(names_in(into.path()), std::vector<std::string>{"target"});
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

using namespace std::chrono_literals;

// OpenSSH's default: ten session channels on a connection, the shell's among them.
constexpr const char* kDefaultSessions = "MaxSessions 10\n";

// Many calls on their own threads, each answered in full.
std::vector<Answer> all_answers(const AppHandle& app,
                                const std::vector<std::pair<const char*, Json>>& calls) {
  std::vector<std::future<Answer>> pending;
  for (const auto& [command, args] : calls) {
    pending.push_back(
        std::async(std::launch::async, [&app, command, args] { return call(app, command, args); }));
  }
  std::vector<Answer> answers;
  for (auto& answer : pending) answers.push_back(answer.get());
  return answers;
}

// A session on a server that allows its default of sessions, with a
// download holding its cached SFTP session (small file commands then go
// aside, as listings always do).
struct BusyRemote : Remote {
  std::unique_ptr<HeldDownload> held;

  BusyRemote() : Remote(SshServer::configured(kDefaultSessions)) {
    std::system(("head -c 16000000 /dev/zero > '" + root + "/big'").c_str());
    auto& sessions = *(*state::active_profile::get_active(state()))->sftp_sessions;
    auto cached = sessions.get_sftp_session(session);
    if (!cached) std::abort();
    held = std::make_unique<HeldDownload>(**cached, root + "/big", (local.path() / "big").string());
    EXPECT_EQ(held->reached.get_future().wait_for(30s), std::future_status::ready);
  }
};

// Small calls beside a download that holds the cached session, more of
// them at once than the server allows sessions: each waits its turn and
// answers with its own file.
TEST(SftpSessionBound, SmallReadsBesideATransferAllAnswerOnAServersDefaultSessions) {
  for (std::size_t reads : {std::size_t{30}, std::size_t{200}}) {
    SCOPED_TRACE(reads);
    BusyRemote r;
    std::vector<std::string> texts;
    for (int i = 0; i < 10; ++i) {
      texts.push_back("file " + std::to_string(i) + " " + std::string(20 + i, 'a' + i));
      ASSERT_EQ(r.run("write_remote_file", {{"path", r.root + "/" + std::to_string(i) + ".txt"},
                                            {"content", texts.back()}}),
                ok("null"));
    }
    std::vector<std::pair<const char*, Json>> calls;
    for (std::size_t i = 0; i < reads; ++i) {
      calls.push_back(
          {"read_remote_file",
           {{"sessionId", r.session}, {"path", r.root + "/" + std::to_string(i % 10) + ".txt"}}});
    }
    auto answers = all_answers(r.app, calls);
    for (std::size_t i = 0; i < reads; ++i) {
      EXPECT_EQ(answers[i], ok(Json(texts[i % 10]).dump())) << "read " << i;
    }
  }
}

// Remote commands share the connection's sessions with the terminal and
// with SFTP: reads, listings and insights at once, more than the server
// allows sessions, all answer.
TEST(SftpSessionBound, InsightsAndFileCallsShareTheServersDefaultSessions) {
  BusyRemote r;
  ASSERT_EQ(r.run("write_remote_file", {{"path", r.root + "/a.txt"}, {"content", "alpha"}}),
            ok("null"));

  std::vector<std::pair<const char*, Json>> calls;
  for (int i = 0; i < 30; ++i) {
    calls.push_back({"insights_check_os_support", {{"sessionId", r.session}}});
    calls.push_back({"read_remote_file", {{"sessionId", r.session}, {"path", r.root + "/a.txt"}}});
    if (i % 3 == 0) {
      calls.push_back({"sftp_list_directory", {{"sessionId", r.session}, {"path", r.root}}});
      // Two commands at once, one of them as long as top's sample.
      calls.push_back({"insights_get_current_metrics", {{"sessionId", r.session}}});
    }
  }
  auto answers = all_answers(r.app, calls);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const std::string command = calls[i].first;
    if (command == "insights_check_os_support") {
      EXPECT_EQ(answers[i], ok(R"({"type":"Debian"})")) << i;
    } else if (command == "read_remote_file") {
      EXPECT_EQ(answers[i], ok("\"alpha\"")) << i;
    } else if (command == "insights_get_current_metrics") {
      EXPECT_TRUE(answers[i].ok) << i << ": " << answers[i];
    } else {
      ASSERT_TRUE(answers[i].ok) << i << ": " << answers[i];
      EXPECT_EQ(Json::parse(answers[i].json).size(), 2u) << answers[i];
    }
  }
  r.held->release();
  // The session still serves its terminal.
  ASSERT_EQ(r.send(r.session, "echo after-the-calls\n"), ok("null"));
  EXPECT_TRUE(r.wait_output(r.session, "after-the-calls"));
}

// Listings the server holds, more than it allows sessions: those beyond
// what the session runs at once wait (none fails for want of a channel),
// and every one of them ends with its listing once the server lets go, or
// with an error once the connection ends, whichever way it ends.
TEST(SftpSessionBound, CallsWaitingForASessionEndWithTheirTurnOrTheConnection) {
  enum class End { Released, Disconnected, Dropped };
  for (End end : {End::Released, End::Disconnected, End::Dropped}) {
    SCOPED_TRACE(static_cast<int>(end));
    SshServer& sshd = SshServer::configured(kDefaultSessions, hostile_sftp_server());
    Hostile h(sshd);
    ASSERT_TRUE(h.run("sftp_list_directory", {{"path", "/srv"}}).ok);
    std::vector<std::unique_ptr<HeldListing>> held;
    for (int i = 0; i < 12; ++i) held.push_back(std::make_unique<HeldListing>(h));
    auto reached = [&] {
      return std::count_if(held.begin(), held.end(),
                           [](const auto& l) { return fs::exists(l->gate.path() / "started"); });
    };
    for (int i = 0; i < 600 && reached() < 2; ++i) std::this_thread::sleep_for(50ms);
    ASSERT_GE(reached(), 2);
    std::vector<std::optional<Answer>> answers(held.size());
    for (std::size_t i = 0; i < held.size(); ++i) {
      if (held[i]->answer.wait_for(0s) != std::future_status::ready) continue;
      answers[i] = held[i]->answer.get();
      ADD_FAILURE() << "answered before its turn: " << *answers[i];
    }
    switch (end) {
      case End::Released:
        for (const auto& listing : held) listing->release();
        break;
      case End::Disconnected:
        ASSERT_EQ(call(h.t.app, "ssh_disconnect", {{"sessionId", h.session}}), ok("null"));
        break;
      case End::Dropped:
        ASSERT_GT(sshd.drop_connections(), 0);
        break;
    }
    for (std::size_t i = 0; i < held.size(); ++i) {
      if (!answers[i]) {
        ASSERT_EQ(held[i]->answer.wait_for(test::kRaceChecked ? 120s : 60s),
                  std::future_status::ready);
        answers[i] = held[i]->answer.get();
      }
      const Answer& answer = *answers[i];
      // Ended, each fails at the step it had reached (the listing, the
      // session's start or the channel's opening); after a disconnect, one
      // that had not yet looked its session up finds none.
      EXPECT_EQ(answer.ok, end == End::Released) << answer;
      if (end != End::Released) {
        const std::string text = answer.json_text();
        const bool failed_step = text.rfind("\"SSH error: Failed to ", 0) == 0;
        const bool gone =
            end == End::Disconnected && text.rfind("\"Not found: SSH session not found: ", 0) == 0;
        EXPECT_TRUE(failed_step || gone) << answer;
      }
    }
  }
}

// Ten small files and a large one in a folder the test makes itself: a
// server that allows the terminal alone leaves no session to make them.
struct LimitFiles {
  fs::path root = fs::path("/home") / SshServer::kUser / ("limit-" + new_id());
  std::vector<std::string> texts;

  LimitFiles() {
    fs::create_directories(root);
    for (int i = 0; i < 10; ++i) {
      texts.push_back("file " + std::to_string(i) + " " + std::string(20 + i, 'a' + i));
      std::ofstream(root / (std::to_string(i) + ".txt")) << texts.back();
    }
    std::system(("head -c 16000000 /dev/zero > '" + (root / "big").string() + "'").c_str());
  }
  ~LimitFiles() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  std::vector<std::pair<const char*, Json>> reads(const std::string& session) const {
    std::vector<std::pair<const char*, Json>> calls;
    for (int i = 0; i < 30; ++i) {
      calls.push_back({"read_remote_file",
                       {{"sessionId", session},
                        {"path", (root / (std::to_string(i % 10) + ".txt")).string()}}});
    }
    return calls;
  }
};

// What a call answers that finds the server's sessions all held by ones
// that will not give theirs back.
const Answer kNoSessionLeft =
    err("SSH error: Failed to open channel: the server allows no more sessions on this connection");

struct LimitCase {
  SshServer& server;
  // Sessions the server leaves for SFTP once the terminal has its own.
  unsigned for_sftp;
  bool download;
  // The channel openings the server refused so far; none when it does not tell.
  std::function<std::optional<int>()> refused;
};

// Thirty small reads at once beside the terminal, alone or beside a download
// that holds the cached SFTP session. Where the terminal holds the only
// place each fails at once saying so; elsewhere each answers with its file,
// in turn on what the server allows (with one place for SFTP, after the
// download; with more, beside it). The server refuses only openings asked at
// once before its first refusal: a second round asks for none it refuses,
// beyond the one ask again a while after the refusal.
void small_reads_within(const LimitCase& c) {
  test::SshApp t(c.server);
  const std::string session = t.connect(t.password_server());
  ASSERT_FALSE(session.empty());
  LimitFiles files;
  test::TempDir local;
  const std::optional<int> refused_before = c.refused();
  auto& sessions = *(*state::active_profile::get_active(t.state()))->sftp_sessions;
  std::shared_ptr<sftp_client::SharedSession> cached;
  std::unique_ptr<HeldDownload> held;
  if (c.download) {
    auto got = sessions.get_sftp_session(session);
    if (c.for_sftp == 0) {
      ASSERT_FALSE(got);
      EXPECT_EQ(err(got.error().to_string()), kNoSessionLeft);
    } else {
      ASSERT_TRUE(got) << got.error().to_string();
      cached = *got;
      held = std::make_unique<HeldDownload>(*cached, (files.root / "big").string(),
                                            (local.path() / "big").string());
      ASSERT_EQ(held->reached.get_future().wait_for(30s), std::future_status::ready);
    }
  }
  std::optional<int> refused_first;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto reads =
        std::async(std::launch::async, [&] { return all_answers(t.app, files.reads(session)); });
    if (held && c.for_sftp == 1) held->release();
    if (reads.wait_for(test::kRaceChecked ? 300s : 120s) != std::future_status::ready) {
      ADD_FAILURE() << "the reads did not answer";
      if (held) held->release();
    }
    auto answers = reads.get();
    for (std::size_t i = 0; i < answers.size(); ++i) {
      const Answer expected =
          c.for_sftp == 0 ? kNoSessionLeft : ok(Json(files.texts[i % 10]).dump());
      EXPECT_EQ(answers[i], expected) << "read " << i;
    }
    held.reset();
    cached.reset();
    if (!refused_before) continue;
    const int refused = *c.refused() - *refused_before;
    if (round == 0) {
      // The most asked at once: the cached session and four kept for short calls.
      EXPECT_LE(refused, 5);
      refused_first = refused;
    } else {
      EXPECT_GE(refused, *refused_first);
      EXPECT_LE(refused, *refused_first + 1);
    }
  }
}

TEST(SftpSessionBound, SmallReadsAnswerWithinTheSessionsTheServerAllows) {
  for (unsigned sessions : {1u, 2u, 3u, 10u}) {
    SshServer& sshd = SshServer::allowing(sessions);
    for (bool download : {false, true}) {
      SCOPED_TRACE("MaxSessions " + std::to_string(sessions) + (download ? ", download" : ""));
      small_reads_within({sshd, sessions - 1, download,
                          [&]() -> std::optional<int> { return sshd.sessions_refused(); }});
    }
  }
}

// With room for one SFTP session beside the terminal, the session a listing
// opened becomes the one transfers use, and the calls take turns on it.
TEST(SftpSessionBound, WithOneSessionForSftpTheListingsSessionServesATransferToo) {
  SshServer& sshd = SshServer::allowing(2);
  test::SshApp t(sshd);
  const std::string session = t.connect(t.password_server());
  LimitFiles files;
  test::TempDir local;
  const int refused = sshd.sessions_refused();
  auto list = [&] {
    return call(t.app, "sftp_list_directory",
                {{"sessionId", session}, {"path", files.root.string()}});
  };
  ASSERT_TRUE(list().ok);
  const fs::path into = local.path() / "big";
  EXPECT_EQ(call(t.app, "sftp_download_file",
                 {{"sessionId", session},
                  {"remotePath", (files.root / "big").string()},
                  {"localPath", into.string()},
                  {"transferId", "t"}}),
            ok("null"));
  EXPECT_EQ(fs::file_size(into), 16000000u);
  auto listed = list();
  ASSERT_TRUE(listed.ok) << listed;
  EXPECT_EQ(Json::parse(listed.json).size(), 11u);
  EXPECT_EQ(call(t.app, "read_remote_file",
                 {{"sessionId", session}, {"path", (files.root / "3.txt").string()}}),
            ok(Json(files.texts[3]).dump()));
  // The transfer's opening taught the limit.
  EXPECT_EQ(sshd.sessions_refused() - refused, 1);
}

// With the terminal and the file manager's kept SFTP sessions in every
// place the server allows, an idle kept session gives its place to the
// external editor's session and to an insights command; the file manager
// opens its sessions again when it next needs them.
TEST(SftpSessionBound, AnIdleKeptSessionGivesItsPlaceToTheEditorAndInsights) {
  for (unsigned sessions : {2u, 3u}) {
    SCOPED_TRACE("MaxSessions " + std::to_string(sessions));
    test::SshApp t(SshServer::allowing(sessions));
    const std::string session = t.connect(t.password_server());
    LimitFiles files;
    // A listing keeps a session for short calls, a read the cached one;
    // with two places the listing's becomes the cached one.
    auto file_manager = [&] {
      EXPECT_TRUE(call(t.app, "sftp_list_directory",
                       {{"sessionId", session}, {"path", files.root.string()}})
                      .ok);
      EXPECT_EQ(call(t.app, "read_remote_file",
                     {{"sessionId", session}, {"path", (files.root / "1.txt").string()}}),
                ok(Json(files.texts[1]).dump()));
    };
    auto& cache = *(*state::active_profile::get_active(t.state()))->sftp_sessions;

    file_manager();
    auto editor = cache.open_sftp_session(session);
    ASSERT_TRUE(editor) << editor.error().to_string();
    auto read = sftp_client::read_file(*(*editor)->session, (files.root / "2.txt").string());
    EXPECT_EQ(read ? *read : read.error().to_string(), files.texts[2]);
    editor->reset();

    file_manager();
    auto insights = *profile_member<insights::InsightsCollector>(t.state());
    auto ran = insights->execute_command(session, "echo insights");
    EXPECT_EQ(ran ? ran->text : ran.error().to_string(), "insights\n");

    file_manager();
  }
}

// ProFTPD's SFTP module ignores the terminal's pty and shell requests and
// keeps its channel. It ends the whole connection when it refuses a
// channel, so within its default of ten nothing may be refused.
TEST(SftpSessionBound, SmallReadsAnswerWithinTheChannelsProftpdAllows) {
  SshServer& server = SshServer::proftpd();
  for (bool download : {false, true}) {
    SCOPED_TRACE(download ? "download" : "no download");
    const int refused = server.log_lines_with("maximum number of channels");
    small_reads_within({server, 9, download, [] { return std::optional<int>(); }});
    EXPECT_EQ(server.log_lines_with("maximum number of channels"), refused);
  }
}

}  // namespace
}  // namespace orvane
