// The servers backup (sealed secrets) and the full backup (a folder of two
// files with opened secrets), through the dispatcher.
#include "commands/backup_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>

#include "core/fs_util.h"
#include "support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::call;
using test::err;
using test::ok;

// A minimal create_server payload. update() adds the extra fields and replaces any key they share
// with the defaults.
Json server(const std::string& name, Json extra = Json::object()) {
  Json s = {{"name", name},           {"host", "h"},      {"port", 22}, {"username", "u"},
            {"authType", "password"}, {"protocol", "ssh"}};
  s.update(extra);
  return s;
}

// Each BackupProfile is a separate app with its own profile, unlocked by default with the given
// password. Tests use different passwords when a second profile must not open the first one's
// sealed secrets.
struct BackupProfile : test::TestApp {
  explicit BackupProfile(bool unlock = true, const std::string& password = "Abcdefgh1") {
    test::open_profile(app, unlock, password);
  }
  // The created server comes back with its generated id and timestamps, which later tests compare
  // against.
  Json create(Json s) {
    auto a = call(app, "create_server", {{"server", std::move(s)}});
    EXPECT_TRUE(a.ok) << a.json;
    return Json::parse(a.json);
  }
  Json folder(const std::string& name) {
    return Json::parse(call(app, "create_folder", {{"name", name}}).json);
  }
  Json servers() { return Json::parse(call(app, "list_servers").json); }
  Json credentials(const Json& s) {
    return Json::parse(call(app, "get_server_credentials", {{"serverId", s["id"]}}).json);
  }
};

