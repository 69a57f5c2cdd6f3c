// The vault through the dispatcher: the five command shapes over the six
// record kinds, sealing with and without the session key, the texts the page
// gets, and what the database file holds.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support.h"
#include "vault/vault_field.h"

namespace orvane {
namespace {

using test::call;
using test::err;
using test::ok;

// The error text that get and update return when no row has the given id.
constexpr const char* kNoRow =
    "no rows returned by a query that expected to return at least one row";
// The error returned when a record would need a secret sealed while the profile has no session
// key.
constexpr const char* kNoKey = "Encryption error: No session key set";

// One record kind as the page sees it: its command words, its table, an input
// with only its required plain fields, and its secret fields (JSON key and column).
struct Kind {
  std::string word;    // create_vault_{word}
  std::string plural;  // list_vault_{plural}
  std::string table;
  // Only the required plain fields; `input` adds the project id and the secrets.
  Json plain;
  // Optional secrets: omitting one or sending empty text stores NULL.
  std::vector<std::pair<std::string, std::string>> secrets;
  // The secret that create must always receive; set for api_key and command only. It is sealed
  // even when empty.
  std::optional<std::pair<std::string, std::string>> required_secret;
};

// Built once and shared by every test; tests index it directly, so [1] is the credential, [2] the
// ssh record and [3] the api key.
const std::vector<Kind>& kinds() {
  static const std::vector<Kind> all = {
      {"note", "notes", "vault_notes", {{"title", "t"}}, {{"content", "content"}}, std::nullopt},
      {"credential",
       "credentials",
       "vault_credentials",
       {{"name", "n"}, {"username", "u"}, {"url", "https://x"}},
       {{"password", "password"}, {"notes", "notes"}},
       std::nullopt},
      {"ssh_record",
       "ssh_records",
       "vault_ssh_records",
       {{"name", "n"}, {"host", "h"}, {"port", 2222}, {"username", "u"}, {"authType", "password"}},
       {{"password", "password"}, {"privateKey", "private_key"}, {"notes", "notes"}},
       std::nullopt},
      {"api_key",
       "api_keys",
       "vault_api_keys",
       {{"name", "n"}},
       {{"notes", "notes"}},
       std::make_pair(std::string("keyValue"), std::string("key_value"))},
      {"command",
       "commands",
       "vault_commands",
       {{"name", "n"}, {"shellType", "bash"}},
       {{"description", "description"}},
       std::make_pair(std::string("command"), std::string("command"))},
  };
  return all;
}

struct Vault : test::TestApp {
  explicit Vault(bool unlock = true) { test::open_profile(app, unlock); }

