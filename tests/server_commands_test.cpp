// Saved servers through the dispatcher: the input reader, the secret rules,
// credentials, and the server list export and import.
#include <gtest/gtest.h>

#include "console_recorder.h"
#include "support.h"

namespace orvane {
namespace {

using test::call;
using test::err;
using test::ok;

// The usual create_server input. overrides replaces or adds top-level keys only: input({{"port",
// 1}}) keeps the other five fields and sets port to 1.
Json input(Json overrides = Json::object()) {
  Json base = {{"name", "web"},     {"host", "10.0.0.5"},     {"port", 22},
               {"username", "ops"}, {"authType", "password"}, {"protocol", "ssh"}};
  base.update(overrides);
  return base;
}

// Each fixture owns its own app with a profile opened. Passing false leaves it without a session
// key, so sealing or opening a secret fails.
struct Servers : test::TestApp {
  explicit Servers(bool unlock = true) { test::open_profile(app, unlock); }

  // On an error answer the test is marked failed but goes on with a null Json.
  Json create(Json in) {
    auto a = call(app, "create_server", {{"server", std::move(in)}});
    EXPECT_TRUE(a.ok) << a.json;
    return a.ok ? Json::parse(a.json) : Json();
  }
  // The stored secret columns of a server: NULL as nullopt, else the blob.
  std::pair<std::optional<std::string>, std::optional<std::string>> stored(const std::string& id) {
    // The row is read straight from the profile database, past the commands, so tests can compare
    // the sealed bytes. The row and both optional_blob results are dereferenced unchecked, so the
    // id must exist.
    auto row = test::profile_db(app).fetch_one(
        "SELECT encrypted_password, encrypted_private_key FROM servers WHERE id = ?",
        {db::Value(id)});
    return {*row->optional_blob("encrypted_password"),
            *row->optional_blob("encrypted_private_key")};
  }
  Answer credentials(const std::string& id) {
    return call(app, "get_server_credentials", {{"serverId", id}});
  }
  // Creating a server with `fields` over the usual input, and updating
  // `saved` with them, both answer `error`.
  void expect_refused(const Json& saved, const Json& fields, const std::string& error) {
    // The same saved server is used for both create and update, so the two paths are held to one
    // set of rules.
    EXPECT_EQ(call(app, "create_server", {{"server", input(fields)}}), test::err(error)) << fields;
    EXPECT_EQ(call(app, "update_server", {{"id", saved["id"]}, {"server", input(fields)}}),
              test::err(error))
        << fields;
  }
};

// OrderedJson keeps members in the order the answer wrote them, so the key order is checked
// exactly. The password text must not appear anywhere in the list answer.
TEST(ServerCommands, AServerIsAnsweredWithItsElevenKeysAndNoSecrets) {
  Servers s;
  Json created = s.create(input({{"password", "pw"}, {"privateKey", "KEY"}}));
  std::vector<std::string> keys;
  auto fetched = OrderedJson::parse(call(s.app, "get_server", {{"id", created["id"]}}).json);
  for (const auto& [k, v] : fetched.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "host", "port", "username", "authType",
                                            "protocol", "usePassiveMode", "folderId", "createdAt",
                                            "updatedAt"}));
  // Fields the input left out come back as null.
  EXPECT_TRUE(created["usePassiveMode"].is_null());
  EXPECT_TRUE(created["folderId"].is_null());
  EXPECT_EQ(created["authType"], "password");
  EXPECT_EQ(call(s.app, "list_servers").json.find("pw"), std::string::npos);
}

