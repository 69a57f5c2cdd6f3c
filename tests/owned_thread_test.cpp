// A thread's owner waits for the thread as it goes, and a second join is
// harmless (a session's end joins its reader ahead of the session's end).
#include "core/owned_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace orvane {
namespace {

using namespace std::chrono_literals;

TEST(OwnedThread, TheOwnersEndWaitsForTheThreadAndJoinsOnce) {
  std::atomic<bool> ended{false};
  {
    OwnedThread owner;
    owner.start([&] {
      std::this_thread::sleep_for(50ms);
      ended = true;
    });
    owner.join();
    EXPECT_TRUE(ended);
    owner.join();
  }
  ended = false;
  {
    OwnedThread owner;
    owner.start([&] {
      std::this_thread::sleep_for(50ms);
      ended = true;
    });
  }
  EXPECT_TRUE(ended) << "the owner went before its thread";
}

}  // namespace
}  // namespace orvane