  // A failed call is reported with its raw answer, and an empty Json is returned instead of
  // parsing the error text as a record.
  Json ok_json(const Answer& a) {
    EXPECT_TRUE(a.ok) << a.json;
    return a.ok ? Json::parse(a.json) : Json();
  }
  std::string project(const std::string& name = "P") {
    return ok_json(call(app, "create_vault_project", {{"input", {{"name", name}}}}))["id"];
  }
  // The kind's plain input in `project`, with every secret set to `prefix` + key.
  Json input(const Kind& k, const std::string& project_id, const std::string& prefix) {
    // For example, the note kind with prefix "s3cret-" gives title "t", the project id and content
    // "s3cret-content". With an empty prefix every secret is the empty text, which clears optional
    // secrets but still seals a required one.
    Json in = k.plain;
    in["projectId"] = project_id;
    for (const auto& [key, column] : k.secrets) in[key] = prefix + key;
    if (k.required_secret) in[k.required_secret->first] = prefix + k.required_secret->first;
    return in;
  }
  Answer create(const Kind& k, Json in) {
    return call(app, "create_vault_" + k.word, {{"input", std::move(in)}});
  }
  // A stored column as it is in the table; nullopt for NULL.
  std::optional<std::string> stored(const Kind& k, const std::string& id, const std::string& col) {
    // Reads the table directly, bypassing the commands, so the test sees the sealed Base64 rather
    // than the text the page gets. The column and table names are spliced into the SQL text.
    auto row = test::profile_db(app).fetch_one(
        "SELECT " + col + " FROM " + k.table + " WHERE id = ?", {db::Value(id)});
    EXPECT_TRUE(row) << row.error().display();
    return *row->optional_text(col);
  }
  std::int64_t count(const std::string& table) {
    // Counts rows across all projects, so it also sees rows that no list command returns.
    return *test::profile_db(app).fetch_one("SELECT COUNT(*) AS n FROM " + table)->integer("n");
  }
  void set(const std::string& table, const std::string& id, const std::string& col,
           db::Value value) {
    // Writes a raw value behind the commands' back, used to plant stored states and timestamps the
    // commands would never produce.
    ASSERT_TRUE(
        test::profile_db(app).execute("UPDATE " + table + " SET " + col + " = ? WHERE id = ?",
                                      {std::move(value), db::Value(id)}));
  }
};

// Reopens the profile without unlocking it.
void relock(Vault& v) {
  // The first listed profile is taken as the one to reopen. After logout, load_profile makes it
  // active again with no session key, which the locked-vault test depends on.
  auto id = Json::parse(call(v.app, "get_profiles").json)[0]["id"].get<std::string>();
  ASSERT_TRUE(call(v.app, "logout").ok);
  ASSERT_TRUE(call(v.app, "load_profile", {{"id", id}}).ok);
}

std::vector<std::string> keys_of(const std::string& json) {
  std::vector<std::string> keys;
  // OrderedJson keeps keys in the order the text has them, so comparing against an expected list
  // checks the order the page receives; an object with sorted keys would lose that order.
  auto parsed = OrderedJson::parse(json);
  for (const auto& [k, value] : parsed.items()) keys.push_back(k);
  return keys;
}

TEST(VaultCommands, EveryKindCreatesGetsListsAndDeletesWithSecretsSealed) {
  // Every key of a record, in the order the page gets them.
  const std::map<std::string, std::vector<std::string>> record_keys = {
      {"note", {"id", "projectId", "title", "content", "pinned", "createdAt", "updatedAt"}},
      {"credential",
       {"id", "projectId", "name", "username", "password", "url", "notes", "createdAt",
        "updatedAt"}},
      {"ssh_record",
       {"id", "projectId", "name", "host", "port", "username", "authType", "password", "privateKey",
        "notes", "createdAt", "updatedAt"}},
      {"api_key", {"id", "projectId", "name", "keyValue", "notes", "createdAt", "updatedAt"}},
      {"command",
       {"id", "projectId", "name", "command", "description", "shellType", "osType", "riskLevel",
        "tags", "createdAt", "updatedAt"}},
  };
  Vault v;
  std::string p = v.project();
  for (const auto& k : kinds()) {
    SCOPED_TRACE(k.word);
    auto created = v.create(k, v.input(k, p, "s3cret-"));
    Json rec = v.ok_json(created);
    std::string id = rec["id"];
    // The create answer's keys must match exactly, in this order, including the null ones the
    // input never set.
    EXPECT_EQ(keys_of(created.json), record_keys.at(k.word));
    EXPECT_EQ(rec["projectId"], p);
    // On create both stamps come from one moment, so they are equal.
    EXPECT_EQ(rec["createdAt"], rec["updatedAt"]);

    // Required secrets are sealed just like optional ones, so both are checked together.
    auto secrets = k.secrets;
    if (k.required_secret) secrets.push_back(*k.required_secret);
    for (const auto& [key, column] : secrets) {
      // The answer carries the secret in plain text, while the column below holds it sealed.
      EXPECT_EQ(rec[key], "s3cret-" + key);
      auto sealed = v.stored(k, id, column);
      ASSERT_TRUE(sealed);
      auto bytes = vault::decode_base64_strict(*sealed);
      ASSERT_TRUE(bytes) << *sealed;
      // For `password`: 12 + 8 + 7 ("s3cret-") + 16 = 43 bytes once the Base64 is decoded.
      EXPECT_EQ(bytes->size(), 12 + key.size() + 7 + 16);  // nonce, text, tag
    }
    for (const auto& [key, value] : k.plain.items()) EXPECT_EQ(rec[key], value) << key;

    // Get and list must give the very same JSON text that create returned, byte for byte.
    EXPECT_EQ(call(v.app, "get_vault_" + k.word, {{"id", id}}), ok(created.json));
    EXPECT_EQ(call(v.app, "list_vault_" + k.plural, {{"projectId", p}}),
              ok("[" + created.json + "]"));
    // A project id with no records lists as empty, not as an error.
    EXPECT_EQ(call(v.app, "list_vault_" + k.plural, {{"projectId", "other"}}), ok("[]"));

    EXPECT_EQ(call(v.app, "delete_vault_" + k.word, {{"id", id}}), ok("null"));
    EXPECT_EQ(call(v.app, "get_vault_" + k.word, {{"id", id}}), err(kNoRow));
    // Deleting an id that is already gone still succeeds, while the update below reports the
    // missing row.
    EXPECT_EQ(call(v.app, "delete_vault_" + k.word, {{"id", id}}), ok("null"));
    EXPECT_EQ(call(v.app, "update_vault_" + k.word, {{"id", id}, {"input", v.input(k, p, "")}}),
              err(kNoRow));
  }
}

TEST(VaultCommands, UpdateSealsGivenSecretsAndClearsOmittedOrEmptyOnes) {
  Vault v;
  std::string p = v.project();
  for (const auto& k : kinds()) {
    SCOPED_TRACE(k.word);
    std::string id = v.ok_json(v.create(k, v.input(k, p, "old-")))["id"];
    // Each update sends the whole input; fields left out are not kept from the old record.
    auto update = [&](Json in) {
      return v.ok_json(call(v.app, "update_vault_" + k.word, {{"id", id}, {"input", in}}));
    };

    // Giving new secrets replaces the old sealed texts.
    Json given = update(v.input(k, p, "new-"));
    for (const auto& [key, column] : k.secrets) EXPECT_EQ(given[key], "new-" + key);

    // `omitted` drops every optional secret key and `empty` sets each to "". Both must end with
    // null in the answer and NULL in the column.
    Json omitted = v.input(k, p, "new-");
    Json empty = v.input(k, p, "new-");
    for (const auto& [key, column] : k.secrets) {
      omitted.erase(key);
      empty[key] = "";
    }
    for (const Json& in : {omitted, empty}) {
      Json rec = update(in);
      for (const auto& [key, column] : k.secrets) {
        EXPECT_TRUE(rec[key].is_null()) << key;
        EXPECT_FALSE(v.stored(k, id, column)) << column;
      }
    }

    if (k.required_secret) {
      // The empty text is sealed like any other: 12 + 0 + 16 bytes in Base64.
      Json in = v.input(k, p, "");
      in[k.required_secret->first] = "";
      EXPECT_EQ(update(in)[k.required_secret->first], "");
      // 12 + 0 + 16 = 28 bytes, which Base64 writes as ten four-character groups, 40 characters
      // with padding.
      EXPECT_EQ(v.stored(k, id, k.required_secret->second)->size(), 40u);
    }
  }
}

TEST(VaultCommands, WithoutTheSessionKeyOnlyRecordsWithoutSecretsAreWrittenAndSecretsReadNull) {
  Vault v;
  std::string p = v.project();
  std::map<std::string, std::string> ids;
  // One record of every kind, with all secrets set, is made while the key is still present.
  for (const auto& k : kinds()) ids[k.word] = v.ok_json(v.create(k, v.input(k, p, "x-")))["id"];
  // The api key's sealed text is kept to compare with what list returns once the key is gone.
  std::string sealed_key = *v.stored(kinds()[3], ids["api_key"], "key_value");
  relock(v);

  // A project has no secret fields, so it can still be created without the key.
  EXPECT_TRUE(call(v.app, "create_vault_project", {{"input", {{"name", "Q"}}}}).ok);
  for (const auto& k : kinds()) {
    SCOPED_TRACE(k.word);
    auto before = v.count(k.table);
    // With optional secrets removed, the record is written only if it has no required secret. The
    // required one is still present as "", and even empty text needs the key to be sealed.
    Json bare = v.input(k, p, "");
    for (const auto& [key, column] : k.secrets) bare.erase(key);
    if (k.required_secret) {
      EXPECT_EQ(v.create(k, bare), err(kNoKey));
    } else {
      EXPECT_TRUE(v.create(k, bare).ok);
      ++before;
    }
    // With any secret set, both create and update are refused.
    EXPECT_EQ(v.create(k, v.input(k, p, "y-")), err(kNoKey));
    EXPECT_EQ(call(v.app, "update_vault_" + k.word,
                   {{"id", ids[k.word]}, {"input", v.input(k, p, "y-")}}),
              err(kNoKey));
    // Only the bare create of a kind without a required secret adds a row; every refused call
    // writes nothing.
    EXPECT_EQ(v.count(k.table), before);

    // Reading still works without the key: optional secrets come back null, and the required one
    // comes back as its stored sealed text.
    Json rec = v.ok_json(call(v.app, "get_vault_" + k.word, {{"id", ids[k.word]}}));
    for (const auto& [key, column] : k.secrets) EXPECT_TRUE(rec[key].is_null()) << key;
    if (k.required_secret) {
      EXPECT_EQ(rec[k.required_secret->first],
                *v.stored(k, ids[k.word], k.required_secret->second));
    }
  }
  // List follows the same rule as get for the required secret.
  EXPECT_EQ(Json::parse(call(v.app, "list_vault_api_keys", {{"projectId", p}}).json)[0]["keyValue"],
            sealed_key);
}

TEST(VaultCommands, StoredSecretsThatAreNotStrictBase64ReadBackAsStored) {
  Vault v;
  std::string p = v.project();
  const Kind& keys = kinds()[3];  // an optional (`notes`) and a required (`key_value`) secret
  // With an empty prefix, notes is cleared to NULL and the key value seals the empty text.
  std::string id = v.ok_json(v.create(keys, v.input(keys, p, "")))["id"];
  std::string sealed = *v.stored(keys, id, "key_value");
  // 29 bytes encode to 40 characters ending in a single '='. Dropping it leaves text that is not
  // strict Base64.
  std::string unpadded = vault::encode_base64("0123456789abcdef0123456789abc");  // 29 bytes
  unpadded.pop_back();
  // Opens under the profile's key, but to bytes that are not UTF-8.
  const auto& crypto = *(*v.app->state<state::AppState>()->active_profile->read())->crypto;
  std::string not_utf8 = vault::encode_base64(*crypto::encrypt(crypto, "\xff\xfe"));

  struct Case {
    std::string stored;
    Json as_notes;      // an optional secret
    Json as_key_value;  // a required secret
  };
  // The rule these cases trace: text that is not strict Base64 comes back as stored in both
  // fields. Strict Base64 that fails to open, or opens to bytes that are not UTF-8, reads null as
  // an optional secret and as stored as a required one. The fourth case swaps the final "==" group
  // of the 28-byte seal for "AAA=", giving valid Base64 of 29 bytes whose tag no longer matches.
  const std::vector<Case> cases = {
      {"plain text!", "plain text!", "plain text!"},
      {"abcd", nullptr, "abcd"},  // Base64 of three bytes: too short to open
      {unpadded, unpadded, unpadded},
      {sealed.substr(0, sealed.size() - 4) + "AAA=", nullptr,
       sealed.substr(0, sealed.size() - 4) + "AAA="},
      {"a-b_", "a-b_", "a-b_"},
      {"QR==", "QR==", "QR=="},  // non-zero padding bits
      {not_utf8, nullptr, not_utf8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    // The same stored text goes into both columns so the optional and required rules are compared
    // side by side.
    v.set("vault_api_keys", id, "notes", c.stored);
    v.set("vault_api_keys", id, "key_value", c.stored);
    Json rec = v.ok_json(call(v.app, "get_vault_api_key", {{"id", id}}));
    EXPECT_EQ(rec["notes"], c.as_notes);
    EXPECT_EQ(rec["keyValue"], c.as_key_value);
  }

  // Sealed under another profile's key: null as an optional field, as stored as a required one.
  Vault other;
  std::string q = other.project();
  std::string foreign_id = other.ok_json(other.create(keys, other.input(keys, q, "f-")))["id"];
  std::string foreign = *other.stored(keys, foreign_id, "key_value");
  v.set("vault_api_keys", id, "notes", foreign);
  v.set("vault_api_keys", id, "key_value", foreign);
  Json rec = v.ok_json(call(v.app, "get_vault_api_key", {{"id", id}}));
  EXPECT_TRUE(rec["notes"].is_null());
  EXPECT_EQ(rec["keyValue"], foreign);
}

TEST(VaultCommands, StrictBase64AcceptsOnlyCanonicalPaddedText) {
  struct Case {
    const char* text;
    std::optional<std::string> bytes;
  };
  // Strict means padding is required and its unused bits are zero, with no whitespace, no URL-safe
  // letters, nothing after the padding, and a length that is a multiple of four. The empty text
  // decodes to no bytes.
  const Case cases[] = {
      {"", std::string()},
      {"QQ==", "A"},
      {"QUI=", "AB"},
      {"QUJD", "ABC"},
      {"QR==", std::nullopt},
      {"QUJ=", std::nullopt},
      {"QQ", std::nullopt},
      {"Q===", std::nullopt},
      {"QQ=A", std::nullopt},
      {"Q Q=", std::nullopt},
      {"QUJD\n", std::nullopt},
      {"-_-_", std::nullopt},
      {"QQ==QQ==", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(vault::decode_base64_strict(c.text), c.bytes) << c.text;
  std::string all;
  // Every byte value, and the five suffixes of lengths 256 to 252 cover the remainders 1, 0, 2, 1
  // and 0 modulo 3, so every padding form round-trips.
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  for (std::size_t n = 0; n < 5; ++n) {
    EXPECT_EQ(vault::decode_base64_strict(vault::encode_base64(all.substr(n))), all.substr(n));
  }
}

TEST(VaultCommands, SealingTheSameValueTwiceStoresDifferentTexts) {
  Vault v;
  std::string p = v.project();
  const Kind& creds = kinds()[1];
  Json in = v.input(creds, p, "");
  // The same plain text goes into two fields of one record as well.
  in["notes"] = in["password"];
  Json rec = v.ok_json(v.create(creds, in));
  std::string a = rec["id"];
  std::string b = v.ok_json(v.create(creds, in))["id"];
  // Sealing equal values gives different stored texts both across records and within one record,
  // while both read back to the same value.
  EXPECT_NE(v.stored(creds, a, "password"), v.stored(creds, b, "password"));
  EXPECT_NE(v.stored(creds, a, "password"), v.stored(creds, a, "notes"));
  EXPECT_EQ(rec["password"], rec["notes"]);
}

TEST(VaultCommands, ARecordInAProjectThatDoesNotExistIsRefusedByTheForeignKey) {
  Vault v;
  for (const auto& k : kinds()) {
    // Code 787 is SQLite's foreign-key constraint failure; the count check shows nothing was left
    // behind.
    EXPECT_EQ(v.create(k, v.input(k, "nope", "")),
              err("error returned from database: (code: 787) FOREIGN KEY constraint failed"))
        << k.word;
    EXPECT_EQ(v.count(k.table), 0);
  }
}

TEST(VaultCommands, DeletingAProjectRemovesAllItsRecordsOrNone) {
  Vault v;
  std::string doomed = v.project("doomed");
  std::string kept = v.project("kept");
  std::map<std::string, std::string> ids;
  for (const auto& k : kinds()) {
    ids[k.word] = v.ok_json(v.create(k, v.input(k, doomed, "s-")))["id"];
    v.ok_json(v.create(k, v.input(k, kept, "s-")));
  }

  // A failure part-way through the cascade leaves every record in place.
  ASSERT_TRUE(
      test::profile_db(v.app).execute("CREATE TRIGGER refuse BEFORE DELETE ON vault_commands BEGIN "
                                      "SELECT RAISE(ABORT, 'refused'); END"));
  auto refused = call(v.app, "delete_vault_project", {{"id", doomed}});
  EXPECT_FALSE(refused.ok);
  // Code 1811 is SQLite's trigger-raised constraint failure; the counts that follow show that
  // records of every kind, both projects' included, are still there.
  EXPECT_EQ(Json::parse(refused.json), "error returned from database: (code: 1811) refused");
  for (const auto& k : kinds()) EXPECT_EQ(v.count(k.table), 2) << k.word;
  ASSERT_TRUE(test::profile_db(v.app).execute("DROP TRIGGER refuse"));

  EXPECT_EQ(call(v.app, "delete_vault_project", {{"id", doomed}}), ok("null"));
  EXPECT_EQ(call(v.app, "get_vault_project", {{"id", doomed}}), err(kNoRow));
  for (const auto& k : kinds()) {
    SCOPED_TRACE(k.word);
    EXPECT_EQ(call(v.app, "list_vault_" + k.plural, {{"projectId", doomed}}), ok("[]"));
    EXPECT_EQ(call(v.app, "get_vault_" + k.word, {{"id", ids[k.word]}}), err(kNoRow));
    // Only the kept project's record of each kind remains.
    EXPECT_EQ(v.count(k.table), 1);
  }
  // Deleting a project that is already gone succeeds again.
  EXPECT_EQ(call(v.app, "delete_vault_project", {{"id", doomed}}), ok("null"));
}

TEST(VaultCommands, TheDatabaseFilesHoldNoSecretInTheClear) {
  Vault v;
  std::string p = v.project();
  std::vector<std::string> plain;
  for (const auto& k : kinds()) {
    // A distinct marker per kind and key, so any leak points to its field.
    std::string prefix = "PLAINBYTES-" + k.word + "-";
    v.ok_json(v.create(k, v.input(k, p, prefix)));
    for (const auto& [key, column] : k.secrets) plain.push_back(prefix + key);
    if (k.required_secret) plain.push_back(prefix + k.required_secret->first);
  }
  std::string db_path = test::profile_db(v.app).path().string();
  std::string bytes;
  // The main file plus the write-ahead log and rollback journal, since a secret could sit in
  // either before it reaches the main file. A file that does not exist opens as a failed stream
  // and adds no bytes.
  for (const char* suffix : {"", "-wal", "-journal"}) {
    std::ifstream file(db_path + suffix, std::ios::binary);
    bytes.append(std::istreambuf_iterator<char>(file), {});
  }
  ASSERT_NE(bytes.find("vault_api_keys"),
            std::string::npos);                           // the schema is there: we read the file
  ASSERT_NE(bytes.find("https://x"), std::string::npos);  // and the plain fields
  for (const auto& secret : plain) EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
}

TEST(VaultCommands, ListsComeInEachKindsOrder) {
  Vault v;
  std::string p = v.project();
  // These names include the empty one and both cases. Notes are skipped because they have a title,
  // not a name.
  for (const char* name : {"b", "B", "", "a", "A"}) {
    v.project(name);
    for (const auto& k : kinds()) {
      if (k.word == "note") continue;
      Json in = v.input(k, p, "");
      in["name"] = name;
      v.ok_json(v.create(k, in));
    }
  }
  auto names = [&](const std::string& json, const char* key = "name") {
    std::vector<std::string> out;
    for (const auto& r : Json::parse(json)) out.push_back(r[key]);
    return out;
  };
  // The names come in byte order: the empty name first, then upper case before lower case. The "P"
  // from the start sits among them.
  EXPECT_EQ(names(call(v.app, "list_vault_projects").json),
            (std::vector<std::string>{"", "A", "B", "P", "a", "b"}));
  for (const auto& k : kinds()) {
    if (k.word == "note") continue;
    EXPECT_EQ(names(call(v.app, "list_vault_" + k.plural, {{"projectId", p}}).json),
              (std::vector<std::string>{"", "A", "B", "a", "b"}))
        << k.word;
  }

  // Notes: pinned first, then newest first; an update does not move a note.
  std::map<std::string, std::string> notes;
  // Each note's creation time is backdated directly. The expected order pins "old pinned" first
  // despite its age, then the newer plain note before the older one.
  for (auto [title, pinned, created] : {std::tuple{"old pinned", true, "2024-01-01 00:00:00"},
                                        std::tuple{"new plain", false, "2024-03-01 00:00:00"},
                                        std::tuple{"old plain", false, "2024-02-01 00:00:00"}}) {
    std::string id = v.ok_json(
        call(v.app, "create_vault_note",
             {{"input", {{"projectId", p}, {"title", title}, {"pinned", pinned}}}}))["id"];
    v.set("vault_notes", id, "created_at", std::string(created));
    notes[title] = id;
  }
  // The update restamps "old plain", yet the list below still puts it last, so notes are not
  // ordered by their update time.
  EXPECT_TRUE(
      call(v.app, "update_vault_note",
           {{"id", notes["old plain"]}, {"input", {{"projectId", p}, {"title", "old plain"}}}})
          .ok);
  EXPECT_EQ(names(call(v.app, "list_vault_notes", {{"projectId", p}}).json, "title"),
            (std::vector<std::string>{"old pinned", "new plain", "old plain"}));

  // An archived project is listed no more but still reachable by id.
  std::string archived = v.project("archived");
  // The stored value is 2, not 1; any non-zero value is read as archived, and get answers true.
  v.set("vault_projects", archived, "archived", std::int64_t{2});
  // Still six: "P" and the five named projects, with the archived one left out.
  EXPECT_EQ(names(call(v.app, "list_vault_projects").json).size(), 6u);
  EXPECT_EQ(v.ok_json(call(v.app, "get_vault_project", {{"id", archived}}))["archived"], true);
}

TEST(VaultCommands, ProjectsAndNotesWriteEveryFieldOfTheirInput) {
  Vault v;
  Json project =
      v.ok_json(call(v.app, "create_vault_project",
                     {{"input", {{"name", "P"}, {"description", "d"}, {"color", "red"}}}}));
  EXPECT_EQ(keys_of(call(v.app, "get_vault_project", {{"id", project["id"]}}).json),
            (std::vector<std::string>{"id", "name", "description", "icon", "color", "archived",
                                      "createdAt", "updatedAt"}));
  EXPECT_EQ(project["archived"], false);
  EXPECT_EQ(project["createdAt"], project["updatedAt"]);
  // Fields the update input leaves out are cleared, not kept.
  Json updated = v.ok_json(
      call(v.app, "update_vault_project", {{"id", project["id"]}, {"input", {{"name", "Q"}}}}));
  EXPECT_EQ(updated["name"], "Q");
  EXPECT_TRUE(updated["description"].is_null());
  EXPECT_TRUE(updated["color"].is_null());
  EXPECT_EQ(updated["createdAt"], project["createdAt"]);

  Json note = v.ok_json(
      call(v.app, "create_vault_note",
           {{"input", {{"projectId", project["id"]}, {"title", "t"}, {"pinned", true}}}}));
  EXPECT_EQ(note["pinned"], true);
  Json other = v.ok_json(call(v.app, "create_vault_project", {{"input", {{"name", "O"}}}}));
  // The input names another project and omits pinned: the project id is ignored and pinned falls
  // back to false.
  Json unpinned = v.ok_json(
      call(v.app, "update_vault_note",
           {{"id", note["id"]}, {"input", {{"projectId", other["id"]}, {"title", "t"}}}}));
  EXPECT_EQ(unpinned["pinned"], false);
  EXPECT_EQ(unpinned["projectId"], project["id"]);  // a record never moves

  // An empty plain field is kept as "", while the empty optional secret becomes null, and omitted
  // tags stay null.
  Json command = v.ok_json(call(v.app, "create_vault_command",
                                {{"input",
                                  {{"projectId", project["id"]},
                                   {"name", "c"},
                                   {"command", "ls"},
                                   {"shellType", ""},
                                   {"description", ""}}}}));
  EXPECT_EQ(command["shellType"], "");  // a plain field keeps its empty text
  EXPECT_TRUE(command["description"].is_null());
  EXPECT_TRUE(command["tags"].is_null());
}

TEST(VaultCommands, AnUpdateStampsUpdatedAtAndKeepsCreatedAt) {
  Vault v;
  std::string p = v.project();
  // Each record's command word, table, id and the input to update it with.
  std::vector<std::tuple<std::string, std::string, std::string, Json>> records = {
      {"project", "vault_projects", p, {{"name", "P"}}}};
  for (const auto& k : kinds()) {
    records.emplace_back(k.word, k.table, v.ok_json(v.create(k, v.input(k, p, "s-")))["id"],
                         v.input(k, p, "t-"));
  }
  const std::string old = "2001-02-03 04:05:06";
  for (const auto& [word, table, id, in] : records) {
    SCOPED_TRACE(word);
    // Both stamps are backdated so the new updatedAt is sure to differ.
    v.set(table, id, "created_at", old);
    v.set(table, id, "updated_at", old);
    Json rec = v.ok_json(call(v.app, "update_vault_" + word, {{"id", id}, {"input", in}}));
    EXPECT_EQ(rec["createdAt"], old);
    std::string stamped = rec["updatedAt"];
    // Comparing as strings works because the fixed-width format sorts in time order.
    EXPECT_GT(stamped, old);
    EXPECT_EQ(stamped.size(), old.size()) << stamped;  // YYYY-MM-DD HH:MM:SS
  }
}

TEST(VaultCommands, InputNullsMeanAbsentAndUnknownKeysAreIgnored) {
  Vault v;
  std::string p = v.project();
  // Nulls count as absent, a chosen id and unknown keys are ignored, and an empty optional plain
  // field keeps its text.
  Json cred = v.ok_json(call(v.app, "create_vault_credential",
                             {{"input",
                               {{"projectId", p},
                                {"name", "n"},
                                {"username", nullptr},
                                {"password", nullptr},
                                {"url", ""},
                                {"notes", nullptr},
                                {"id", "chosen"},
                                {"extra", 5}}}}));
  EXPECT_NE(cred["id"], "chosen");
  EXPECT_TRUE(cred["username"].is_null());
  EXPECT_TRUE(cred["password"].is_null());
  EXPECT_EQ(cred["url"], "");  // a plain optional field keeps its empty text
  Json note = v.ok_json(call(
      v.app, "create_vault_note",
      {{"input", {{"projectId", p}, {"title", ""}, {"content", nullptr}, {"pinned", nullptr}}}}));
  EXPECT_EQ(note["pinned"], false);
  EXPECT_TRUE(note["content"].is_null());
  Json project = v.ok_json(
      call(v.app, "create_vault_project", {{"input", {{"name", "A"}, {"archived", true}}}}));
  EXPECT_EQ(project["archived"], false);

  // `id` is read before `input`.
  EXPECT_EQ(call(v.app, "update_vault_note"),
            err("invalid args `id` for command `update_vault_note`: command update_vault_note "
                "missing required key id"));
}

TEST(VaultCommands, ArgumentsAreCheckedBeforeTheProfile) {
  // An app with no profile opened, so any profile check would fail.
  test::TestApp app;
  const std::string bad = "invalid args `input` for command ";
  // Missing or malformed arguments are reported even with no profile, so argument errors come
  // first. Well-formed list and get calls then hit the profile check.
  EXPECT_EQ(call(app.app, "create_vault_note"),
            err(bad + "`create_vault_note`: command create_vault_note missing required key input"));
  EXPECT_EQ(call(app.app, "create_vault_note", {{"input", {{"projectId", "p"}}}}),
            err(bad + "`create_vault_note`: missing field `title`"));
  for (const auto& k : kinds()) {
    EXPECT_EQ(call(app.app, "list_vault_" + k.plural, {{"projectId", "p"}}),
              err("Authentication error: No active profile"));
    EXPECT_EQ(call(app.app, "get_vault_" + k.word, {{"id", "x"}}),
              err("Authentication error: No active profile"));
  }

  Vault v;
  std::string p = v.project();
  // The required secret must be present in the input, even though "" would do.
  EXPECT_EQ(call(v.app, "create_vault_api_key", {{"input", {{"projectId", p}, {"name", "n"}}}}),
            err(bad + "`create_vault_api_key`: missing field `keyValue`"));
  const Kind& ssh = kinds()[2];
  // The port's bounds are 0 and 65535 inclusive.
  for (Json port : {Json(0), Json(65535)}) {
    Json in = v.input(ssh, p, "");
    in["port"] = port;
    EXPECT_EQ(v.ok_json(v.create(ssh, in))["port"], port);
  }
  // Out of range, fractional, text, boolean and null ports are all refused as bad arguments. The
  // rfind call at position 0 checks that the message starts with the argument-error prefix.
  for (Json port : {Json(65536), Json(-1), Json(22.5), Json("22"), Json(true), Json()}) {
    Json in = v.input(ssh, p, "");
    in["port"] = port;
    auto refused = v.create(ssh, in);
    EXPECT_FALSE(refused.ok) << port;
    EXPECT_EQ(
        Json::parse(refused.json).get<std::string>().rfind(bad + "`create_vault_ssh_record`: ", 0),
        0u)
        << refused.json;
  }
  // Only the two in-range ports were stored.
  EXPECT_EQ(v.count("vault_ssh_records"), 2);

  // A port another writer put out of range fails to decode, in get and list alike.
  std::string id = v.ok_json(v.create(ssh, v.input(ssh, p, "")))["id"];
  // A value outside the port range is planted behind the commands, so only reading can fail.
  v.set("vault_ssh_records", id, "port", std::int64_t{70000});
  const char* decode =
      "error occurred while decoding column \"port\": out of range integral type conversion "
      "attempted";
  EXPECT_EQ(call(v.app, "get_vault_ssh_record", {{"id", id}}), err(decode));
  EXPECT_EQ(call(v.app, "list_vault_ssh_records", {{"projectId", p}}), err(decode));
}

}  // namespace
}  // namespace orvane
