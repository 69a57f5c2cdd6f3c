// The system reads a path or a URL only up to its first NUL byte, so a
// command given one would act on a shorter path than it was asked for. The
// commands that take paths or URLs besides the local file ones refuse them.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "container_support.h"
#include "program_stub.h"
#include "support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test::call;
using test::err;

std::string with_nul(std::string_view text) {
  return std::string(1, '\0') + std::string(text);
}

TEST(NulInPaths, CommandsThatTakeAPathOrAUrlRefuseOneHoldingNul) {
  test::TestApp t;
  test::TempDir d;
  test::StubPath stubs;
  const fs::path opened = d.path() / "opened";
  stubs.add_recorder("xdg-open", opened);
  std::ofstream(d.path() / "a") << "secret";
  auto made = call(t.app, "encrypt_command", {{"paths", {(d.path() / "a").string()}}});
  ASSERT_TRUE(made.ok) << made.json;
  const std::string key = Json::parse(made.json).get<std::string>();
  const std::string container = (d.path() / "a.enc.q7").string();
  // A backup folder whose settings, cut at the NUL, are another folder's.
  fs::create_directory(d.path() / "backup");
  std::ofstream(d.path() / "backup" / "settings.json") << "{}";

  struct Case {
    const char* command;
    Json args;
    std::string error;
  };
  const std::string refused = "path contains a NUL byte";
  const Case cases[] = {
      {"decrypt_command",
       {{"container", container},
        {"output", (d.path() / "nulout").string() + with_nul("/../../outside/x")},
        {"recoveryKey", key}},
       refused},
      {"decrypt_command",
       {{"container", container + with_nul(".other")}, {"output", nullptr}, {"recoveryKey", key}},
       refused},
      {"encrypt_command", {{"paths", {(d.path() / "a").string() + with_nul("/../b")}}}, refused},
      {"encrypt_command",
       {{"paths", {(d.path() / "a").string()}}, {"output", container + with_nul(".new")}},
       refused},
      {"import_full_backup",
       {{"folderPath", (d.path() / "backup" / "settings.json").string() + with_nul("")}},
       "Failed to read settings.json: " + refused},
      {"open_url",
       {{"url", "https://x/" + with_nul(" --help")}},
       "Failed to open URL: URL contains a NUL byte"},
  };
  const std::string before = test::read_bytes(container);
  test::OpenedInFolder started(stubs.bin());
  for (const auto& c : cases) {
    EXPECT_EQ(call(t.app, c.command, c.args), err(c.error)) << c.command << " " << c.args.dump();
  }
  EXPECT_EQ(started.names(), std::set<std::string>{}) << "an opener was started";
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(d.path())) names.insert(e.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{"a", "a.enc.q7", "backup"}))
      << "nothing was written or opened";
  EXPECT_EQ(test::read_bytes(container), before);
}

}  // namespace
}  // namespace orvane