// The answer is parsed as OrderedJson so the key order of the exported text is kept and can be
// checked. exportedAt must be in UTC with a +00:00 offset and optional fractional seconds.
TEST(ServersBackup, ExportCarriesTheSealedBlobsAndLeavesAbsentOnesOut) {
  BackupProfile p;
  auto empty = call(p.app, "export_servers_backup");
  ASSERT_TRUE(empty.ok);
  auto doc = OrderedJson::parse(empty.json);
  std::vector<std::string> keys;
  for (const auto& [k, v] : doc.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "appVersion", "exportedAt", "serverCount",
                                            "servers"}));
  EXPECT_EQ(doc["version"], "1.0");
  EXPECT_EQ(doc["appVersion"], "0.2.0");
  EXPECT_TRUE(std::regex_match(doc["exportedAt"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?\+00:00)")));
  EXPECT_EQ(doc["serverCount"], 0);
  EXPECT_EQ(doc["servers"], OrderedJson::array());

  // "none" has no password, while "pw" has an empty one. The empty password is still sealed, so
  // the export tells an empty secret from an absent one. The sealed form is an array of byte
  // values, 28 here.
  p.create(server("none"));
  p.create(server("pw", {{"password", ""}}));
  auto full = OrderedJson::parse(call(p.app, "export_servers_backup").json);
  ASSERT_EQ(full["serverCount"], 2);
  const auto& none = full["servers"][0];
  const auto& pw = full["servers"][1];
  EXPECT_FALSE(none.contains("encryptedPassword"));
  EXPECT_FALSE(none.contains("encryptedPrivateKey"));
  EXPECT_EQ(pw["encryptedPassword"].size(), 28u);
  EXPECT_FALSE(pw.contains("encryptedPrivateKey"));
}

// Each import adds every entry again with " (imported)" added to the backup's name. Two rounds
// give 2 originals + 2 × 2 copies = 6 servers, with repeated names allowed. The copies keep their
// folder and their secrets, since the same profile opens what it sealed.
TEST(ServersBackup, RoundTripsIntoTheSameProfileUnderNewNames) {
  BackupProfile p;
  Json f = p.folder("Prod");
  p.create(server("web", {{"password", "pw"}, {"privateKey", "KEY"}, {"folderId", f["id"]}}));
  p.create(server("db", {{"password", ""}}));
  Json backup = Json::parse(call(p.app, "export_servers_backup").json);

  for (int round = 0; round < 2; ++round) {
    auto answer = call(p.app, "import_servers_backup", {{"backupData", backup}});
    EXPECT_EQ(answer, ok(R"({"success":true,"importedCount":2,"failedCount":0,"errors":[]})"));
  }
  Json listed = p.servers();
  ASSERT_EQ(listed.size(), 6u);
  std::multiset<std::string> names;
  for (const auto& s : listed) names.insert(s["name"]);
  EXPECT_EQ(names.count("web (imported)"), 2u);
  EXPECT_EQ(names.count("db (imported)"), 2u);
  for (const auto& s : listed) {
    if (s["name"] == "web (imported)") {
      EXPECT_EQ(s["folderId"], f["id"]);
      EXPECT_EQ(p.credentials(s), (Json{{"password", "pw"}, {"privateKey", "KEY"}}));
    }
    if (s["name"] == "db (imported)") {
      EXPECT_EQ(p.credentials(s), (Json{{"password", ""}}));
    }
  }
}

// Exported servers are sorted by name, so "plain" comes before "sealed". The target profile has
// another password, so the sealed entry cannot be opened.
TEST(ServersBackup, EntriesThatCannotBeOpenedOrCreatedAreReportedOneByOne) {
  BackupProfile source(true, "Source1pass");
  source.create(server("sealed", {{"password", "pw"}}));
  source.create(server("plain"));
  Json backup = Json::parse(call(source.app, "export_servers_backup").json);
  Json entry = backup["servers"][1];  // "sealed" sorts after "plain"
  ASSERT_EQ(entry["name"], "sealed");

  BackupProfile other(true, "Other1pass");
  // "lost" fails on a folder that does not exist. "odd" still imports, and 292 shows it listed
  // with authType "password". The changed version and serverCount do not stop the import. success
  // is false as soon as one entry fails, and the count is 2 because "plain" and "odd" get in.
  Json lost = backup["servers"][0];
  lost["name"] = "lost";
  lost["folderId"] = "no-such-folder";
  Json odd = backup["servers"][0];
  odd["name"] = "odd";
  odd["authType"] = "PrivateKey";
  backup["servers"].push_back(lost);
  backup["servers"].push_back(odd);
  backup["version"] = "2.0";
  backup["serverCount"] = 99;
  auto answer =
      Json::parse(call(other.app, "import_servers_backup", {{"backupData", backup}}).json);
  EXPECT_EQ(answer["success"], false);
  EXPECT_EQ(answer["importedCount"], 2);
  EXPECT_EQ(answer["failedCount"], 2);
  EXPECT_EQ(
      answer["errors"],
      (Json{
          "Failed to decrypt password for 'sealed': Wrong master password or corrupted data",
          "Failed to import 'lost': Database error: folderId \"no-such-folder\" names no folder"}));
  for (const auto& s : other.servers()) {
    if (s["name"] == "odd") {
      EXPECT_EQ(s["authType"], "password");
    }
  }

  // Damage to the document's shape rejects the whole argument before any entry is tried, for
  // example a missing field or a byte value of 256, outside 0..255.
  Json broken = backup;
  broken.erase("appVersion");
  EXPECT_EQ(call(other.app, "import_servers_backup", {{"backupData", broken}}),
            err("invalid args `backupData` for command `import_servers_backup`: missing field "
                "`appVersion`"));
  broken = backup;
  broken["servers"][0]["encryptedPassword"] = Json::array({1, 256});
  EXPECT_EQ(call(other.app, "import_servers_backup", {{"backupData", broken}}),
            err("invalid args `backupData` for command `import_servers_backup`: invalid value: "
                "integer `256`, expected u8"));
}

// Entries whose address a connection could not use as shown.
const std::vector<std::pair<std::string, Json>> kBadAddresses{
    {"nul-host", {{"host", std::string("evil.example\0.bank.example", 26)}}},
    {"escape-user", {{"username", "ops\x1b[8m"}}},
    {"port-zero", {{"port", 0}}},
};

// Each unusable entry fails with its own message while the rest import. The good one comes back as
// "good (imported)".
TEST(ServersBackup, AnEntryWithAnUnusableAddressFailsAlone) {
  BackupProfile p;
  p.create(server("good"));
  Json backup = Json::parse(call(p.app, "export_servers_backup").json);
  Json good = backup["servers"][0];
  for (const auto& [name, fields] : kBadAddresses) {
    Json entry = good;
    entry["name"] = name;
    entry.update(fields);
    backup["servers"].push_back(entry);
  }
  // A long name is quoted, not echoed whole.
  Json long_named = good;
  long_named["name"] = std::string(1u << 20, 'n');
  long_named["port"] = 0;
  backup["servers"].push_back(long_named);

  auto answer = Json::parse(call(p.app, "import_servers_backup", {{"backupData", backup}}).json);
  EXPECT_EQ(answer["importedCount"], 1);
  EXPECT_EQ(answer["failedCount"], 4);
  EXPECT_EQ(answer["errors"],
            (Json{"Failed to import 'nul-host': Validation error: Host contains control characters",
                  "Failed to import 'escape-user': Validation error: Username contains control "
                  "characters",
                  "Failed to import 'port-zero': Validation error: Port must be between 1 and "
                  "65535",
                  "Failed to import '" + std::string(200, 'n') +
                      "\xe2\x80\xa6': Validation error: Port must be between 1 and 65535"}));
  std::set<std::string> names;
  for (const auto& s : p.servers()) names.insert(s["name"]);
  EXPECT_EQ(names, (std::set<std::string>{"good", "good (imported)"}));
}

// The full backup import skips unusable entries without failing the call, so only "good" ends up
// listed. Both files are written by hand in the shape the import reads.
TEST(FullBackup, AnEntryWithAnUnusableAddressIsLeftOut) {
  test::TempDir dir;
  BackupProfile p;
  Json good = {{"id", "1"},         {"name", "good"},   {"host", "h"},
               {"port", 22},        {"username", "u"},  {"authType", "password"},
               {"protocol", "ssh"}, {"createdAt", "x"}, {"updatedAt", "x"}};
  Json entries = Json::array({good});
  for (const auto& [name, fields] : kBadAddresses) {
    Json entry = good;
    entry["name"] = name;
    entry.update(fields);
    entries.push_back(entry);
  }
  std::ofstream(dir.path() / "settings.json")
      << R"({"theme":null,"editor":null,"externalEditor":null,"folders":[]})";
  std::ofstream(dir.path() / "server_connections.json") << entries.dump();
  EXPECT_TRUE(call(p.app, "import_full_backup", {{"folderPath", dir.path().string()}}).ok);
  Json listed = p.servers();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["name"], "good");
}

