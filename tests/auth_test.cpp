// The master password: its rules, its stored hash and the session key.
#include <argon2.h>
#include <gtest/gtest.h>

#include <regex>

#include "auth/auth_manager.h"
#include "state/active_profile.h"
#include "support.h"

namespace orvane {
namespace {

// The cases are ordered so that each failing password breaks one rule, except "ab1", which breaks
// all four and reports only length, so length is judged first. Letters and numbers are recognised
// beyond ASCII, and length counts characters rather than bytes: the last case has 14 bytes but 7
// characters and fails.
TEST(PasswordRules, TheFirstBrokenRuleIsReported) {
  const char* kLength = "Invalid input: Password must be at least 8 characters";
  const char* kUpper = "Invalid input: Password must contain at least one uppercase letter (A-Z)";
  const char* kLower = "Invalid input: Password must contain at least one lowercase letter (a-z)";
  const char* kNumber = "Invalid input: Password must contain at least one number (0-9)";
  const std::pair<const char*, const char*> cases[] = {
      {"Abcdefgh1", nullptr},
      {"Abcd efg1!", nullptr},
      {"Abcdefgh", kNumber},
      {"ABCDEFG1", kLower},
      {"abcdefg1", kUpper},
      {"ab1", kLength},      // breaks every rule: length only
      {"Abcdef1", kLength},  // seven characters
      {"\xC3\x84"
       "bcdefg1",
       nullptr},                         // Ä is upper-case
      {"Abcdefg\xC2\xB2", nullptr},      // ² is a number
      {"Abcdefg\xE2\x85\xAB", nullptr},  // Ⅻ is a number
      {"\xCE\xA3\xCF\x83\xCF\x83\xCF\x83\xCF\x83\xCF\x83\xCF\x83\xD9\xA3", nullptr},  // Σσσσσσσ٣
      {"Abcdef1\xC3\xA9", nullptr},  // 7 ASCII + one 2-byte character
      {"\xC3\x89\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
       kLength},  // 7 characters, 14 bytes
  };
  // A null error means the password must pass; otherwise it must fail with exactly that text.
  for (const auto& [password, error] : cases) {
    auto r = auth::check_password_rules(password);
    if (error) {
      ASSERT_FALSE(r) << password;
      EXPECT_EQ(r.error().to_string(), error) << password;
    } else {
      // The streamed message runs only when the assertion fails, so r.error() is read only when r
      // does hold an error.
      EXPECT_TRUE(r) << password << ": " << r.error().to_string();
    }
  }
}

// Each Profile gets its own temporary folder and database file. Fields are built in declaration
// order, so dir and slot exist before p opens the database. The dereference assumes the open
// succeeds.
struct Profile {
  test::TempDir dir;
  state::ActiveProfileSlot slot;
  std::shared_ptr<const state::ActiveProfile> p =
      *open_profile_database(dir.path(), slot, (dir.path() / "p.db").string());
  auth::AuthManager& auth() { return *p->auth; }
  // This reads the first users row, and these tests keep at most one.
  db::Row user() { return *p->db->fetch_one("SELECT * FROM users"); }
};

// The expected key comes straight from argon2id with t=2, m=19456, p=1 over the password and the
// salt text. The output length is the size of key.bytes. EXPECT is used because ASSERT cannot
// return from a function that returns a value.
SecretKey independent_key(const std::string& password, const std::string& salt) {
  SecretKey key;
  EXPECT_EQ(argon2id_hash_raw(2, 19456, 1, password.data(), password.size(), salt.data(),
                              salt.size(), key.bytes.data(), key.bytes.size()),
            ARGON2_OK);
  return key;
}

TEST(AuthManager, StoresAPhcHashAndDerivesTheKeyFromTheSaltText) {
  Profile profile;
  ASSERT_TRUE(profile.auth().set_master_password("Correct1horse"));
  auto row = profile.user();
  std::string phc = *row.text("password_hash");
  std::smatch m;
  // Base64 without padding gives 22 characters for a 16-byte salt (128 bits / 6 rounded up) and 43
  // for a 32-byte hash (256 bits / 6 rounded up).
  ASSERT_TRUE(std::regex_match(
      phc, m,
      std::regex(R"(\$argon2id\$v=19\$m=19456,t=2,p=1\$([A-Za-z0-9+/]{22})\$[A-Za-z0-9+/]{43})")))
      << phc;
  // The salt column holds the salt as the PHC string writes it. That same text, not decoded bytes,
  // is the salt of the key at 80.
  EXPECT_EQ(*row.blob("salt"), m[1].str());

  auto key = profile.auth().verify_and_derive_key("Correct1horse");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->bytes, independent_key("Correct1horse", m[1].str()).bytes);

