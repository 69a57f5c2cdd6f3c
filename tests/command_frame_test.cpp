// The argument reader and the reply writer, through the dispatcher with a
// table of small probe commands.
#include <gtest/gtest.h>

#include "support.h"

namespace orvane {
namespace {

using commands::command;
using commands::command_shape;
using commands::CommandEntry;
using commands::CommandKind;
using test::call_table;
using test::err;
using test::ok;

enum class Mode { Local, Remote };
ORVANE_ENUM(Mode, {Mode::Local, "local"}, {Mode::Remote, "remote"})

struct Forward {
  std::string name;
  Mode mode{};
  std::uint16_t local_port = 0;
  std::optional<std::string> remote_host;
  bool auto_start = false;
};
// Field order here sets the array form's positions and the written object's key order, which is
// why the array case reads name, mode, port, host, flag. The JSON keys are the texts given here,
// such as localPort, not the member names.
ORVANE_RECORD(Forward, field("name", &Forward::name), field("mode", &Forward::mode),
              field("localPort", &Forward::local_port), field("remoteHost", &Forward::remote_host),
              field("autoStart", &Forward::auto_start))

Json echo(std::string name, std::uint16_t port, std::optional<std::string> note, state::AppState&) {
  // A missing note and an explicit null both reach here as an empty optional and are written as
  // null. The answer's keys come back sorted (name, note, port), not in the order built here.
  return Json{{"name", name}, {"port", port}, {"note", note ? Json(*note) : Json(nullptr)}};
}
// Returns its input unchanged, so each answer shows exactly how a Forward was read and then
// written, with every field present.
Forward echo_record(Forward input) {
  return input;
}
// Each element must fit in 0..255. The answer is written as a JSON array of numbers, as the bytes
// cases expect.
std::vector<std::uint8_t> echo_bytes(std::vector<std::uint8_t> data) {
  return data;
}
// A successful void result answers null.
Result<void> nothing() {
  return {};
}
// The answer is the error's display text, which adds a kind prefix: this one reaches the page as
// "Not found: Session not found: abc".
Result<void> app_error() {
  return fail(AppError::not_found("Session not found: abc"));
}
// A plain text error is answered unchanged. The body's shape still reports the success type int,
// so its answer kind is Number.
Result<int> text_error() {
  return fail(AppError::text("Path does not exist"));
}
// The state parameter comes first, so with no state registered the call fails on it before the
// missing "value" key is looked at. The one key in its table entry fills the string parameter.
bool state_first(state::AppState&, std::string) {
  return true;
}
// Keys are built as zeta, alpha, Mid but answered in byte order: Mid, alpha, zeta, since 'M'
// (0x4D) sorts before lowercase letters.
Json free_object() {
  return Json{{"zeta", 1}, {"alpha", 2}, {"Mid", 3}};
}

// Each entry pairs a command name with an instantiation whose string arguments are the JSON keys
// for the body's non-state parameters, in order. A wrong key count or order would read the wrong
// value into a parameter.
constexpr CommandEntry kProbes[] = {
    {"echo", CommandKind::Task, &command<echo, "name", "port", "note">},
    {"echo_record", CommandKind::Task, &command<echo_record, "input">},
    {"echo_bytes", CommandKind::Task, &command<echo_bytes, "data">},
    {"nothing", CommandKind::Task, &command<nothing>},
    {"app_error", CommandKind::Task, &command<app_error>},
    {"text_error", CommandKind::Task, &command<text_error>},
    {"state_first", CommandKind::Task, &command<state_first, "value">},
    {"free_object", CommandKind::Task, &command<free_object>},
};

// One row of the parameterised test: which probe to call, its raw arguments and the exact answer
// expected.
struct Case {
  const char* label;
  const char* command;
  const char* args;  // JSON text, parsed as the shell parses a call
  // Built with ok or err, which take the expected answer's JSON text or error text.
  Answer expected;
};

// GoogleTest calls this to print a failing parameter, so the command and its raw arguments appear
// instead of the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.command << " " << c.args;
}

class FrameTest : public ::testing::TestWithParam<Case> {};

TEST_P(FrameTest, AnswersAsExpected) {
  // A fresh app for each case, so no call sees state left by another.
  test::TestApp app;
  const Case& c = GetParam();
  // Arguments are parsed first, so the duplicated-key case reaches the body with only the last
  // "name" kept.
  auto got = call_table(kProbes, app.app, c.command, Json::parse(c.args)).answer;
  EXPECT_EQ(got, c.expected);
}

// Cases run in groups: plain arguments, records and enumerations, byte arrays, then how each kind
// of result is answered.
const Case kCases[] = {
    {"all keys", "echo", R"({"name":"a","port":22,"note":"n"})",
     ok(R"({"name":"a","note":"n","port":22})")},
    {"extra keys ignored", "echo", R"({"name":"a","port":22,"other":[1],"Name":"x"})",
     ok(R"({"name":"a","note":null,"port":22})")},
    {"null optional is absent", "echo", R"({"name":"a","port":22,"note":null})",
     ok(R"({"name":"a","note":null,"port":22})")},
    {"first missing key in declared order", "echo", R"({"note":"n"})",
     err("invalid args `name` for command `echo`: command echo missing required key name")},
    {"second key missing", "echo", R"({"name":"a"})",
     err("invalid args `port` for command `echo`: command echo missing required key port")},
    {"arguments not an object", "echo", R"([1,2])",
     err("invalid args `name` for command `echo`: command echo missing required key name")},
    {"null for a required key", "echo", R"({"name":null,"port":1})",
     err("invalid args `name` for command `echo`: invalid type: null, expected a string")},
    {"wrong type", "echo", R"({"name":5,"port":1})",
     err("invalid args `name` for command `echo`: invalid type: integer `5`, expected a string")},
    {"number above range", "echo", R"({"name":"a","port":65536})",
     err("invalid args `port` for command `echo`: invalid value: integer `65536`, expected u16")},
    {"negative number", "echo", R"({"name":"a","port":-1})",
     err("invalid args `port` for command `echo`: invalid value: integer `-1`, expected u16")},
    {"fraction for an integer", "echo", R"({"name":"a","port":22.5})",
     err("invalid args `port` for command `echo`: invalid type: floating point `22.5`, "
         "expected u16")},
    {"top of range", "echo", R"({"name":"a","port":65535})",
     ok(R"({"name":"a","note":null,"port":65535})")},
    {"duplicated key: last wins", "echo", R"({"name":"first","port":1,"name":"last"})",
     ok(R"({"name":"last","note":null,"port":1})")},
    {"optional of the wrong type", "echo", R"({"name":"a","port":1,"note":true})",
     err("invalid args `note` for command `echo`: invalid type: boolean `true`, expected a "
         "string")},

    {"record as object, written with every field", "echo_record",
     R"({"input":{"autoStart":true,"mode":"remote","localPort":8080,"name":"db","x":1}})",
     ok(R"({"name":"db","mode":"remote","localPort":8080,"remoteHost":null,"autoStart":true})")},
    {"record as array of fields", "echo_record", R"({"input":["db","local",80,"10.0.0.1",false]})",
     ok(R"({"name":"db","mode":"local","localPort":80,"remoteHost":"10.0.0.1","autoStart":false})")},
    {"record missing a field", "echo_record", R"({"input":{"name":"db","mode":"local"}})",
     err("invalid args `input` for command `echo_record`: missing field `localPort`")},
    {"record array too short", "echo_record", R"({"input":["db","local"]})",
     err("invalid args `input` for command `echo_record`: invalid length 2, expected struct "
         "Forward with 5 elements")},
    {"record field out of range", "echo_record",
     R"({"input":{"name":"db","mode":"local","localPort":70000,"autoStart":false}})",
     err("invalid args `input` for command `echo_record`: invalid value: integer `70000`, "
         "expected u16")},
    {"unknown enumeration value", "echo_record",
     R"({"input":{"name":"db","mode":"dynamic","localPort":1,"autoStart":false}})",
     err("invalid args `input` for command `echo_record`: unknown variant `dynamic`, expected "
         "one of `local`, `remote`")},
    {"record of the wrong type", "echo_record", R"({"input":"db"})",
     err("invalid args `input` for command `echo_record`: invalid type: string \"db\", "
         "expected struct Forward")},

    {"bytes", "echo_bytes", R"({"data":[0,127,255]})", ok("[0,127,255]")},
    {"empty bytes", "echo_bytes", R"({"data":[]})", ok("[]")},
    {"byte above 255", "echo_bytes", R"({"data":[1,256]})",
     err("invalid args `data` for command `echo_bytes`: invalid value: integer `256`, expected "
         "u8")},
    {"negative byte", "echo_bytes", R"({"data":[-1]})",
     err("invalid args `data` for command `echo_bytes`: invalid value: integer `-1`, expected u8")},
    {"bytes as text", "echo_bytes", R"({"data":"abc"})",
     err("invalid args `data` for command `echo_bytes`: invalid type: string \"abc\", expected "
         "a sequence")},

    {"unit result answers null", "nothing", R"({})", ok("null")},
    {"AppError answers its display text", "app_error", R"({})",
     err("Not found: Session not found: abc")},
    {"text error answers unchanged", "text_error", R"({})", err("Path does not exist")},
    {"free objects in byte order", "free_object", R"({})", ok(R"({"Mid":3,"alpha":2,"zeta":1})")},
};

// GoogleTest names may hold only letters, digits and underscores, so every other character of a
// label becomes '_'. For example, "duplicated key: last wins" becomes "duplicated_key__last_wins".
// Labels must stay distinct after this.
INSTANTIATE_TEST_SUITE_P(Arguments, FrameTest, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name = info.param.label;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
});

