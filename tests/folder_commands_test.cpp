// The folder commands through the dispatcher, JSON in and JSON out, on a
// freshly created profile.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <regex>

#include "support.h"

namespace orvane {
namespace {

using test::call;
using test::err;
using test::ok;

// A test app whose data directory is the temporary folder and which has a profile created there,
// so folder commands find an open profile; the helpers below either call commands through the
// dispatcher or touch the profile's database directly.
struct Tree : test::TestApp {
  Tree() {
    shell->data_dir = dir.path();
    // migrateLegacy is sent as false; a failure is recorded without stopping construction.
    auto a = call(app, "create_profile",
                  {{"displayName", "W"}, {"password", "Abcdefgh1"}, {"migrateLegacy", false}});
    if (!a.ok) ADD_FAILURE() << a.json;
  }

  // Reaches the open profile's database pool, so it only works once the constructor's profile
  // creation has succeeded.
  std::shared_ptr<db::Pool> db() { return (*state().active_profile->read())->db; }

  // Creates a folder through the command and answers its id.
  std::string folder(const std::string& name, const std::optional<std::string>& parent = {}) {
    Json args{{"name", name}};
    if (parent) args["parentId"] = *parent;
    auto a = call(app, "create_folder", args);
    EXPECT_TRUE(a.ok) << a.json;
    // An empty id is answered when the call fails; the failure itself was already reported just
    // above.
    return a.ok ? Json::parse(a.json)["id"].get<std::string>() : "";
  }

  // Servers are written directly: only their folder matters here.
  void server(const std::string& id, const std::optional<std::string>& folder = {}) {
    // The server's id doubles as its name and the other columns are fixed; an absent folder leaves
    // the server at the root, which folder_of reads back as nullopt.
    auto r = db()->execute(
        "INSERT INTO servers (id, name, host, port, username, auth_type, folder_id) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        {id, id, std::string("h"), std::int64_t{22}, std::string("u"), std::string("password"),
         db::Params::text(folder)});
    ASSERT_TRUE(r) << r.error().display();
  }

  std::optional<std::string> folder_of(const std::string& server) {
    auto row = db()->fetch_one("SELECT folder_id FROM servers WHERE id = ?", {server});
    EXPECT_TRUE(row);
    // A missing row also answers nullopt, the same as a server at the root; the EXPECT above is
    // what tells the two apart.
    return row ? *row->optional_text("folder_id") : std::nullopt;
  }

  Json get(const std::string& id) {
    auto a = call(app, "get_folder", {{"id", id}});
    EXPECT_TRUE(a.ok) << a.json;
    return Json::parse(a.json);
  }

  void set_updated_at(const std::string& id, const std::string& when) {
    ASSERT_TRUE(db()->execute("UPDATE folders SET updated_at = ? WHERE id = ?", {when, id}));
  }

  // Every folder and every server's place, to show that a refusal changed nothing.
  std::string snapshot() {
    // The folder listing's JSON, followed by one "id->folder" pair per server with "root" for a
    // null folder, e.g. "[...] s-a->root"; servers are ordered by id, so equal text means nothing
    // moved.
    std::string out = call(app, "list_folders").json;
    auto rows = db()->fetch_all("SELECT id, folder_id FROM servers ORDER BY id");
    for (const auto& r : *rows) {
      out += " " + *r.text("id") + "->" + r.optional_text("folder_id")->value_or("root");
    }
    return out;
  }

