// The bridge script as the window injects it: the front end's file with the
// page's token and the operating system written in place of their markers.
#include "shell/bridge_script.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane {
namespace {

TEST(BridgeScript, TheTokenAndTheSystemTakeTheirMarkersPlaces) {
  const std::string script = bridge_script("to\"ken");
  EXPECT_EQ(script.find("__TOKEN__"), std::string::npos);
  EXPECT_EQ(script.find("__OS__"), std::string::npos);
  EXPECT_NE(script.find(R"(const token = "to\"ken";)"), std::string::npos);
  EXPECT_NE(script.find(R"(os: Object.freeze({"type":"linux","platform":"linux")"),
            std::string::npos);
  // Everything else is the front end's file as written.
  const std::string_view file = embedded_bridge_script().bytes;
  EXPECT_EQ(file.substr(0, 40), std::string_view(script).substr(0, 40));
  EXPECT_TRUE(script.ends_with("})();\n"));
}

}  // namespace
}  // namespace orvane