TEST(Frame, StateIsReadInTheBodysDeclaredOrder) {
  // No state registered: a body that takes the state first fails on it before
  // looking at the missing key; the key-first body fails on the key.
  test::OwnedApp owner;
  const AppHandle& app = owner.app;
  // The state failure names the field `state` even though the body has a "value" key, and no key
  // error is reported.
  EXPECT_EQ(call_table(kProbes, app, "state_first", Json::object()).answer,
            err("state not managed for field `state` on command `state_first`. You must call "
                "`.manage()` before using this command"));
  EXPECT_EQ(call_table(kProbes, app, "echo", Json::object()).answer,
            err("invalid args `name` for command `echo`: command echo missing required key "
                "name"));
}

// The page's contract is written from these: the keys in the body's order,
// each with the shape of the parameter it fills (state and members read no
// key), and the shape of what the body answers.
TEST(Frame, AShapeHoldsTheKeysAndTypesTheBodyReadsAndWhatItAnswers) {
  using K = TypeShape::Kind;
  // Pairs a command's shape with the key and kind list expected for its arguments and the kind of
  // its answer.
  struct Probe {
    const char* label;
    const commands::CommandShape& shape;
    std::vector<std::pair<std::string_view, K>> arguments;
    K answer;
  };
  // State parameters are absent from the argument lists, so state_first lists only "value". A raw
  // Json answer has kind Any, and an error-only result keeps its success type's kind.
  const Probe probes[] = {
      {"echo",
       command_shape<echo, "name", "port", "note">,
       {{"name", K::String}, {"port", K::Number}, {"note", K::Nullable}},
       K::Any},
      {"echo_record", command_shape<echo_record, "input">, {{"input", K::Record}}, K::Record},
      {"echo_bytes", command_shape<echo_bytes, "data">, {{"data", K::Bytes}}, K::Bytes},
      {"nothing", command_shape<nothing>, {}, K::Void},
      {"text_error", command_shape<text_error>, {}, K::Number},
      {"state_first", command_shape<state_first, "value">, {{"value", K::String}}, K::Boolean},
  };
  for (const auto& probe : probes) {
    // Adds the probe's label to any failure inside this loop iteration.
    SCOPED_TRACE(probe.label);
    std::vector<std::pair<std::string_view, K>> got;
    for (const auto& arg : probe.shape.arguments) got.emplace_back(arg.key, arg.type->kind);
    EXPECT_EQ(got, probe.arguments);
    EXPECT_EQ(probe.shape.answer->kind, probe.answer);
  }

  // A record's fields in declaration order, down to an enumeration's texts.
  const TypeShape& forward = *command_shape<echo_record, "input">.arguments[0].type;
  EXPECT_EQ(forward.name, "Forward");
  std::vector<std::pair<std::string_view, K>> fields;
  for (const auto& f : forward.fields) fields.emplace_back(f.name, f.type->kind);
  EXPECT_EQ(fields, (std::vector<std::pair<std::string_view, K>>{{"name", K::String},
                                                                 {"mode", K::Enum},
                                                                 {"localPort", K::Number},
                                                                 {"remoteHost", K::Nullable},
                                                                 {"autoStart", K::Boolean}}));
  // Index 1 is "mode" by the record's declaration order.
  const TypeShape& mode = *forward.fields[1].type;
  EXPECT_EQ(mode.name, "Mode");
  EXPECT_EQ(std::vector<std::string_view>(mode.names.begin(), mode.names.end()),
            (std::vector<std::string_view>{"local", "remote"}));
  // A nullable field's own kind is Nullable; its item holds the wrapped type, here String.
  EXPECT_EQ(forward.fields[3].type->item->kind, K::String);
}