  // The listing's ids, sorted: the order of a listing is not defined.
  std::vector<std::string> servers_in(Json args) {
    auto a = call(app, "get_servers_in_folder", std::move(args));
    EXPECT_TRUE(a.ok) << a.json;
    // The answer is a JSON array of server ids.
    auto ids = Json::parse(a.json).get<std::vector<std::string>>();
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  std::vector<std::string> listed_names() {
    std::vector<std::string> names;
    // list_folders answers every folder of the tree in one flat array, nested ones included, so
    // this gives all names in listed order.
    for (const auto& f : Json::parse(call(app, "list_folders").json)) names.push_back(f["name"]);
    return names;
  }
};

using Ids = std::vector<std::string>;

bool is_db_time(const Json& v) {
  // Matches the "YYYY-MM-DD HH:MM:SS" text the database stores for times; it is compiled once and
  // shared by all calls.
  static const std::regex time(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})");
  return v.is_string() && std::regex_match(v.get<std::string>(), time);
}

TEST(FolderCommands, CreateAnswersTheFolderAsStored) {
  Tree t;
  auto a = call(t.app, "create_folder", {{"name", "Prod"}});
  ASSERT_TRUE(a.ok) << a.json;
  // Parsed so the keys keep the answer's order, which the next check compares.
  auto folder = OrderedJson::parse(a.json);
  std::vector<std::string> keys;
  for (const auto& [k, v] : folder.items()) keys.push_back(k);
  EXPECT_EQ(keys, (Ids{"id", "name", "parentId", "createdAt", "updatedAt"}));
  // The id must be a random (version 4) UUID in lower-case hex: the third group starts with 4, and
  // the fourth with 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(folder["id"].get<std::string>(),
                               std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                                          "[0-9a-f]{12}")));
  EXPECT_EQ(folder["name"], "Prod");
  EXPECT_TRUE(folder["parentId"].is_null());
  EXPECT_TRUE(is_db_time(folder["createdAt"])) << folder["createdAt"];
  EXPECT_TRUE(is_db_time(folder["updatedAt"])) << folder["updatedAt"];
  // get_folder must answer exactly the text that create_folder answered.
  EXPECT_EQ(call(t.app, "get_folder", {{"id", folder["id"]}}), ok(a.json));

  // A null parent is no parent; a given one is recorded.
  auto at_root = call(t.app, "create_folder", {{"name", "B"}, {"parentId", nullptr}});
  EXPECT_TRUE(Json::parse(at_root.json)["parentId"].is_null());
  auto child = call(t.app, "create_folder", {{"name", "C"}, {"parentId", folder["id"]}});
  EXPECT_EQ(Json::parse(child.json)["parentId"], folder["id"]);
  // Names are listed in byte order, B before C before Prod, so the listing is the root folder B,
  // the child C and then Prod, each as create_folder answered it.
  EXPECT_EQ(call(t.app, "list_folders"),
            ok("[" + at_root.json + "," + child.json + "," + a.json + "]"));
}

// Each case creates one name, then a second one as a sibling or in another place, both at the root
// and below a folder. Only exactly equal text under the same parent is refused. Case, leading or
// trailing spaces and doubled spaces all make a new name, and two empty names clash like any
// others.
TEST(FolderCommands, SiblingNamesAreUniqueAsExactText) {
  struct Case {
    std::string first, second;
    bool same_parent;
    bool accepted;
  };
  const Case cases[] = {
      {"Prod", "Prod", true, false}, {"Prod", "prod", true, true},  {"Prod", "Prod ", true, true},
      {"Prod", " Prod", true, true}, {"a b", "a  b", true, true},   {"", "", true, false},
      {"", " ", true, true},         {"Prod", "Prod", false, true}, {"", "", false, true},
  };
  for (const auto& c : cases) {
    for (bool nested : {false, true}) {
      SCOPED_TRACE("\"" + c.first + "\" then \"" + c.second + "\"" +
                   (c.same_parent ? " as siblings" : " in different places") +
                   (nested ? " below a folder" : " from the root"));
      Tree t;
      // here is where the first name goes (the root or P); there is Q, a second parent used by the
      // cases that put the second name elsewhere.
      std::optional<std::string> here = nested ? std::optional(t.folder("P")) : std::nullopt;
      std::optional<std::string> there = t.folder("Q", here);
      std::string first = t.folder(c.first, here);
      Json args{{"name", c.second}};
      // A sibling of a root folder gets no parentId at all.
      if (!c.same_parent)
        args["parentId"] = *there;
      else if (here)
        args["parentId"] = *here;
      // Taken before the call, so a refusal can be shown to change nothing.
      auto before = t.snapshot();
      auto a = call(t.app, "create_folder", args);
      if (c.accepted) {
        ASSERT_TRUE(a.ok) << a.json;
        EXPECT_EQ(Json::parse(a.json)["name"], c.second) << "stored as given";
        EXPECT_EQ(t.get(first)["name"], c.first);
      } else {
        EXPECT_EQ(a, err("Validation error: A folder with this name already exists in this "
                         "location"));
        EXPECT_EQ(t.snapshot(), before);
      }
    }
  }
}

