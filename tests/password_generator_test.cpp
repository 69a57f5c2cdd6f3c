// password_generate: the character classes, the minimums, the strength
// rating and the refusals, through the dispatcher as the page calls it.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "support.h"

namespace orvane {
namespace {

using test::call;
using test::err;

// The four classes the tests count characters against. Their sizes are 26, 26, 10 and 26, which
// makes a pool of 88 when all are on; that 88 is the one behind 20 * log2(88) for the defaults.
constexpr std::string_view kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kLower = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kDigits = "0123456789";
constexpr std::string_view kSymbols = "!@#$%^&*()_+-=[]{}|;:,.<>?";

// The page's default options, to be changed field by field.
Json defaults() {
  // Every class is on and needs at least one character. No modifier is set and nothing is
  // excluded.
  return {{"length", 20},       {"uppercase", true},      {"lowercase", true},
          {"numbers", true},    {"symbols", true},        {"easyToRead", false},
          {"easyToSay", false}, {"allCharacters", false}, {"excludeChars", ""},
          {"minUppercase", 1},  {"minLowercase", 1},      {"minNumbers", 1},
          {"minSymbols", 1}};
}

// Turns every class off except cls and sets all four minimums to zero, so the pool is cls alone.
// The changes are merged last, so a case can turn another class back on or give it a minimum.
Json only(std::string_view cls, Json changes = Json::object()) {
  Json o = defaults();
  for (const char* k : {"uppercase", "lowercase", "numbers", "symbols"}) o[k] = (k == cls);
  o["minUppercase"] = o["minLowercase"] = o["minNumbers"] = o["minSymbols"] = 0;
  o.update(changes);
  return o;
}

// The answer's three fields. All of them stay empty or zero when the call fails.
struct Generated {
  std::string password;
  std::string strength;
  double entropy = 0;
};

// A failed call is reported by EXPECT_TRUE and gives back an empty Generated. The callers' own
// checks then fail, and the answer's text is never parsed.
Generated generate(const test::TestApp& t, const Json& options) {
  auto a = call(t.app, "password_generate", {{"options", options}});
  EXPECT_TRUE(a.ok) << a.json;
  if (!a.ok) return {};
  auto j = Json::parse(a.json);
  return {j["password"], j["strength"], j["entropy"]};
}

// Distinct characters only, so the comparison with the allowed pool ignores order and repeats.
std::set<char> chars_of(std::string_view s) {
  return {s.begin(), s.end()};
}

struct ClassCase {
  const char* name;
  Json options;
  std::string allowed;  // exactly the pool, in any order
};

TEST(PasswordGenerate, EachClassDrawsFromExactlyItsCharacters) {
  test::TestApp t;
  const ClassCase cases[] = {
      {"all four", defaults(),
       std::string(kUpper) + std::string(kLower) + std::string(kDigits) + std::string(kSymbols)},
      {"upper-case", only("uppercase"), std::string(kUpper)},
      {"lower-case", only("lowercase"), std::string(kLower)},
      {"digits", only("numbers"), std::string(kDigits)},
      {"short symbols", only("symbols"), std::string(kSymbols)},
      {"long symbols", only("symbols", {{"allCharacters", true}}),
       std::string(kSymbols) + "/~`'\"\\"},
      {"digits easy to read", only("numbers", {{"easyToRead", true}}), "23456789"},
      {"digits easy to say", only("numbers", {{"easyToSay", true}}), "23456789"},
      {"digits with both", only("numbers", {{"easyToRead", true}, {"easyToSay", true}}),
       "23456789"},
      {"upper-case easy to say", only("uppercase", {{"easyToSay", true}}),
       "ABCDEFGHJKLMNPQRSTUVWXYZ"},
      {"lower-case easy to read", only("lowercase", {{"easyToRead", true}}),
       "abcdefghijkmnopqrstuvwxyz"},
      {"symbols are never thinned by easy to read",
       only("symbols", {{"easyToRead", true}, {"easyToSay", true}}), std::string(kSymbols)},
      {"excluded letters", only("lowercase", {{"excludeChars", "abc"}}), "defghijklmnopqrstuvwxyz"},
      {"excluded symbols", only("symbols", {{"allCharacters", true}, {"excludeChars", "\\\"!"}}),
       "@#$%^&*()_+-=[]{}|;:,.<>?/~`'"},
      {"exclusions apply across classes", only("numbers", {{"excludeChars", "a0Z9"}}), "12345678"},
  };
  // The length also sets the expected entropy. For easy-to-read digits, 2000 * log2(8) = 6000
  // bits.
  constexpr int kLength = 2000;  // every allowed character shows up (missing one: < 1e-7)
  for (const auto& c : cases) {
    Json options = c.options;
    options["length"] = kLength;
    auto g = generate(t, options);
    EXPECT_EQ(g.password.size(), std::size_t{kLength}) << c.name;
    // Equal sets show two things: no character outside the pool appears, and every character in
    // the pool shows up at least once.
    EXPECT_EQ(chars_of(g.password), chars_of(c.allowed)) << c.name;
    // The entropy is the length times log2 of the pool size. That is how the test checks the size
    // of the pool the generator counted, not only the characters it used.
    EXPECT_DOUBLE_EQ(g.entropy, kLength * std::log2(double(c.allowed.size()))) << c.name;
  }
}

struct StrengthCase {
  Json options;
  double entropy;
  const char* strength;
};

// Read off the cases, the bounds are 80 for very-strong, 60 for strong, 40 for good and 25 for
// fair, with anything below 25 weak. Each bound belongs to the higher rating: 80 is very-strong
// and 25 is fair.
TEST(PasswordGenerate, StrengthFollowsEntropyWithInclusiveBounds) {
  test::TestApp t;
  // 16 upper-case letters left: 4 bits each; two left: 1 bit each.
  const Json sixteen = only("uppercase", {{"excludeChars", "QRSTUVWXYZ"}});
  // Excluding C through Z leaves A and B, which is log2(2) = 1 bit per character.
  const Json two = only("uppercase", {{"excludeChars", "CDEFGHIJKLMNOPQRSTUVWXYZ"}});
  // The options are taken by value, so each case changes its own copy and leaves sixteen and two
  // as they were.
  auto with_length = [](Json o, int length) {
    o["length"] = length;
    return o;
  };
  const StrengthCase cases[] = {
      {defaults(), 20 * std::log2(88.0), "very-strong"},
      {with_length(only("numbers"), 8), 8 * std::log2(10.0), "fair"},
      {with_length(sixteen, 20), 80, "very-strong"},
      {with_length(sixteen, 19), 76, "strong"},
      {with_length(sixteen, 15), 60, "strong"},
      {with_length(sixteen, 14), 56, "good"},
      {with_length(sixteen, 10), 40, "good"},
      {with_length(sixteen, 9), 36, "fair"},
      {with_length(two, 25), 25, "fair"},
      {with_length(two, 24), 24, "weak"},
      {with_length(only("uppercase", {{"excludeChars", std::string(kUpper.substr(1))}}), 4), 0,
       "weak"},
  };
  // The options are printed with a failure so that the failing case can be told apart.
  for (const auto& c : cases) {
    auto g = generate(t, c.options);
    EXPECT_DOUBLE_EQ(g.entropy, c.entropy) << c.options.dump();
    EXPECT_EQ(g.strength, c.strength) << c.options.dump();
  }
}

// ordered_json keeps the keys in the order they appear in the answer's text, so this checks the
// field order itself.
TEST(PasswordGenerate, AnswersItsFieldsInOrder) {
  test::TestApp t;
  auto a = call(t.app, "password_generate", {{"options", defaults()}});
  ASSERT_TRUE(a.ok) << a.json;
  auto j = nlohmann::ordered_json::parse(a.json);
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"password", "strength", "entropy"}));
  EXPECT_EQ(j["password"].get<std::string>().size(), 20u);
}

