// Every command driven with huge texts in its arguments: what an error
// quotes of them is cut, so a reply never carries a whole argument back.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "core/error_text.h"
#include "support.h"

namespace orvane {
namespace {

using test::call;

TEST(ErrorText, QuotedTextIsCutAtACharactersStart) {
  const std::string e_acute = "\xc3\xa9";
  std::string accents;
  for (int i = 0; i < 300; ++i) accents += e_acute;
  std::string expected_accents;
  for (int i = 0; i < 200; ++i) expected_accents += e_acute;
  const std::string ellipsis = "\xe2\x80\xa6";
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"server-1", "server-1"},
      {std::string(200, 'x'), std::string(200, 'x')},
      {std::string(201, 'x'), std::string(200, 'x') + ellipsis},
      {accents, expected_accents + ellipsis},                           // characters, not bytes
      {std::string(250, '\xff'), std::string(200, '\xff') + ellipsis},  // not UTF-8: bytes
  };
  for (const auto& [text, quoted] : cases) {
    EXPECT_EQ(quote_for_error(text), quoted) << text.size();
  }
  EXPECT_EQ(quote_for_error("abcdef", 3), "abc" + ellipsis);
  // Bytes that only ever continue a character still count.
  EXPECT_LE(quote_for_error(std::string(1u << 20, '\x80')).size(), 4 * kQuotedTextLimit + 8);
}

TEST(ErrorText, AReplysErrorIsCappedWithoutSplittingACharacter) {
  const std::string ellipsis = "\xe2\x80\xa6";
  EXPECT_EQ(cap_error_text("Not found: x"), "Not found: x");
  EXPECT_EQ(cap_error_text(std::string(kErrorTextLimit, 'x')), std::string(kErrorTextLimit, 'x'));
  EXPECT_EQ(cap_error_text(std::string(kErrorTextLimit + 1, 'x')),
            std::string(kErrorTextLimit, 'x') + ellipsis);
  // A three-byte character that would straddle the limit is left out whole.
  std::string text = std::string(kErrorTextLimit - 1, 'x') + "\xe2\x82\xac" + "tail";
  EXPECT_EQ(cap_error_text(text), std::string(kErrorTextLimit - 1, 'x') + ellipsis);
}

// Commands left out: they take no argument, and running them would end the
// profile under the others or write outside the test's folder.
const std::set<std::string> kNotDriven{"logout", "reset_database", "export_full_backup",
                                       "local_shell_start"};

// The keys of every command in the table, separated by blanks.
constexpr std::string_view kKeys =
    "displayName password id name newName serverId folderId jsonData "
    "sessionId path remotePath localPath transferId localDir remoteDir "
    "oldPath newPath workspaceId fileId editorType folderPath action "
    "serviceName forwardId from to url container output recoveryKey "
    "projectId parentId newParentId moveServersTo targetFolderId data "
    "content migrateLegacy recursive isDirectory cleanup cols rows "
    "serverIds paths server input options preferences backupData";

// Every key, each with `text`; where a key needs another shape (with
// `shaped`), a value of that shape whose texts are `text`. Keys a command
// does not read are ignored by it.
Json every_key(const std::string& text, bool shaped) {
  Json args = Json::object();
  std::istringstream keys{std::string(kKeys)};
  for (std::string key; keys >> key;) args[key] = text;
  if (!shaped) return args;
  for (const char* key : {"migrateLegacy", "recursive", "isDirectory", "cleanup"}) {
    args[key] = false;
  }
  args["cols"] = 80;
  args["rows"] = 24;
  args["serverIds"] = Json::array({text});
  args["paths"] = Json::array({text});
  Json server = {{"id", text},
                 {"name", text},
                 {"host", text},
                 {"port", 22},
                 {"username", text},
                 {"authType", "password"},
                 {"protocol", text},
                 {"password", text},
                 {"privateKey", text},
                 {"folderId", text},
                 {"createdAt", text},
                 {"updatedAt", text},
                 {"usePassiveMode", true}};
  args["server"] = server;
  // A port forward's input and every vault item's input in one object.
  args["input"] = {
      {"name", text},      {"type", text},        {"localPort", 1},         {"remoteHost", text},
      {"remotePort", 1},   {"autoStart", false},  {"autoReconnect", false}, {"projectId", text},
      {"title", text},     {"content", text},     {"pinned", false},        {"username", text},
      {"password", text},  {"url", text},         {"notes", text},          {"host", text},
      {"port", 22},        {"authType", text},    {"privateKey", text},     {"keyValue", text},
      {"command", text},   {"description", text}, {"shellType", text},      {"osType", text},
      {"riskLevel", text}, {"tags", text},        {"icon", text},           {"color", text}};
  // The password generator's and the key generator's options in one object.
  args["options"] = {
      {"length", 16},         {"uppercase", true},   {"lowercase", true},  {"numbers", true},
      {"symbols", false},     {"easyToRead", false}, {"easyToSay", false}, {"allCharacters", false},
      {"excludeChars", text}, {"minUppercase", 0},   {"minLowercase", 0},  {"minNumbers", 0},
      {"minSymbols", 0},      {"keyType", text},     {"comment", text},    {"passphrase", text}};
  args["preferences"] = {{"enabled", true},
                         {"editorType", text},
                         {"customCommand", text},
                         {"autoSync", false},
                         {"cleanupOnClose", true}};
  args["backupData"] = {{"version", text},
                        {"appVersion", text},
                        {"exportedAt", text},
                        {"serverCount", 1},
                        {"servers", Json::array({server})}};
  return args;
}