// Each bad argument is refused with a message naming the key and the command, before any folder is
// looked up, and none of these calls changes the tree.
TEST(FolderCommands, ArgumentsAreReadByKeyBeforeAnythingElse) {
  Tree t;
  std::string a = t.folder("A");
  std::string b = t.folder("B", a);
  auto before = t.snapshot();
  // An empty object lacks the required name.
  EXPECT_EQ(call(t.app, "create_folder", Json::object()),
            err("invalid args `name` for command `create_folder`: command create_folder missing "
                "required key name"));
  EXPECT_EQ(call(t.app, "create_folder", {{"name", 5}}),
            err("invalid args `name` for command `create_folder`: invalid type: integer `5`, "
                "expected a string"));
  // parentId may be left out or sent as null, but an integer is refused by its type.
  EXPECT_EQ(call(t.app, "create_folder", {{"name", "X"}, {"parentId", 7}}),
            err("invalid args `parentId` for command `create_folder`: invalid type: integer `7`, "
                "expected a string"));
  // rename_folder reads its new name only from newName; a name sent under the key name does not
  // count, so the call is refused.
  EXPECT_EQ(call(t.app, "rename_folder", {{"id", a}, {"name", "X"}}),
            err("invalid args `newName` for command `rename_folder`: command rename_folder "
                "missing required key newName"));
  // recursive is required even though folderId may be left out.
  EXPECT_EQ(call(t.app, "get_servers_in_folder", {{"folderId", a}}),
            err("invalid args `recursive` for command `get_servers_in_folder`: command "
                "get_servers_in_folder missing required key recursive"));
  EXPECT_EQ(t.snapshot(), before);

  // A parent sent under another key is no parent: the folder goes to the root.
  EXPECT_EQ(call(t.app, "move_folder", {{"id", b}, {"parentId", a}}), ok("null"));
  EXPECT_TRUE(t.get(b)["parentId"].is_null());
}

TEST(FolderCommands, ListIsInByteOrderOfNames) {
  Tree t;
  std::string p = t.folder("p");
  for (const char* name : {"b", "B", "a", "_", "A"}) t.folder(name);
  t.folder("Ab", p);
  t.folder("", p);
  // Names compare as bytes: the empty name comes first, then upper case, then the underscore, then
  // lower case, and A comes before Ab as its prefix; p's children are listed among the root
  // folders.
  EXPECT_EQ(t.listed_names(), (Ids{"", "A", "Ab", "B", "_", "a", "b", "p"}));
}

TEST(FolderCommands, RenameChecksSiblingsOnly) {
  Tree t;
  std::string a = t.folder("A");
  std::string b = t.folder("B");
  std::string inner = t.folder("Inner", a);
  t.folder("Other", a);

  // To its own name: passes, and only the update time moves.
  t.set_updated_at(a, "2000-01-01 00:00:00");
  // A's update time was just set to an old value, so a refresh shows even within one second.
  Json before = t.get(a);
  EXPECT_EQ(call(t.app, "rename_folder", {{"id", a}, {"newName", "A"}}), ok("null"));
  Json after = t.get(a);
  // Renaming to the same name still moves updatedAt to a new database time.
  EXPECT_NE(after["updatedAt"], "2000-01-01 00:00:00");
  EXPECT_TRUE(is_db_time(after["updatedAt"]));
  // With the update time put back, the whole folder must match, so nothing else changed.
  after["updatedAt"] = before["updatedAt"];
  EXPECT_EQ(after, before);

  auto unchanged = t.snapshot();
  const std::string taken =
      "Validation error: A folder with this name already exists in this location";
  // B may not take A's name beside it at the root, and Inner may not take Other's name beside it
  // under A.
  EXPECT_EQ(call(t.app, "rename_folder", {{"id", b}, {"newName", "A"}}), err(taken));
  EXPECT_EQ(call(t.app, "rename_folder", {{"id", inner}, {"newName", "Other"}}), err(taken));
  // An unknown folder is refused as not found.
  EXPECT_EQ(call(t.app, "rename_folder", {{"id", "nope"}, {"newName", "Z"}}),
            err("Not found: Folder not found: nope"));
  EXPECT_EQ(t.snapshot(), unchanged);

  // A name used elsewhere in the tree, or differing in case, is free here.
  EXPECT_EQ(call(t.app, "rename_folder", {{"id", b}, {"newName", "Inner"}}), ok("null"));
  // Inner is taken only under A while B sits at the root, and other differs from Other only in
  // case.
  EXPECT_EQ(call(t.app, "rename_folder", {{"id", inner}, {"newName", "other"}}), ok("null"));
  EXPECT_EQ(t.get(b)["name"], "Inner");
  EXPECT_EQ(t.get(inner)["name"], "other");
}