TEST(ServerCommands, SecretsAreSealedKeptAndReplacedAsTheInputSays) {
  Servers s;
  Json none = s.create(input());
  Json empty = s.create(input({{"password", ""}}));
  Json both = s.create(input({{"password", "pw"}, {"privateKey", "KEY"}}));

  // No password stores NULL. An empty password is still sealed, into a 28-byte blob, so
  // credentials report it as an empty string rather than leaving the key out.
  EXPECT_EQ(s.stored(none["id"]),
            std::make_pair(std::optional<std::string>(), std::optional<std::string>()));
  EXPECT_EQ(s.stored(empty["id"]).first->size(), 28u);
  EXPECT_FALSE(s.stored(empty["id"]).second);
  EXPECT_EQ(s.credentials(none["id"]), ok("{}"));
  EXPECT_EQ(s.credentials(empty["id"]), ok(R"({"password":""})"));
  EXPECT_EQ(s.credentials(both["id"]), ok(R"({"password":"pw","privateKey":"KEY"})"));

  // Absent keeps the stored blobs byte for byte; a whole Server record is an input too.
  auto before = s.stored(both["id"]);
  // The created answer has no password or privateKey keys, so passing it back as input counts as
  // absent for both.
  Json renamed = both;
  renamed["name"] = "renamed";
  auto updated = call(s.app, "update_server", {{"id", both["id"]}, {"server", renamed}});
  ASSERT_TRUE(updated.ok) << updated.json;
  EXPECT_EQ(s.stored(both["id"]), before);
  EXPECT_EQ(Json::parse(updated.json)["name"], "renamed");

  // Present replaces, even with another auth type; the other secret stays.
  ASSERT_TRUE(call(s.app, "update_server",
                   {{"id", both["id"]},
                    {"server", input({{"authType", "privateKey"}, {"password", "new"}})}})
                  .ok);
  // The new password is sealed even though authType now says privateKey. The untouched private key
  // blob is unchanged.
  EXPECT_NE(s.stored(both["id"]).first, before.first);
  EXPECT_EQ(s.stored(both["id"]).second, before.second);
  EXPECT_EQ(s.credentials(both["id"]), ok(R"({"password":"new","privateKey":"KEY"})"));
}

// Without a session key, any input carrying a secret fails, while listing, plain creation and
// credentials of a server with no secrets still work.
TEST(ServerCommands, SecretsNeedTheSessionKey) {
  Servers s(/*unlock=*/false);
  EXPECT_EQ(call(s.app, "create_server", {{"server", input({{"password", "pw"}})}}),
            err("Encryption error: No session key set"));
  EXPECT_EQ(call(s.app, "list_servers"), ok("[]"));
  Json plain = s.create(input());
  EXPECT_EQ(s.credentials(plain["id"]), ok("{}"));
  EXPECT_EQ(
      call(s.app, "update_server", {{"id", plain["id"]}, {"server", input({{"privateKey", "k"}})}}),
      err("Encryption error: No session key set"));

  // Authenticating with the profile password supplies the session key.
  ASSERT_EQ(call(s.app, "authenticate", {{"password", "Abcdefgh1"}}), ok("true"));
  Json sealed = s.create(input({{"password", "pw"}}));
  // Loading the profile again leaves it without a key, so a secret sealed earlier cannot be opened
  // until the next authenticate.
  ASSERT_EQ(
      call(s.app, "load_profile", {{"id", Json::parse(call(s.app, "get_profiles").json)[0]["id"]}}),
      ok("null"));
  EXPECT_EQ(s.credentials(sealed["id"]), err("Encryption error: No session key set"));
}

TEST(ServerCommands, TheInputReaderRefusesWhatItCannotStore) {
  Servers s;
  const char* prefix = "invalid args `server` for command `create_server`: ";
  // Reader errors carry the argument and command as a prefix. When several fields are missing only
  // the first is named: without name and host it is name, and without host and protocol it is
  // host.
  const std::pair<Json, std::string> cases[] = {
      {input({{"port", 65536}}), "invalid value: integer `65536`, expected u16"},
      {input({{"port", -1}}), "invalid value: integer `-1`, expected u16"},
      {input({{"port", "22"}}), "invalid type: string \"22\", expected u16"},
      {input({{"port", 22.0}}), "invalid type: floating point `22.0`, expected u16"},
      {input({{"authType", "PrivateKey"}}),
       "unknown variant `PrivateKey`, expected one of `password`, `privateKey`"},
      {input({{"usePassiveMode", "yes"}}), "invalid type: string \"yes\", expected a boolean"},
      {Json{{"port", 22}, {"protocol", "ssh"}}, "missing field `name`"},
      {Json{{"name", "a"}, {"port", 22}}, "missing field `host`"},
  };
  // No case may create anything, which list_servers confirms after the loop.
  for (const auto& [server, reason] : cases) {
    EXPECT_EQ(call(s.app, "create_server", {{"server", server}}), err(prefix + reason)) << server;
  }
  // Missing protocol is tested on its own because input() always sets it.
  Json no_protocol = input();
  no_protocol.erase("protocol");
  EXPECT_EQ(call(s.app, "create_server", {{"server", no_protocol}}),
            err(std::string(prefix) + "missing field `protocol`"));
  EXPECT_EQ(call(s.app, "list_servers"), ok("[]"));

  // Top of the range, nulls for optionals and unknown keys are fine.
  Json fine = s.create(input({{"port", 65535},
                              {"password", nullptr},
                              {"folderId", nullptr},
                              {"id", "ignored"},
                              {"createdAt", "x"},
                              {"extra", 1}}));
  // id, createdAt and unknown keys in the input are ignored, and the server gets a fresh id.
  EXPECT_EQ(fine["port"], 65535);
  EXPECT_NE(fine["id"], "ignored");
  // A null password is stored as NULL, the same as leaving it out.
  EXPECT_EQ(s.stored(fine["id"]).first, std::nullopt);
}