// The minimums add up to 2 * 4 = 8, which is more than the length of 4, so the password grows to
// 8. Each class holds exactly 2, so nothing beyond the minimums was drawn.
TEST(PasswordGenerate, MinimumsAreMetAndMayLengthenThePassword) {
  test::TestApp t;
  auto count_in = [](const std::string& p, std::string_view set) {
    return std::count_if(p.begin(), p.end(), [&](char c) { return set.find(c) != set.npos; });
  };
  Json o = defaults();
  o["length"] = 4;
  o["minUppercase"] = o["minLowercase"] = o["minNumbers"] = o["minSymbols"] = 2;
  // The password is random, so 50 draws are made to catch a placement that works only sometimes.
  for (int i = 0; i < 50; ++i) {
    auto g = generate(t, o);
    ASSERT_EQ(g.password.size(), 8u) << g.password;
    EXPECT_EQ(count_in(g.password, kUpper), 2) << g.password;
    EXPECT_EQ(count_in(g.password, kLower), 2) << g.password;
    EXPECT_EQ(count_in(g.password, kDigits), 2) << g.password;
    EXPECT_EQ(count_in(g.password, kSymbols), 2) << g.password;
    // The entropy stays 4 * log2(88) even though 8 characters come back: it follows the requested
    // length, not the grown one.
    EXPECT_DOUBLE_EQ(g.entropy, 4 * std::log2(88.0));
  }
  // The minimum of a class that is off draws nothing.
  auto g = generate(t, only("lowercase", {{"length", 6}, {"minNumbers", 5}, {"minSymbols", 5}}));
  // numbers and symbols are off, so their minimums of 5 add nothing and the length stays at the 6
  // asked for.
  EXPECT_EQ(g.password.size(), 6u);
  EXPECT_EQ(count_in(g.password, kLower), 6) << g.password;
}

