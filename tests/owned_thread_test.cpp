// A thread's owner may go on the thread itself (what the thread runs let go
// of the owner's last holder): the thread cannot join itself, so the next
// owner to go on another thread joins it.
#include "core/owned_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace orvane {
namespace {

using namespace std::chrono_literals;

TEST(OwnedThread, AnOwnerThatGoesOnItsOwnThreadLeavesTheJoinToTheNext) {
  auto owner = std::make_shared<OwnedThread>();
  std::promise<void> dropped, let_go;
  std::atomic<bool> ended{false};
  owner->start([&, held = owner]() mutable {
    dropped.get_future().wait();
    held.reset();  // the last holder: the owner goes here, on its own thread
    let_go.set_value();
    std::this_thread::sleep_for(200ms);
    ended = true;
  });
  owner.reset();
  dropped.set_value();
  let_go.get_future().wait();

  OwnedThread next;
  next.start([] {});
  next.join();
  EXPECT_TRUE(ended) << "the thread whose owner went on it was not joined";
}

}  // namespace
}  // namespace orvane