// A folder of a case's tree: its key, its name and its parent's key ("" for the root).
struct FolderNode {
  // key is a name local to the case, turned into the created folder's real id through FolderKeys.
  std::string key, name, parent;
};
// A server and the key of its folder ("" for the root).
struct PlacedServer {
  std::string server, folder;
};
// One call; an argument "@key" stands for the id of that case's folder.
struct FolderCall {
  std::string command;
  Json args;
  // Compared with the call's whole answer, whether success text or error.
  Answer expected;
};
using FolderKeys = std::map<std::string, std::string>;

// Replaces each top-level string starting with "@" by the id the case created under the rest of
// it, so {"id": "@a"} becomes the real id of folder a. Other strings such as "ghost" stay as
// given, and nested values are not visited. An unknown key throws from at().
Json with_folder_ids(Json args, const FolderKeys& ids) {
  for (auto& value : args) {
    if (value.is_string() && value.get<std::string>().starts_with("@")) {
      value = ids.at(value.get<std::string>().substr(1));
    }
  }
  return args;
}

// Each refused call answers its text and changes no folder and no server's
// place; what the case then does is accepted.
TEST(FolderCommands, RefusedCallsChangeNothing) {
  const std::string own_subfolder = "Validation error: Cannot move folder into its own subfolder";
  const std::string taken_in_target =
      "Validation error: A folder with this name already exists in the target location";
  const std::string has_subfolders =
      "Validation error: Cannot delete folder with subfolders. Please delete or move subfolders "
      "first.";
  // Each refused call must answer its error and leave the snapshot unchanged; the then calls run
  // afterwards and must give their answers, and check, when set, inspects the final tree.
  struct Case {
    const char* what;
    std::vector<FolderNode> folders;
    std::vector<PlacedServer> servers;
    std::vector<FolderCall> refused;
    std::vector<FolderCall> then = {};
    std::function<void(Tree&, const FolderKeys&)> check = nullptr;
  };
  // A case that has then steps shows the refusal lifted once its cause is gone, for example by
  // renaming the clashing folder or by deleting the subfolder first.
  const Case cases[] = {
      {"create under an unknown parent",
       {{"p", "Prod", ""}},
       {},
       {{"create_folder",
         {{"name", "Prod"}, {"parentId", "nope"}},
         err("Not found: Parent folder not found: nope")}}},
      {"move into itself or its subtree",
       {{"a", "A", ""}, {"b", "B", "a"}, {"c", "C", "b"}, {"d", "D", "c"}},
       {},
       {{"move_folder", {{"id", "@a"}, {"newParentId", "@a"}}, err(own_subfolder)},
        {"move_folder", {{"id", "@a"}, {"newParentId", "@b"}}, err(own_subfolder)},
        {"move_folder", {{"id", "@a"}, {"newParentId", "@c"}}, err(own_subfolder)},
        {"move_folder", {{"id", "@a"}, {"newParentId", "@d"}}, err(own_subfolder)},
        {"move_folder", {{"id", "@b"}, {"newParentId", "@d"}}, err(own_subfolder)}}},
      {"move checks the parent before the folder",
       {{"a", "A", ""}},
       {},
       {{"move_folder",
         {{"id", "ghost"}, {"newParentId", "nowhere"}},
         err("Not found: Parent folder not found: nowhere")},
        {"move_folder",
         {{"id", "ghost"}, {"newParentId", "ghost"}},
         err("Not found: Parent folder not found: ghost")},
        {"move_folder",
         {{"id", "ghost"}, {"newParentId", "@a"}},
         err("Not found: Folder not found: ghost")},
        {"move_folder", {{"id", "ghost"}}, err("Not found: Folder not found: ghost")},
        {"move_folder",
         {{"id", "@a"}, {"newParentId", "nowhere"}},
         err("Not found: Parent folder not found: nowhere")}}},
      {"move refuses a name taken in the target",
       {{"top", "Logs", ""},
        {"a", "A", ""},
        {"nested", "Logs", "a"},
        {"b", "B", ""},
        {"b_logs", "Logs", "b"}},
       {},
       {{"move_folder", {{"id", "@nested"}}, err(taken_in_target)},
        {"move_folder", {{"id", "@nested"}, {"newParentId", "@b"}}, err(taken_in_target)},
        {"move_folder", {{"id", "@top"}, {"newParentId", "@a"}}, err(taken_in_target)}},
       {{"rename_folder", {{"id", "@b_logs"}, {"newName", "logs"}}, ok("null")},
        {"move_folder", {{"id", "@nested"}, {"newParentId", "@b"}}, ok("null")}},
       [](Tree& t, const FolderKeys& ids) {
         // Renamed to lower case, B's Logs no longer clashes, because names compare as exact text,
         // so the nested Logs could move under B.
         EXPECT_EQ(t.get(ids.at("nested"))["parentId"], ids.at("b"));
       }},
      {"delete refuses a folder with subfolders",
       {{"a", "A", ""}, {"b", "B", "a"}, {"dest", "Dest", ""}},
       {{"s-a", "a"}, {"s-b", "b"}},
       {{"delete_folder", {{"id", "@a"}}, err(has_subfolders)},
        {"delete_folder", {{"id", "@a"}, {"moveServersTo", "@dest"}}, err(has_subfolders)}},
       {{"delete_folder", {{"id", "@b"}}, ok("null")},
        {"delete_folder", {{"id", "@a"}}, ok("null")}},
       [](Tree& t, const FolderKeys&) {
         // A was a root folder deleted with no target, so its servers went to the root.
         EXPECT_EQ(t.folder_of("s-a"), std::nullopt);
         EXPECT_EQ(t.folder_of("s-b"), std::nullopt) << "went to A, then with A to the root";
       }},
      // The target is not looked up: the foreign key refuses it only when a server must move.
      {"delete with a target that names no folder",
       {{"full", "Full", ""}, {"empty", "Empty", ""}},
       {{"s", "full"}},
       {{"delete_folder",
         {{"id", "@full"}, {"moveServersTo", "nowhere"}},
         err("Database error: error returned from database: (code: 787) FOREIGN KEY "
             "constraint failed")}},
       {{"delete_folder", {{"id", "@empty"}, {"moveServersTo", "nowhere"}}, ok("null")}},
       [](Tree& t, const FolderKeys&) { EXPECT_EQ(t.listed_names(), (Ids{"Full"})); }},
      {"delete of an unknown folder",
       {{"a", "A", ""}},
       {{"s", "a"}},
       {{"delete_folder", {{"id", "ghost"}}, err("Not found: Folder not found: ghost")},
        {"delete_folder",
         {{"id", "ghost"}, {"moveServersTo", "@a"}},
         err("Not found: Folder not found: ghost")}}},
  };
  // Every case starts from its own fresh profile.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Tree t;
    FolderKeys ids;
    for (const auto& f : c.folders) {
      // Folders are created in list order, so a parent must be listed before its children; ids.at
      // throws for a parent key that is not listed.
      ids[f.key] = f.parent.empty() ? t.folder(f.name) : t.folder(f.name, ids.at(f.parent));
    }
    for (const auto& s : c.servers) {
      t.server(s.server, s.folder.empty() ? std::nullopt : std::optional(ids.at(s.folder)));
    }
    auto run = [&](const FolderCall& step) {
      // Each call's @keys are resolved against this case's folders.
      Json args = with_folder_ids(step.args, ids);
      SCOPED_TRACE(step.command + " " + args.dump());
      EXPECT_EQ(call(t.app, step.command, args), step.expected);
    };
    auto before = t.snapshot();
    for (const auto& step : c.refused) run(step);
    // All refused calls together must leave the folders and the servers' places as before.
    EXPECT_EQ(t.snapshot(), before);
    for (const auto& step : c.then) run(step);
    if (c.check) c.check(t, ids);
  }
}

