// open_url hands web addresses, and nothing else, to xdg-open.
#include <gtest/gtest.h>

#include "program_stub.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using test::call;
using test::err;
using test::ok;

struct OpenUrl : ::testing::Test {
  test::StubPath stubs;
  test::TempDir out;
  test::TestApp t;
  std::filesystem::path record = out.path() / "args";
  OpenUrl() { stubs.add_recorder("xdg-open", record); }
};

TEST_F(OpenUrl, WebAddressReachesXdgOpenAsOneArgument) {
  // Each address carries characters a shell or URL parser would act on: spaces, quotes, a
  // semicolon, command substitution, a pipe, a caret and a percent-wrapped variable, with an
  // upper-case scheme in the last. Each must reach the stub unchanged as a single argument.
  for (std::string url : {
           "https://example.com/?a=1&b=2",
           "http://example.com/a b \"c\" 'd'",
           "https://example.com/;touch /tmp/x",
           "HTTPS://example.com/$(id)`id`|x^%PATH%",
       }) {
    // Removing the record first means the wait below can only be satisfied by this URL's call, not
    // by the previous iteration's file.
    std::filesystem::remove(record);
    EXPECT_EQ(call(t.app, "open_url", {{"url", url}}), ok("null")) << url;
    EXPECT_EQ(test::wait_recorded(record), std::vector<std::string>{url});
  }
}

TEST_F(OpenUrl, OtherUrlsAreRefusedAndStartNothing) {
  for (std::string url : {"-h", "--help https://x", "file:///etc/passwd", "javascript:x", "/bin/sh",
                          "www.example.com", "", " https://example.com"}) {
    EXPECT_EQ(call(t.app, "open_url", {{"url", url}}),
              err("Failed to open URL: only http and https URLs are opened"))
        << url;
  }
  // A refusal starts nothing, so this pause gives any wrongly started opener time to write its
  // record before the absence check.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(std::filesystem::exists(record));
}

TEST_F(OpenUrl, MissingOpenerIsReported) {
  ::setenv("PATH", out.path().c_str(), 1);
  EXPECT_EQ(call(t.app, "open_url", {{"url", "https://example.com"}}),
            err("Failed to open URL: No such file or directory"));
}

}  // namespace
}  // namespace orvane