// A text of fixed values reads and writes any text, but shows the page its
// union; an omittable field is left out when empty, where a nullable one is null.
struct Reading {
  std::string level;
  std::optional<std::string> note;
  std::optional<std::string> detail;
};
using LevelText = TextSet<"Level", "low", "high">;
// The level is checked only against the shape's union: reading and writing accept any text, as the
// "odd" and "any" values below show.
ORVANE_RECORD(Reading, text_field<LevelText>("level", &Reading::level),
              field("note", &Reading::note), omittable_field("detail", &Reading::detail))

TEST(Frame, FixedTextsAndOmittableFieldsChangeOnlyWhatThePageIsTold) {
  // An empty nullable note is written as null, while an empty omittable detail is left out
  // entirely.
  EXPECT_EQ(dump_json(to_json(Reading{"odd", std::nullopt, std::nullopt})),
            R"({"level":"odd","note":null})");
  EXPECT_EQ(dump_json(to_json(Reading{"low", "n", "d"})),
            R"({"level":"low","note":"n","detail":"d"})");
  // A missing nullable or omittable field reads as empty rather than failing, and "any" is
  // accepted as the level.
  auto read = from_json<Reading>(Json::parse(R"({"level":"any"})"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->level, "any");
  EXPECT_FALSE(read->detail);

  const TypeShape& reading = type_shape<Reading>;
  ASSERT_EQ(reading.fields.size(), 3u);
  const TypeShape& level = *reading.fields[0].type;
  EXPECT_EQ(level.kind, TypeShape::Kind::Enum);
  EXPECT_EQ(level.name, "Level");
  EXPECT_EQ(std::vector<std::string_view>(level.names.begin(), level.names.end()),
            (std::vector<std::string_view>{"low", "high"}));
  EXPECT_FALSE(reading.fields[1].omittable);
  EXPECT_TRUE(reading.fields[2].omittable);
  // Being omittable is a separate flag: the field's kind is still Nullable.
  EXPECT_EQ(reading.fields[2].type->kind, TypeShape::Kind::Nullable);
}

// Works on the open profile: the frame hands over its folder manager.
Result<std::string> make_folder(std::string name, folder_manager::FolderManager& folders) {
  // A failure from the manager returns from the body at once, so the page sees the manager's own
  // error text.
  folder_manager::Folder made = ORVANE_TRY(folders.create_folder(name, std::nullopt));
  return made.name;
}

// Only "name" is keyed: the FolderManager parameter is supplied by the frame from the open profile
// and reads no key.
constexpr CommandEntry kMemberProbes[] = {
    {"make_folder", CommandKind::Task, &command<make_folder, "name">},
};

TEST(Frame, AProfileMemberComesFromTheOpenProfileAfterTheArguments) {
  test::TestApp app;
  auto make = [&](Json args) {
    return call_table(kMemberProbes, app.app, "make_folder", std::move(args)).answer;
  };
  // Without an open profile: the arguments are read first, then the member fails.
  EXPECT_EQ(make(Json::object()),
            err("invalid args `name` for command `make_folder`: command make_folder missing "
                "required key name"));
  // The name parses, and only then does getting the member fail, because no profile is open.
  EXPECT_EQ(make({{"name", "Prod"}}), err("Authentication error: No active profile"));

  test::open_profile(app.app);
  // The answer is the folder's name, written as a JSON string.
  EXPECT_EQ(make({{"name", "Prod"}}), ok(R"("Prod")"));
  // The manager's own failure comes back through the body unchanged.
  EXPECT_EQ(make({{"name", "Prod"}}),
            err("Validation error: A folder with this name already exists in this location"));
  // The second, rejected call stored nothing, so exactly one folder exists.
  auto stored = test::call(app.app, "list_folders");
  EXPECT_EQ(Json::parse(stored.json).size(), 1u) << stored.json;

  // Logging out closes the profile, so the member is unavailable again.
  test::call(app.app, "logout");
  EXPECT_EQ(make({{"name", "Dev"}}), err("Authentication error: No active profile"));
}

TEST(Frame, AProfileMemberNeedsTheRegisteredState) {
  test::OwnedApp owner;
  const AppHandle& app = owner.app;
  // With no state registered, the member cannot be reached, and the failure names the state rather
  // than the profile.
  EXPECT_EQ(call_table(kMemberProbes, app, "make_folder", {{"name", "Prod"}}).answer,
            err("state not managed for field `state` on command `make_folder`. You must call "
                "`.manage()` before using this command"));
}

std::string broken_text() {
  // Ends with a lone UTF-8 lead byte whose continuation byte is missing.
  return "caf\xC3";
}

TEST(Frame, InvalidUtf8InAResultIsReplacedNotFatal) {
  static constexpr CommandEntry table[] = {
      {"bad", CommandKind::Synchronous, &command<broken_text>}};
  test::TestApp app;
  // The broken sequence is written as U+FFFD (EF BF BD) and the call still succeeds. Synchronous
  // commands use the same reply writer as Task ones.
  EXPECT_EQ(call_table(table, app.app, "bad", Json::object()).answer, ok("\"caf\xEF\xBF\xBD\""));
}

}  // namespace
}  // namespace orvane