// list_servers orders by name with "Zed" before "alpha", as a byte-wise comparison gives.
TEST(ServerCommands, StoreRulesAndLookups) {
  Servers s;
  s.create(input({{"name", "beta"}}));
  s.create(input({{"name", "Zed"}}));
  Json alpha = s.create(input({{"name", "alpha"}, {"usePassiveMode", false}}));
  std::vector<std::string> order;
  for (const auto& server : Json::parse(call(s.app, "list_servers").json))
    order.push_back(server["name"]);
  EXPECT_EQ(order, (std::vector<std::string>{"Zed", "alpha", "beta"}));
  EXPECT_EQ(alpha["usePassiveMode"], false);

  // Each lookup by an unknown id answers not found with that id in the message.
  EXPECT_EQ(call(s.app, "get_server", {{"id", "x"}}), err("Not found: Server not found: x"));
  EXPECT_EQ(call(s.app, "update_server", {{"id", "x"}, {"server", input({{"password", "p"}})}}),
            err("Not found: Server not found: x"));
  EXPECT_EQ(s.credentials("x"), err("Not found: Server not found: x"));
  EXPECT_EQ(call(s.app, "delete_server", {{"id", alpha["id"]}}), ok("null"));
  // A second delete of the same id answers not found.
  EXPECT_EQ(call(s.app, "delete_server", {{"id", alpha["id"]}}),
            err("Not found: Server not found: " + alpha["id"].get<std::string>()));
}

// protocol must be one of the three lower-case names, and folderId must name an existing folder.
// The error quotes the offending value.
TEST(ServerCommands, FieldsTheTableRefusesAreNamedInTheError) {
  Servers s;
  Json folder = Json::parse(call(s.app, "create_folder", {{"name", "F"}}).json);
  Json saved = s.create(input({{"folderId", folder["id"]}, {"protocol", "ftp"}}));
  struct Case {
    Json fields;
    std::string error;
  };
  const Case cases[] = {
      {{{"protocol", "sftp"}},
       R"(Database error: protocol "sftp" is not one of "ssh", "ftp", "ftps")"},
      {{{"protocol", "SSH"}},
       R"(Database error: protocol "SSH" is not one of "ssh", "ftp", "ftps")"},
      {{{"protocol", ""}}, R"(Database error: protocol "" is not one of "ssh", "ftp", "ftps")"},
      {{{"folderId", "nope"}}, R"(Database error: folderId "nope" names no folder)"},
      {{{"folderId", "nope"}, {"password", "pw"}},
       R"(Database error: folderId "nope" names no folder)"},
  };
  const std::string before = call(s.app, "list_servers").json;
  for (const auto& c : cases) s.expect_refused(saved, c.fields, c.error);
  // Refused creates and updates write nothing.
  EXPECT_EQ(call(s.app, "list_servers").json, before) << "nothing was written";
  // The update that carried "pw" with a bad folderId left no sealed password behind.
  EXPECT_EQ(s.stored(saved["id"]).first, std::nullopt);
}

// What reaches the SSH and FTP libraries as a C string, or an FTP server as
// command text: a NUL would end the host early and connect somewhere else.
struct AddressCase {
  Json fields;
  std::string error;
};
// Shared by the create, connect and import tests. The s suffix makes a std::string that keeps the
// embedded NUL, where a plain literal would end at it.
std::vector<AddressCase> bad_addresses() {
  using namespace std::string_literals;
  const std::string host_error = "Validation error: Host contains control characters";
  const std::string user_error = "Validation error: Username contains control characters";
  return {
      {{{"host", "evil.example\0.bank.example"s}}, host_error},
      {{{"host", "web\n"}}, host_error},
      {{{"host", "\x1b]0;web\x07"}}, host_error},
      {{{"host", "web\x7f"}}, host_error},
      {{{"host", "web\xc2\x85"}}, host_error},  // U+0085, a C1 control
      {{{"username", "ops\0root"s}}, user_error},
      {{{"username", "ops\r\nPASS x"}}, user_error},
      {{{"username", "\tops"}}, user_error},
      {{{"port", 0}}, "Validation error: Port must be between 1 and 65535"},
  };
}