// Excluding B through Z leaves "A" as the whole upper-case pool, and a minimum of one makes it
// appear in every password.
TEST(PasswordGenerate, RequiredCharactersAreShuffledIntoEveryPosition) {
  test::TestApp t;
  // One required "A" among lower-case letters: where it lands shows the shuffle.
  Json o = only("lowercase", {{"uppercase", true},
                              {"length", 8},
                              {"minUppercase", 1},
                              {"excludeChars", std::string(kUpper.substr(1))}});
  std::set<std::size_t> positions;
  // The loop stops as soon as all 8 positions have been seen, or after 400 draws.
  for (int i = 0; i < 400 && positions.size() < 8; ++i) {
    auto g = generate(t, o);
    ASSERT_NE(g.password.find('A'), std::string::npos) << g.password;
    for (std::size_t p = 0; p < g.password.size(); ++p) {
      if (g.password[p] == 'A') positions.insert(p);
    }
  }
  EXPECT_EQ(positions.size(), 8u);
}

// The cases show the order of checks: a length below 4 is refused before any class is looked at,
// since no class plus length 3 gives the length text. Modifiers alone do not count as a class.
TEST(PasswordGenerate, BadOptionsAreRefusedWithTheirText) {
  test::TestApp t;
  const std::string length_text = "Password length must be at least 4 characters";
  const std::string class_text = "At least one character type must be selected";
  const std::string empty_text = "No valid characters available for password generation";
  const std::string huge_text = "Password length must be at most 4096 characters";
  Json none = defaults();
  for (const char* k : {"uppercase", "lowercase", "numbers", "symbols"}) none[k] = false;
  Json none_but_modifiers = none;
  none_but_modifiers.update({{"easyToRead", true}, {"easyToSay", true}, {"allCharacters", true}});
  Json emptied = defaults();
  emptied.update({{"minUppercase", 0},
                  {"minLowercase", 0},
                  {"minNumbers", 0},
                  {"minSymbols", 0},
                  {"excludeChars", std::string(kUpper) + std::string(kLower) +
                                       std::string(kDigits) + std::string(kSymbols)}});
  // The last two cases show that minimums count toward the 4096 limit. With two minimums of 2^63,
  // the sum 2^64 would wrap to 0 in 64 bits, yet the too-long text is still expected.
  const std::pair<Json, std::string> cases[] = {
      {only("numbers", {{"length", 3}}), length_text},
      {only("numbers", {{"length", 0}}), length_text},
      {[&] {
         Json o = none;
         o["length"] = 3;
         return o;
       }(),
       length_text},
      {none, class_text},
      {none_but_modifiers, class_text},
      {emptied, empty_text},
      // A class that must appear but has no character left.
      {only("numbers",
            {{"uppercase", true}, {"minUppercase", 1}, {"excludeChars", std::string(kUpper)}}),
       empty_text},
      {only("numbers", {{"length", 4097}}), huge_text},
      {only("numbers", {{"length", std::uint64_t{1} << 62}}), huge_text},
      {only("numbers", {{"length", 4}, {"minNumbers", 5000}}), huge_text},
      {only("numbers", {{"uppercase", true},
                        {"minNumbers", std::uint64_t{1} << 63},
                        {"minUppercase", std::uint64_t{1} << 63}}),
       huge_text},
  };
  for (const auto& [options, text] : cases) {
    EXPECT_EQ(call(t.app, "password_generate", {{"options", options}}), err(text))
        << options.dump();
  }
  // Both ends of the range pass: 4 and 4096.
  EXPECT_TRUE(call(t.app, "password_generate", {{"options", only("numbers", {{"length", 4}})}}).ok);
  EXPECT_TRUE(
      call(t.app, "password_generate", {{"options", only("numbers", {{"length", 4096}})}}).ok);
}

// These refusals come from decoding the arguments, not from the generator. The text names the
// missing field, or the value that is not a u64.
TEST(PasswordGenerate, OptionsOfTheWrongShapeAreTheShellsArgumentErrors) {
  test::TestApp t;
  Json missing = defaults();
  missing.erase("minSymbols");
  Json negative = defaults();
  negative["length"] = -1;
  EXPECT_EQ(call(t.app, "password_generate", {{"options", missing}}),
            err("invalid args `options` for command `password_generate`: missing field "
                "`minSymbols`"));
  EXPECT_EQ(call(t.app, "password_generate", {{"options", negative}}),
            err("invalid args `options` for command `password_generate`: invalid value: "
                "integer `-1`, expected u64"));
}

}  // namespace
}  // namespace orvane