// Moving a folder changes only its parent: its subfolders and servers go with it, and even a move
// to where it already is refreshes its update time.
TEST(FolderCommands, MoveCarriesTheSubtreeAndRefreshesTheTime) {
  Tree t;
  std::string a = t.folder("A");
  std::string b = t.folder("B", a);
  std::string c = t.folder("C", b);
  std::string dest = t.folder("Dest");
  t.server("s-b", b);
  t.server("s-c", c);

  t.set_updated_at(b, "2000-01-01 00:00:00");
  EXPECT_EQ(call(t.app, "move_folder", {{"id", b}, {"newParentId", a}}), ok("null"))
      << "where it already is";
  EXPECT_NE(t.get(b)["updatedAt"], "2000-01-01 00:00:00");
  EXPECT_EQ(t.get(b)["parentId"], a);

  EXPECT_EQ(call(t.app, "move_folder", {{"id", b}, {"newParentId", dest}}), ok("null"));
  EXPECT_EQ(t.get(b)["parentId"], dest);
  EXPECT_EQ(t.get(c)["parentId"], b);
  // Dest now reaches s-b through B and s-c through C, and A reaches neither.
  EXPECT_EQ(t.servers_in({{"folderId", dest}, {"recursive", true}}), (Ids{"s-b", "s-c"}));
  EXPECT_EQ(t.servers_in({{"folderId", a}, {"recursive", true}}), Ids{});

  EXPECT_EQ(call(t.app, "move_folder", {{"id", b}, {"newParentId", nullptr}}), ok("null"));
  EXPECT_TRUE(t.get(b)["parentId"].is_null());
}