TEST(ServerCommands, ControlCharactersInHostOrUserAndPortZeroAreRefused) {
  Servers s;
  Json saved = s.create(input({{"password", "pw"}}));
  const std::string before = call(s.app, "list_servers").json;
  for (const auto& c : bad_addresses()) s.expect_refused(saved, c.fields, c.error);
  EXPECT_EQ(call(s.app, "list_servers").json, before) << "nothing was written";

  // Names of other scripts, blanks and the ends of the port range are fine.
  Json fine = s.create(input({{"host", "b\u00fccher.example"}, {"username", "o ps"}, {"port", 1}}));
  // Non-ASCII letters are not control characters, so they are kept as given.
  EXPECT_EQ(fine["host"], "b\u00fccher.example");
  EXPECT_EQ(s.create(input({{"port", 65535}}))["port"], 65535);
}

// Bad values are written straight into the table, past creation's checks. Each refusal must then
// come from the connect commands themselves and not from a failed connection.
TEST(ServerCommands, ConnectingRefusesAnAddressStoredWithControlCharacters) {
  Servers s;
  for (const auto& c : bad_addresses()) {
    // As an older version may have stored it: a loopback port nothing listens on.
    Json saved = s.create(input({{"host", "127.0.0.1"}, {"port", 1}, {"password", "pw"}}));
    for (const auto& [key, value] : c.fields.items()) {
      // Only host, port and username appear as keys in the cases, so every other key maps to
      // username.
      const char* column = key == "host" ? "host" : key == "port" ? "port" : "username";
      // Numbers are bound as integers and everything else as text, matching each column's stored
      // type.
      auto stored = test::profile_db(s.app).execute(
          "UPDATE servers SET " + std::string(column) + " = ? WHERE id = ?",
          {value.is_number() ? db::Value(value.get<std::int64_t>())
                             : db::Value(value.get<std::string>()),
           db::Value(saved["id"].get<std::string>())});
      ASSERT_TRUE(stored) << c.fields;
    }
    EXPECT_EQ(call(s.app, "ssh_connect", {{"serverId", saved["id"]}}), err(c.error)) << c.fields;
    EXPECT_EQ(call(s.app, "ftp_connect", {{"sessionId", "ftp-1"}, {"serverId", saved["id"]}}),
              err(c.error))
        << c.fields;
  }
}

TEST(ServerCommands, CredentialsLogWhetherSecretsArePresentNeverTheirText) {
  Servers s;
  Json plain = s.create(input());
  std::string id = plain["id"];
  {
    // The recorder is scoped so its capture ends before the second recorder below starts.
    test::ConsoleRecorder console;
    s.credentials(plain["id"]);
    EXPECT_EQ(
        console.out(),
        "\xF0\x9F\x94\x90 [ServerManager::get_credentials] Fetching credentials for server: " + id +
            "\n"
            "\xF0\x9F\x93\x8B [ServerManager::get_credentials] Server row retrieved\n"
            "\xF0\x9F\x94\x91 [ServerManager::get_credentials] Has encrypted_password: false\n"
            "\xF0\x9F\x94\x91 [ServerManager::get_credentials] Has encrypted_private_key: false\n"
            "\xE2\x84\xB9\xEF\xB8\x8F  [ServerManager::get_credentials] No password to decrypt\n"
            "\xE2\x84\xB9\xEF\xB8\x8F  [ServerManager::get_credentials] No private key to decrypt\n"
            "\xE2\x9C\x85 [ServerManager::get_credentials] Credentials retrieved successfully\n");
  }
  Json secret = s.create(input({{"password", "hunter2"}}));
  test::ConsoleRecorder console;
  s.credentials(secret["id"]);
  call(s.app, "update_server",
       {{"id", secret["id"]}, {"server", input({{"password", "hunter3"}})}});
  std::string printed = console.out();
  // "hunter" covers both the stored password and its replacement, through both decryption and
  // re-encryption.
  EXPECT_EQ(printed.find("hunter"), std::string::npos);
  EXPECT_NE(printed.find("Password decrypted successfully"), std::string::npos);
  EXPECT_NE(printed.find("Encrypting new password..."), std::string::npos);
}