  auto wrong = profile.auth().verify_and_derive_key("Correct1hors");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().to_string(), "Authentication error: Invalid password");
  // A second call is refused once a users row exists; it never replaces the hash.
  auto twice = profile.auth().set_master_password("Another1pass");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().to_string(), "Authentication error: Master password already exists");
}

TEST(AuthManager, VerifiesHashesMadeWithOtherParameters) {
  Profile profile;
  const std::string password = "Legacy1pass";
  // The PHC string carries its own salt and parameters (t=1, m=8192, p=2), so verification needs
  // neither the salt column nor the defaults.
  const std::string salt_text = "c29tZXNhbHRzb21lc2FsdA";  // any 22-byte salt column
  char encoded[256];
  ASSERT_EQ(argon2id_hash_encoded(1, 8192, 2, password.data(), password.size(), "0123456789abcdef",
                                  16, 32, encoded, sizeof encoded),
            ARGON2_OK);
  // The row is written directly, bypassing set_master_password and its rules.
  ASSERT_TRUE(
      profile.p->db->execute("INSERT INTO users (password_hash, salt) VALUES (?, ?)",
                             {db::Value(std::string(encoded)), db::Value(db::Blob{salt_text})}));
  auto key = profile.auth().verify_and_derive_key(password);
  ASSERT_TRUE(key) << key.error().to_string();
  // The key always uses the default parameters.
  EXPECT_EQ(key->bytes, independent_key(password, salt_text).bytes);
}

TEST(AuthManager, UnusableRowsFailWithTheirTexts) {
  struct Case {
    const char* hash;
    std::string salt;
    const char* error;
  };
  // A valid hash for the test password, so the last three cases get past hash parsing and fail on
  // the salt.
  char good[256];
  ASSERT_EQ(argon2id_hash_encoded(2, 19456, 1, "Abcdefg1", 8, "0123456789abcdef", 16, 32, good,
                                  sizeof good),
            ARGON2_OK);
  const Case cases[] = {
      {"not a hash", "c2FsdHNhbHQ",
       "Authentication error: Invalid password hash: missing leading `$`"},
      {"$argon2id$$x", "c2FsdHNhbHQ",
       "Authentication error: Invalid password hash: invalid PHC string format"},
      {"$scrypt$ln=1,r=8,p=1$c2FsdA$aGFzaA", "c2FsdHNhbHQ",
       "Authentication error: Invalid password"},
      {good, "ab", "Authentication error: Invalid salt: salt string is too short"},
      {good, std::string(49, 'a'), "Authentication error: Invalid salt: salt string is too long"},
      {good, "abcde", "Authentication error: Failed to derive key: Salt is too short"},
  };
  // A fresh profile per case keeps the users table at a single row. "abcde" passes the salt text
  // checks that reject 2 and 49 characters but is refused when the key is derived.
  for (const auto& c : cases) {
    Profile profile;
    ASSERT_TRUE(
        profile.p->db->execute("INSERT INTO users (password_hash, salt) VALUES (?, ?)",
                               {db::Value(std::string(c.hash)), db::Value(db::Blob{c.salt})}));
    auto r = profile.auth().verify_and_derive_key("Abcdefg1");
    ASSERT_FALSE(r) << c.hash;
    EXPECT_EQ(r.error().to_string(), c.error);
  }
  // With no users row at all, verification fails before any hashing.
  Profile empty;
  auto none = empty.auth().verify_and_derive_key("Abcdefg1");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().to_string(), "Authentication error: No master password set");
}

// Each set_master_password draws its own salt, so equal passwords give different salts, PHC
// strings and keys.
TEST(AuthManager, TheSamePasswordGivesDifferentSaltsHashesAndKeys) {
  Profile a, b;
  ASSERT_TRUE(a.auth().set_master_password("Same1password"));
  ASSERT_TRUE(b.auth().set_master_password("Same1password"));
  EXPECT_NE(*a.user().blob("salt"), *b.user().blob("salt"));
  EXPECT_NE(*a.user().text("password_hash"), *b.user().text("password_hash"));
  EXPECT_NE(a.auth().verify_and_derive_key("Same1password")->bytes,
            b.auth().verify_and_derive_key("Same1password")->bytes);
  // And the same row always gives the same key.
  EXPECT_EQ(a.auth().verify_and_derive_key("Same1password")->bytes,
            a.auth().verify_and_derive_key("Same1password")->bytes);
}

}  // namespace
}  // namespace orvane