// A deleted folder's servers go to moveServersTo when it names another folder. With no target they
// go to the folder's parent, which is the root for a top-level folder. Naming the deleted folder
// itself sends them to the root, wherever that folder stood.
TEST(FolderCommands, DeleteSendsTheServersToTheirNewPlace) {
  struct Case {
    const char* what;
    bool nested;
    enum { None, Other, Own } target;
    const char* servers_end_in;  // "parent", "other" or "root"
  };
  const Case cases[] = {
      {"root folder, no target", false, Case::None, "root"},
      {"nested folder, no target", true, Case::None, "parent"},
      {"root folder, another folder as target", false, Case::Other, "other"},
      {"nested folder, another folder as target", true, Case::Other, "other"},
      {"root folder, its own id as target", false, Case::Own, "root"},
      {"nested folder, its own id as target", true, Case::Own, "root"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Tree t;
    std::string parent = t.folder("Parent");
    std::string other = t.folder("Other", parent);
    // Doomed sits beside Other under Parent when nested, otherwise at the root.
    std::string doomed = t.folder("Doomed", c.nested ? std::optional(parent) : std::nullopt);
    t.server("s1", doomed);
    t.server("s2", doomed);
    // elsewhere and top are outside Doomed and must stay where they are.
    t.server("elsewhere", other);
    t.server("top");

    Json args{{"id", doomed}};
    if (c.target == Case::Other) args["moveServersTo"] = other;
    if (c.target == Case::Own) args["moveServersTo"] = doomed;
    EXPECT_EQ(call(t.app, "delete_folder", args), ok("null"));
    EXPECT_EQ(call(t.app, "get_folder", {{"id", doomed}}),
              err("Not found: Folder not found: " + doomed));

    std::string end = c.servers_end_in;
    // Turns the table's word into the expected folder id, or into nullopt for the root.
    std::optional<std::string> expected = end == "parent"  ? std::optional(parent)
                                          : end == "other" ? std::optional(other)
                                                           : std::nullopt;
    EXPECT_EQ(t.folder_of("s1"), expected);
    EXPECT_EQ(t.folder_of("s2"), expected);
    EXPECT_EQ(t.folder_of("elsewhere"), other);
    EXPECT_EQ(t.folder_of("top"), std::nullopt);
    // Only Doomed is gone, and Parent and Other remain.
    EXPECT_EQ(t.listed_names(), (Ids{"Other", "Parent"}));
  }
}

TEST(FolderCommands, MoveServerToFolder) {
  Tree t;
  std::string a = t.folder("A");
  std::string b = t.folder("B", a);
  t.server("s");
  t.server("t", a);

  // A null or absent folderId puts the server at the root. An unknown folder is refused as not
  // found, while an unknown server id is accepted and changes nothing.
  EXPECT_EQ(call(t.app, "move_server_to_folder", {{"serverId", "s"}, {"folderId", b}}), ok("null"));
  EXPECT_EQ(t.folder_of("s"), b);
  EXPECT_EQ(call(t.app, "move_server_to_folder", {{"serverId", "t"}, {"folderId", nullptr}}),
            ok("null"));
  EXPECT_EQ(t.folder_of("t"), std::nullopt);
  EXPECT_EQ(call(t.app, "move_server_to_folder", {{"serverId", "s"}}), ok("null"));
  EXPECT_EQ(t.folder_of("s"), std::nullopt);

  // s is moved to A first, so the snapshot shows that the calls below leave it there.
  EXPECT_EQ(call(t.app, "move_server_to_folder", {{"serverId", "s"}, {"folderId", a}}), ok("null"));
  auto before = t.snapshot();
  EXPECT_EQ(call(t.app, "move_server_to_folder", {{"serverId", "s"}, {"folderId", "ghost"}}),
            err("Not found: Folder not found: ghost"));
  EXPECT_EQ(call(t.app, "move_server_to_folder", {{"serverId", "ghost"}, {"folderId", b}}),
            ok("null"))
      << "an unknown server is no error";
  EXPECT_EQ(call(t.app, "move_server_to_folder", {{"serverId", "ghost"}}), ok("null"));
  EXPECT_EQ(t.snapshot(), before);
  // serverId is the one required key.
  EXPECT_EQ(call(t.app, "move_server_to_folder", {{"folderId", a}}),
            err("invalid args `serverId` for command `move_server_to_folder`: command "
                "move_server_to_folder missing required key serverId"));
}

// A null folderId gives the root servers, with or without recursion. Otherwise the answer is the
// folder's own servers, plus those of all its descendants when recursive. An empty or unknown
// folder answers an empty list, not an error.
TEST(FolderCommands, ServersInFolder) {
  Tree t;
  std::string a = t.folder("A");
  std::string b = t.folder("B", a);
  std::string c = t.folder("C", b);
  std::string d = t.folder("D", a);
  std::string other = t.folder("Other");
  std::string empty = t.folder("Empty", a);
  t.server("r1");
  t.server("r2");
  t.server("in-a", a);
  t.server("in-b", b);
  t.server("in-c", c);
  t.server("in-d", d);
  t.server("in-other", other);

  struct Case {
    Json folder;
    bool recursive;
    Ids expected;
  };
  const Case cases[] = {
      {nullptr, false, {"r1", "r2"}},
      {nullptr, true, {"r1", "r2"}},
      {a, false, {"in-a"}},
      {a, true, {"in-a", "in-b", "in-c", "in-d"}},
      {b, true, {"in-b", "in-c"}},
      {c, true, {"in-c"}},
      {empty, true, {}},
      {empty, false, {}},
      {"ghost", true, {}},
      {"ghost", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder.dump() + (c.recursive ? " recursive" : ""));
    // servers_in sorts the ids, so each expected list is written in sorted order.
    EXPECT_EQ(t.servers_in({{"folderId", c.folder}, {"recursive", c.recursive}}), c.expected);
  }
  // Leaving folderId out is the same as sending null, and gives the root servers.
  EXPECT_EQ(t.servers_in({{"recursive", true}}), (Ids{"r1", "r2"}));
}

// Without a created profile, each folder command answers the same authentication error; valid
// arguments are sent so that parsing is not what fails.
TEST(FolderCommands, EveryCommandNeedsAnOpenProfile) {
  test::TestApp app;
  const std::pair<const char*, Json> calls[] = {
      {"create_folder", {{"name", "A"}}},
      {"list_folders", Json::object()},
      {"get_folder", {{"id", "x"}}},
      {"rename_folder", {{"id", "x"}, {"newName", "B"}}},
      {"move_folder", {{"id", "x"}}},
      {"delete_folder", {{"id", "x"}}},
      {"move_server_to_folder", {{"serverId", "s"}}},
      {"get_servers_in_folder", {{"recursive", false}}},
  };
  for (const auto& [name, args] : calls) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(app.app, name, args), err("Authentication error: No active profile"));
  }
  // The arguments are read first.
  EXPECT_EQ(call(app.app, "get_folder", Json::object()),
            err("invalid args `id` for command `get_folder`: command get_folder missing required "
                "key id"));
}

}  // namespace
}  // namespace orvane
