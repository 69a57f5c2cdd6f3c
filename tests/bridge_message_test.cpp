// The page's messages as the shell reads them: every call of our page is
// answered, lone surrogates do not lose a call, foreign messages are dropped.
// And the bridge script that sends them, as the window injects it.
#include "shell/bridge_message.h"

#include <gtest/gtest.h>

#include "page_channel/page_wire.h"
#include "shell/bridge_script.h"

namespace orvane {
namespace {

const std::string kToken = "tok";

std::string message(const std::string& args_json, const std::string& cmd = "\"echo\"") {
  return "{\"token\":\"tok\",\"id\":7,\"cmd\":" + cmd + ",\"args\":" + args_json + "}";
}

TEST(BridgeMessage, LoneSurrogatesBecomeReplacementCharacters) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"data":"a\ud800b"})",
       "a\xEF\xBF\xBD"
       "b"},
      {R"({"data":"\udc00"})", "\xEF\xBF\xBD"},
      {R"({"data":"\ud83d"})", "\xEF\xBF\xBD"},  // high at the end
      {R"({"data":"\ud83d\u0041"})",
       "\xEF\xBF\xBD"
       "A"},  // high before a non-low
      {R"({"data":"\ud83d\ud83d\ude00"})", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {R"({"data":"\ud83d\ude00"})", "\xF0\x9F\x98\x80"},  // a pair stays
      {R"({"data":"\\ud800"})", "\\ud800"},                // an escaped backslash, no escape
      {R"({"data":"\"\ud800"})", "\"\xEF\xBF\xBD"},
  };
  for (const auto& [args, want] : cases) {
    auto parsed = shell::parse_bridge_message(message(args), kToken);
    auto* call = std::get_if<shell::BridgeCall>(&parsed);
    ASSERT_NE(call, nullptr) << args;
    EXPECT_EQ(call->id, 7);
    EXPECT_EQ(call->args["data"].get<std::string>(), want) << args;
  }
}

TEST(BridgeMessage, OurCallsAreAnsweredAndOthersDropped) {
  auto refused = [](const std::string& text) {
    auto parsed = shell::parse_bridge_message(text, kToken);
    auto* r = std::get_if<shell::BridgeRefusal>(&parsed);
    return r && r->id == 7 ? r->error : std::string("(not refused)");
  };
  // Text that does not parse, but carries our token and an id: answered.
  EXPECT_EQ(refused(message("{\"data\":\"\\x\"}")), "invalid message: not JSON");
  EXPECT_EQ(refused(message("{}", "5")), "invalid message: `cmd` is not a text");

  for (const std::string& text :
       {std::string("not json"), std::string("[1,2]"),
        std::string(R"({"token":"other","id":7,"cmd":"echo","args":{}})"),
        std::string(R"({"id":7,"cmd":"echo"})"), std::string(R"({"token":"tok","cmd":"echo"})"),
        std::string(R"({"token":"other","id":7,"cmd":"echo","args":{"x":"\x"}})")}) {
    EXPECT_TRUE(
        std::holds_alternative<shell::BridgeDrop>(shell::parse_bridge_message(text, kToken)))
        << text;
  }

  auto parsed =
      shell::parse_bridge_message(R"({"token":"tok","id":9,"cmd":"get_profiles"})", kToken);
  auto* call = std::get_if<shell::BridgeCall>(&parsed);
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->cmd, "get_profiles");
  EXPECT_EQ(call->args, Json::object());
}