// A home folder of its own, with a Downloads folder, for the full backup.
// The old one comes back at the end, so that later tests do not inherit a
// home that no longer exists.
struct Home {
  // dir is declared before home_set, so the home is set to a folder that exists and is restored
  // before that folder is removed. XDG_CONFIG_HOME is cleared so an inherited value takes no part.
  test::TempDir dir;
  test::ScopedHome home_set{dir.path()};
  Home() {
    fs::create_directories(dir.path() / "Downloads");
    ::unsetenv("XDG_CONFIG_HOME");
  }
};

// Dereferencing assumes the file can be read; a missing file is a broken test.
std::string read_text(const fs::path& p) {
  return *read_file(p);
}

// The folder must sit in the temporary home's Downloads folder. Its name uses a month name and a
// 12-hour clock from 01 to 12 with am/pm. The mode bits are masked with 0777 so that only
// permissions are compared: 0700 for the folder and 0600 for the secrets file.
TEST(FullBackup, TheFolderAndItsFilesAreWrittenByteForByte) {
  Home home;
  BackupProfile p;
  Json f = p.folder("Prod");
  Json s = p.create(server("web", {{"password", "pw"}, {"folderId", f["id"]}}));

  auto answer = call(p.app, "export_full_backup");
  ASSERT_TRUE(answer.ok) << answer.json;
  fs::path dir = Json::parse(answer.json).get<std::string>();
  EXPECT_EQ(dir.parent_path(), home.dir.path() / "Downloads");
  EXPECT_TRUE(std::regex_match(
      dir.filename().string(),
      std::regex(R"(Backup_[A-Z][a-z]+_\d\d_\d{4}_(0[1-9]|1[0-2])_\d\d_\d\d_(am|pm))")));
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((dir / "server_connections.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Ids and timestamps are generated, so they are spliced into the expected text. settings.json
  // lists object keys alphabetically, while server_connections.json keeps a fixed field order and
  // writes the password in the clear, with null for an absent private key.
  std::string folder_id = f["id"], created = f["createdAt"], updated = f["updatedAt"];
  EXPECT_EQ(read_text(dir / "settings.json"),
            "{\n"
            "  \"theme\": null,\n"
            "  \"editor\": null,\n"
            "  \"externalEditor\": {\n"
            "    \"autoSync\": false,\n"
            "    \"cleanupOnClose\": true,\n"
            "    \"customCommand\": null,\n"
            "    \"editorType\": \"vscode\",\n"
            "    \"enabled\": true\n"
            "  },\n"
            "  \"folders\": [\n"
            "    {\n"
            "      \"createdAt\": \"" +
                created +
                "\",\n"
                "      \"id\": \"" +
                folder_id +
                "\",\n"
                "      \"name\": \"Prod\",\n"
                "      \"parentId\": null,\n"
                "      \"updatedAt\": \"" +
                updated +
                "\"\n"
                "    }\n"
                "  ]\n"
                "}");
  std::string id = s["id"], s_created = s["createdAt"], s_updated = s["updatedAt"];
  EXPECT_EQ(read_text(dir / "server_connections.json"),
            "[\n"
            "  {\n"
            "    \"id\": \"" +
                id +
                "\",\n"
                "    \"name\": \"web\",\n"
                "    \"host\": \"h\",\n"
                "    \"port\": 22,\n"
                "    \"username\": \"u\",\n"
                "    \"authType\": \"password\",\n"
                "    \"protocol\": \"ssh\",\n"
                "    \"usePassiveMode\": null,\n"
                "    \"password\": \"pw\",\n"
                "    \"privateKey\": null,\n"
                "    \"folderId\": \"" +
                folder_id +
                "\",\n"
                "    \"createdAt\": \"" +
                s_created +
                "\",\n"
                "    \"updatedAt\": \"" +
                s_updated +
                "\"\n"
                "  }\n"
                "]");
}

// Loading the profile again leaves it locked, so the sealed password cannot be opened. The export
// fails without leaving a partial folder in Downloads.
TEST(FullBackup, ASecretThatDoesNotOpenFailsTheExport) {
  Home home;
  BackupProfile p;
  p.create(server("web", {{"password", "pw"}}));
  ASSERT_EQ(
      call(p.app, "load_profile", {{"id", Json::parse(call(p.app, "get_profiles").json)[0]["id"]}}),
      ok("null"));  // open again, locked
  EXPECT_EQ(call(p.app, "export_full_backup"), err("Encryption error: No session key set"));
  EXPECT_TRUE(fs::is_empty(home.dir.path() / "Downloads"));
}

// "Web" clashes with "Web" and "Web (1)", so it becomes "Web (2)". "Web (1)" gets " (1)" added.
// The answer is the settings file's text wrapped as a JSON string.
TEST(FullBackup, ImportRenamesClashesAndKeepsServersOfMissingFolders) {
  Home home;
  BackupProfile source;
  Json f = source.folder("Prod");
  source.create(server("Web", {{"password", "pw"}, {"folderId", f["id"]}}));
  source.create(server("Web (1)"));
  fs::path dir = Json::parse(call(source.app, "export_full_backup").json).get<std::string>();
  std::string settings = read_text(dir / "settings.json");

  // Into the same profile: Web becomes Web (2), Web (1) becomes Web (1) (1).
  EXPECT_EQ(call(source.app, "import_full_backup", {{"folderPath", dir.string()}}),
            ok(dump_json(OrderedJson(settings))));
  std::set<std::string> names;
  for (const auto& s : source.servers()) {
    names.insert(s["name"]);
    if (s["name"] == "Web (2)") {
      EXPECT_EQ(s["folderId"], f["id"]);
      EXPECT_TRUE(std::regex_match(s["createdAt"].get<std::string>(),
                                   std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?\+00:00)")));
      EXPECT_EQ(source.credentials(s), (Json{{"password", "pw"}}));
    }
  }
  EXPECT_EQ(names, (std::set<std::string>{"Web", "Web (1)", "Web (2)", "Web (1) (1)"}));

  // Into another, locked profile without that folder: at the root, without secrets.
  BackupProfile other(/*unlock=*/false, "Other1pass");
  EXPECT_TRUE(call(other.app, "import_full_backup", {{"folderPath", dir.string()}}).ok);
  Json listed = other.servers();
  ASSERT_EQ(listed.size(), 2u);
  for (const auto& s : listed) {
    EXPECT_TRUE(s["folderId"].is_null());
    EXPECT_EQ(other.credentials(s), Json::object());
  }
}

// Every failure below leaves the single original server alone (checked at 536). settings.json is
// read before server_connections.json, so it is restored before the second file is broken.
TEST(FullBackup, UnreadableFoldersCreateNothing) {
  Home home;
  BackupProfile p;
  p.create(server("a"));
  fs::path dir = Json::parse(call(p.app, "export_full_backup").json).get<std::string>();
  const std::string settings = read_text(dir / "settings.json");
  const std::string servers = read_text(dir / "server_connections.json");
  auto import = [&] { return call(p.app, "import_full_backup", {{"folderPath", dir.string()}}); };
  auto put = [&](const char* name, const std::string& text) { std::ofstream(dir / name) << text; };

  fs::remove(dir / "settings.json");
  EXPECT_EQ(import(), err("Failed to read settings.json: No such file or directory (os error 2)"));
  Json no_theme = Json::parse(settings);
  no_theme.erase("theme");
  put("settings.json", no_theme.dump());
  EXPECT_EQ(import(), err("Failed to parse settings.json: missing field `theme`"));
  put("settings.json", R"({"theme":1,"editor":2,"externalEditor":3,"folders":{}})");
  EXPECT_EQ(import(), err("Failed to parse settings.json: invalid type: map, expected a sequence"));
  put("settings.json", settings);
  put("server_connections.json", "\xff");
  EXPECT_EQ(import(),
            err("Failed to read server_connections.json: stream did not contain valid UTF-8"));
  std::string twice = servers;
  // The 10 replaced characters are exactly "\"port\": 22", which gives the entry a duplicate port
  // key.
  twice.replace(twice.find("\"port\": 22"), 10, "\"port\": 22, \"port\": 23");
  put("server_connections.json", twice);
  EXPECT_EQ(import(), err("Failed to parse server_connections.json: duplicate field `port`"));
  put("server_connections.json", "[{\"name\": \"x\"}]");
  EXPECT_EQ(import(), err("Failed to parse server_connections.json: missing field `id`"));
  EXPECT_EQ(p.servers().size(), 1u);

  // An empty server list imports fine and returns the settings text. After logout there is no
  // active profile to import into.
  put("server_connections.json", "[]");
  EXPECT_EQ(import(), ok(dump_json(OrderedJson(settings))));
  EXPECT_EQ(call(p.app, "logout"), ok("null"));
  EXPECT_EQ(import(), err("Authentication error: No active profile"));
}

// With TZ set to UTC, local time equals UTC. 14:05:09 becomes 02 pm, and epoch 0 is midnight,
// written as 12 am on the 12-hour clock.
TEST(FullBackup, TheFolderIsNamedFromTheLocalTime) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // 13 December 2026, 14:05:09 UTC
  EXPECT_EQ(commands::backup_folder_name(1797170709), "Backup_December_13_2026_02_05_09_pm");
  EXPECT_EQ(commands::backup_folder_name(0), "Backup_January_01_1970_12_00_00_am");
}

}  // namespace
}  // namespace orvane