// The export lists servers in the requested order with duplicates kept. Each server has five keys
// in alphabetical order, with no ids, protocol or secrets. Non-ASCII stays as UTF-8 while quotes
// are escaped. The answer is a JSON string holding the document, hence get<std::string>.
TEST(ServerList, ExportWritesTheDocumentByteForByte) {
  Servers s;
  Json a = s.create(input({{"name", "caf\xC3\xA9 \"one\""}, {"port", 2222}}));
  Json b = s.create(input({{"name", "two"}, {"authType", "privateKey"}, {"privateKey", "k"}}));
  auto answer = call(s.app, "export_servers", {{"serverIds", {b["id"], a["id"], b["id"]}}});
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(Json::parse(answer.json).get<std::string>(),
            "{\n"
            "  \"servers\": [\n"
            "    {\n"
            "      \"authType\": \"privateKey\",\n"
            "      \"host\": \"10.0.0.5\",\n"
            "      \"name\": \"two\",\n"
            "      \"port\": 22,\n"
            "      \"username\": \"ops\"\n"
            "    },\n"
            "    {\n"
            "      \"authType\": \"password\",\n"
            "      \"host\": \"10.0.0.5\",\n"
            "      \"name\": \"caf\xC3\xA9 \\\"one\\\"\",\n"
            "      \"port\": 2222,\n"
            "      \"username\": \"ops\"\n"
            "    },\n"
            "    {\n"
            "      \"authType\": \"privateKey\",\n"
            "      \"host\": \"10.0.0.5\",\n"
            "      \"name\": \"two\",\n"
            "      \"port\": 22,\n"
            "      \"username\": \"ops\"\n"
            "    }\n"
            "  ],\n"
            "  \"version\": \"1.0\"\n"
            "}");
  EXPECT_EQ(Json::parse(call(s.app, "export_servers", {{"serverIds", Json::array()}}).json)
                .get<std::string>(),
            "{\n  \"servers\": [],\n  \"version\": \"1.0\"\n}");
  // One unknown id fails the whole export.
  EXPECT_EQ(call(s.app, "export_servers", {{"serverIds", {a["id"], "gone"}}}),
            err("Not found: Server not found: gone"));
  EXPECT_EQ(
      call(s.app, "export_servers", {{"serverIds", "x"}}),
      err("invalid args `serverIds` for command `export_servers`: invalid type: string \"x\", "
          "expected a sequence"));
}

