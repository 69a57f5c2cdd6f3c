// Start-up: the data directory, the shared state and the main window's close.
#include <gtest/gtest.h>

#include <fstream>

#include "lib/run.h"
#include "support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

struct Started {
  std::shared_ptr<test::FakeShell> shell = std::make_shared<test::FakeShell>();
  AppHandle app = std::make_shared<App>(shell);
};

TEST(SetupApp, FirstStartCreatesTheDirectoryAndAnEmptyRegistry) {
  test::TempDir tmp;
  Started s;
  s.shell->data_dir = tmp.path() / "share" / "com.orvanehq.orvane";
  ASSERT_TRUE(setup_app(*s.app));
  ASSERT_TRUE(s.app->state());
  EXPECT_TRUE(fs::is_directory(*s.shell->data_dir));
  EXPECT_EQ(s.app->state()->app_data_dir, *s.shell->data_dir);
  EXPECT_EQ(test::call(s.app, "check_setup_needed"), test::ok("true"));
  EXPECT_EQ(test::call(s.app, "list_servers"),
            test::err("Authentication error: No active profile"));
  EXPECT_FALSE(fs::exists(*s.shell->data_dir / "profiles.json"));
}

TEST(SetupApp, FailuresStopBeforeAnythingIsRegistered) {
  test::TempDir tmp;
  std::ofstream(tmp.path() / "file") << "x";
  fs::create_directories(tmp.path() / "bad");
  std::ofstream(tmp.path() / "bad" / "profiles.json") << "\xfe";

  struct Case {
    Expected<fs::path, std::string> dir;
    std::string error;
  };
  const Case cases[] = {
      {fail(std::string("unknown path")), "Failed to get app data directory: unknown path"},
      {tmp.path() / "file" / "app",
       "Failed to create app directory: Not a directory (os error 20)"},
      {tmp.path() / "bad",
       "Failed to init ProfileRegistry: Database(Io(Custom { error: \"stream did not contain "
       "valid UTF-8\" }))"},
  };
  for (const auto& c : cases) {
    Started s;
    s.shell->data_dir = c.dir;
    auto r = setup_app(*s.app);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    EXPECT_FALSE(s.app->state());
  }
}

TEST(SetupApp, AnExistingDirectoryKeepsItsRegistry) {
  test::TempDir tmp;
  std::ofstream(tmp.path() / "profiles.json")
      << R"({"profiles":{"a":{"id":"a","displayName":"W","lastUsedAt":"t","dbPath":"p"}}})";
  Started s;
  s.shell->data_dir = tmp.path();
  ASSERT_TRUE(setup_app(*s.app));
  EXPECT_EQ(test::call(s.app, "check_setup_needed"), test::ok("false"));
}

TEST(SetupApp, ClosingTheMainWindowEndsTheProcessWithCodeZero) {
  test::TempDir tmp;
  Started s;
  s.shell->data_dir = tmp.path();
  s.shell->has_main_window = true;
  ASSERT_TRUE(setup_app(*s.app));
  ASSERT_TRUE(s.shell->main_window_handler);
  s.shell->main_window_handler(WindowEvent::Other);  // ignored
  EXPECT_EXIT(s.shell->main_window_handler(WindowEvent::CloseRequested),
              ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace orvane