// Commands that end or replace the open profile run after all the others.
const std::set<std::string> kProfileEnders{"create_profile", "load_profile", "delete_profile"};

// The ids the commands look things up by, each naming something that exists,
// so the other texts reach the command's own checks.
struct ExistingIds {
  std::string server, folder, project;
  std::map<std::string, std::string> vault_items;  // by the command's last word

  explicit ExistingIds(const AppHandle& app) {
    auto made = [&](const char* command, Json args) -> std::string {
      auto a = call(app, command, std::move(args));
      EXPECT_TRUE(a.ok) << command << ": " << a.json;
      return a.ok ? Json::parse(a.json)["id"].get<std::string>() : "";
    };
    server = made("create_server", {{"server",
                                     {{"name", "s"},
                                      {"host", "h"},
                                      {"port", 22},
                                      {"username", "u"},
                                      {"authType", "password"},
                                      {"protocol", "ssh"}}}});
    folder = made("create_folder", {{"name", "f"}});
    project = made("create_vault_project", {{"input", {{"name", "p"}}}});
    Json item = {{"projectId", project},
                 {"title", "t"},
                 {"name", "n"},
                 {"host", "h"},
                 {"port", 22},
                 {"username", "u"},
                 {"authType", "password"},
                 {"keyValue", "k"},
                 {"command", "c"}};
    for (const char* kind : {"note", "credential", "ssh_record", "api_key", "command"}) {
      vault_items[kind] = made(("create_vault_" + std::string(kind)).c_str(), {{"input", item}});
    }
  }

  // `args` with the ids of `command` replaced by existing ones.
  Json with_ids(const std::string& command, Json args) const {
    for (const char* key : {"serverId", "serverIds"}) {
      args[key] = args[key].is_array() ? Json::array({server}) : Json(server);
    }
    for (const char* key :
         {"folderId", "parentId", "newParentId", "moveServersTo", "targetFolderId"}) {
      args[key] = folder;
    }
    args["projectId"] = project;
    if (args["input"].is_object()) args["input"]["projectId"] = project;
    if (command.ends_with("_server")) args["id"] = server;
    if (command.ends_with("_folder")) args["id"] = folder;
    if (command.ends_with("_vault_project")) args["id"] = project;
    for (const auto& [kind, id] : vault_items) {
      if (command.ends_with("_vault_" + kind)) args["id"] = id;
    }
    return args;
  }
};

TEST(LongArguments, NoErrorQuotesAWholeArgument) {
  test::TestApp a;
  test::open_profile(a.app);
  ExistingIds existing(a.app);
  const std::string huge(1u << 20, 'q');
  std::vector<std::string> order, deleting;
  for (const commands::CommandEntry& entry : app::command_table()) {
    std::string name(entry.name);
    if (kNotDriven.count(name) || kProfileEnders.count(name)) continue;
    (name.starts_with("delete_") ? deleting : order).push_back(name);
  }
  // Deleting commands come last, so the others still find what they delete.
  order.insert(order.end(), deleting.begin(), deleting.end());
  // 0: every argument a text; 1: each in its shape, its texts huge; 2: the
  // same with existing ids, so the other texts reach the commands' checks.
  auto drive = [&](const std::string& name, int pass) {
    Json args = every_key(huge, pass > 0);
    if (pass == 2) args = existing.with_ids(name, std::move(args));
    if (pass > 0 && name == "ssh_send_input") args["data"] = Json::array({65});
    if (pass > 0 && name == "import_servers") args["jsonData"] = "\"" + huge;  // unterminated
    Answer answer = call(a.app, name, std::move(args));
    if (answer.ok) return;
    // A key missing from the list above would leave the command undriven.
    EXPECT_EQ(answer.json.find("missing required key"), std::string::npos) << answer.json;
    // The JSON text of the error: its quotes and escapes beside the text.
    EXPECT_LE(answer.json.size(), 2048u)
        << name << " (pass " << pass << "): " << answer.json.substr(0, 300);
  };
  for (int pass = 0; pass < 3; ++pass) {
    for (const std::string& name : order) drive(name, pass);
  }
  for (int pass = 0; pass < 3; ++pass) {
    for (const std::string& name : kProfileEnders) drive(name, pass);
  }
}

}  // namespace
}  // namespace orvane