TEST(ServerList, ImportValidatesEachEntryInOrder) {
  Servers s;
  auto import = [&](const Json& servers) {
    return call(s.app, "import_servers", {{"jsonData", Json{{"servers", servers}}.dump()}});
  };
  Json good = {
      {"name", "n"}, {"host", "h"}, {"port", 22}, {"username", "u"}, {"authType", "password"}};
  auto without = [&](const char* key) {
    Json e = good;
    e.erase(key);
    return e;
  };
  auto with = [&](const char* key, Json v) {
    Json e = good;
    e[key] = std::move(v);
    return e;
  };
  Json no_host_or_port = without("host");
  no_host_or_port.erase("port");
  // Wrong type or range still reads as "missing": 70000, -1, 22.5, 22.0 and "22" all give the port
  // error. A non-object entry reports name first, and an entry lacking host and port reports host,
  // so fields are checked in the order name, host, port, username, authType.
  const std::pair<Json, const char*> cases[] = {
      {Json::array({1}), "Invalid server: missing 'name'"},
      {Json::array({no_host_or_port}), "Invalid server: missing 'host'"},
      {Json::array({without("name")}), "Invalid server: missing 'name'"},
      {Json::array({with("name", 5)}), "Invalid server: missing 'name'"},
      {Json::array({without("host")}), "Invalid server: missing 'host'"},
      {Json::array({with("port", 70000)}), "Invalid server: missing 'port'"},
      {Json::array({with("port", -1)}), "Invalid server: missing 'port'"},
      {Json::array({with("port", 22.5)}), "Invalid server: missing 'port'"},
      {Json::array({with("port", 22.0)}), "Invalid server: missing 'port'"},
      {Json::array({with("port", "22")}), "Invalid server: missing 'port'"},
      {Json::array({without("username")}), "Invalid server: missing 'username'"},
      {Json::array({without("authType")}), "Invalid server: missing 'authType'"},
      {Json::array({with("authType", "PrivateKey")}), "Invalid authType: PrivateKey"},
  };
  // Every refused import leaves the list empty.
  for (const auto& [servers, error] : cases) EXPECT_EQ(import(servers), err(error)) << servers;
  EXPECT_EQ(call(s.app, "list_servers"), ok("[]"));

  // Trailing text after the document fails as invalid JSON. The answer is a quoted JSON string, so
  // the message starts at index 1.
  EXPECT_EQ(call(s.app, "import_servers", {{"jsonData", "{\"servers\": []} x"}})
                .json.find("Invalid JSON format: "),
            1u);
  // A root array, an object without servers, and servers given as an object all fail with the same
  // error.
  for (const char* doc : {"[]", "{}", "{\"servers\": {}}"}) {
    EXPECT_EQ(call(s.app, "import_servers", {{"jsonData", doc}}),
              err("Invalid format: missing 'servers' array"));
  }

  // What creating refuses stops the import at that entry.
  for (const auto& c : bad_addresses()) {
    // A valid entry with the single bad field merged in, so only that field can cause the refusal.
    Json entry = good;
    entry.update(c.fields);
    EXPECT_EQ(import(Json::array({entry})), err(c.error)) << c.fields;
  }
  EXPECT_EQ(call(s.app, "list_servers"), ok("[]"));

  // The second entry fails: the first stays created, the third is not looked at.
  EXPECT_EQ(import(Json::array({good, without("host"), with("name", "third")})),
            err("Invalid server: missing 'host'"));
  // Only the first entry was created.
  auto listed = Json::parse(call(s.app, "list_servers").json);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["name"], "n");
}

// Import ignores protocol, password and folderId in each entry: servers are ssh with passive mode
// on, no folder and no secrets. Nothing is sealed, so a locked profile will do. The entry given
// twice gives two distinct servers, and an unknown version is accepted.
TEST(ServerList, ImportCreatesNewSshServersWithoutSecrets) {
  Servers s(/*unlock=*/false);  // nothing is sealed, so a locked profile will do
  Json entry = {{"name", "n"},
                {"host", "h"},
                {"port", 1},
                {"username", "u"},
                {"authType", "privateKey"},
                {"protocol", "ftp"},
                {"password", "secret"},
                {"folderId", "x"}};
  auto answer = call(s.app, "import_servers",
                     {{"jsonData", Json{{"servers", {entry, entry}}, {"version", "9"}}.dump()}});
  ASSERT_TRUE(answer.ok) << answer.json;
  auto created = Json::parse(answer.json);
  ASSERT_EQ(created.size(), 2u);
  EXPECT_NE(created[0]["id"], created[1]["id"]);
  EXPECT_EQ(created[0]["protocol"], "ssh");
  EXPECT_EQ(created[0]["usePassiveMode"], true);
  EXPECT_TRUE(created[0]["folderId"].is_null());
  EXPECT_EQ(created[0]["port"], 1);
  EXPECT_EQ(s.credentials(created[0]["id"]), ok("{}"));

  // targetFolderId must name an existing folder.
  EXPECT_EQ(call(s.app, "import_servers",
                 {{"jsonData", Json{{"servers", {entry}}}.dump()}, {"targetFolderId", "none"}}),
            err("Database error: folderId \"none\" names no folder"));

  // An exported document imports as new copies.
  auto doc = Json::parse(call(s.app, "export_servers", {{"serverIds", {created[0]["id"]}}}).json);
  // The export answer, a JSON string, is passed straight in as jsonData and imports as a new copy.
  EXPECT_TRUE(call(s.app, "import_servers", {{"jsonData", doc}}).ok);
  EXPECT_EQ(Json::parse(call(s.app, "list_servers").json).size(), 3u);

  // After logout an empty list still imports successfully, but any entry needs an active profile.
  EXPECT_EQ(call(s.app, "logout"), ok("null"));
  EXPECT_EQ(call(s.app, "import_servers", {{"jsonData", "{\"servers\": []}"}}), ok("[]"));
  EXPECT_EQ(call(s.app, "import_servers", {{"jsonData", Json{{"servers", {entry}}}.dump()}}),
            err("Authentication error: No active profile"));
}

}  // namespace
}  // namespace orvane