TEST(BridgeMessage, WhatThePageSaysOfItsStreams) {
  using Kind = shell::BridgeFlow::Kind;
  struct Case {
    const char* text;
    Kind kind;
    std::uint64_t units;
  };
  for (Case c : {Case{R"({"token":"tok","ack":"ssh-output-1","units":4096})", Kind::Ack, 4096},
                 Case{R"({"token":"tok","reset":"ssh-output-1"})", Kind::Reset, 0},
                 Case{R"({"token":"tok","pause":"ssh-output-1"})", Kind::Pause, 0},
                 Case{R"({"token":"tok","resume":"ssh-output-1"})", Kind::Resume, 0}}) {
    SCOPED_TRACE(c.text);
    auto parsed = shell::parse_bridge_message(c.text, kToken);
    auto* flow = std::get_if<shell::BridgeFlow>(&parsed);
    ASSERT_NE(flow, nullptr);
    EXPECT_EQ(flow->kind, c.kind);
    EXPECT_EQ(flow->event, "ssh-output-1");
    EXPECT_EQ(flow->units, c.units);
  }

  for (const char* text :
       {R"({"token":"other","ack":"e","units":1})", R"({"token":"tok","ack":"e","units":-1})",
        R"({"token":"tok","ack":"e"})", R"({"token":"other","pause":"e"})",
        R"({"token":"tok","resume":1})"}) {
    EXPECT_TRUE(
        std::holds_alternative<shell::BridgeDrop>(shell::parse_bridge_message(text, kToken)))
        << text;
  }
}

// Byte values the page sends beside the text come back as binary arguments,
// wherever the text put their references.
TEST(BridgeMessage, ByteValuesTakeTheirPlacesInTheArguments) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  auto parsed = shell::parse_bridge_message(
      message(R"({"content":{"__bytes__":1},"parts":[{"__bytes__":0}],"name":"__bytes__"})"),
      kToken, {std::string("\x00\xff", 2), all});
  auto* call = std::get_if<shell::BridgeCall>(&parsed);
  ASSERT_NE(call, nullptr);
  ASSERT_TRUE(call->args["content"].is_binary());
  EXPECT_EQ(std::string(call->args["content"].get_binary().begin(),
                        call->args["content"].get_binary().end()),
            all);
  EXPECT_EQ(call->args["parts"][0].get_binary(), Json::binary_t({0x00, 0xff}));
  EXPECT_EQ(call->args["name"], "__bytes__");

  // Text and values must match one to one: a reference to no value, one
  // value named twice, or a value left over is refused.
  for (const auto& [args, values] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {R"({"content":{"__bytes__":2}})", {"a"}},
           {R"({"a":{"__bytes__":0},"b":{"__bytes__":0}})", {"a"}},
           {R"({"a":{"__bytes__":0}})", {"a", "stray"}},
           {R"({"a":1})", {"stray"}}}) {
    parsed = shell::parse_bridge_message(message(args), kToken, values);
    auto* refused = std::get_if<shell::BridgeRefusal>(&parsed);
    ASSERT_NE(refused, nullptr) << args;
    EXPECT_EQ(refused->error, "invalid message: its byte values do not match its text");
  }
  // An object that merely has the key among others is left alone.
  parsed = shell::parse_bridge_message(
      message(R"({"o":{"__bytes__":0,"x":1},"v":{"__bytes__":0}})"), kToken, {"a"});
  call = std::get_if<shell::BridgeCall>(&parsed);
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->args["o"]["x"], 1);
}

// The front end's file with the page's token, the operating system and the
// wire's names written in place of their markers.
TEST(BridgeScript, TheTokenAndTheSystemTakeTheirMarkersPlaces) {
  const std::string script = shell::bridge_script("to\"ken");
  EXPECT_EQ(script.find("__TOKEN__"), std::string::npos);
  EXPECT_EQ(script.find("__OS__"), std::string::npos);
  EXPECT_EQ(script.find("__WIRE__"), std::string::npos);
  EXPECT_NE(script.find("const WIRE = " + page_wire::page_side_json() + ";"), std::string::npos);
  EXPECT_NE(script.find(R"(const token = "to\"ken";)"), std::string::npos);
  EXPECT_NE(script.find(R"(os: Object.freeze({"type":"linux","platform":"linux")"),
            std::string::npos);
  // Everything else is the front end's file as written.
  const std::string_view file = shell::embedded_bridge_script().bytes;
  EXPECT_EQ(file.substr(0, 40), std::string_view(script).substr(0, 40));
  EXPECT_TRUE(script.ends_with("})();\n"));
}

}  // namespace
}  // namespace orvane
