// What the shell hands the page, and how it takes the page's messages in:
// answers and events as JSON data the page parses in one go, bytes as
// base64, and the page's messages parsed off the window's thread in order.
#include "shell/page_delivery.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "shell/base64.h"
#include "shell/bridge_intake.h"
#include "shell/call_router.h"

namespace orvane {
namespace {

TEST(PageDelivery, RecordsParseAsOneArrayInOrder) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  shell::PageBatch batch;
  batch.add(shell::answer(4, Answer::value(OrderedJson{{"rows", {1, 2}}})));
  batch.add(shell::answer(5, Answer::error("Session not found")));
  batch.add(shell::event("transfer-\"x\"", R"({"n":1})"));
  batch.add(shell::stream_text("local-shell-output-1", R"("a\u0000b")"));
  batch.add(shell::answer(6, Answer::of_bytes(all)));
  batch.add(shell::answer(7, Answer::of_bytes("")));
  std::string text = batch.take();
  EXPECT_TRUE(batch.empty());

  Json records = Json::parse(text);
  ASSERT_EQ(records.size(), 6u);
  EXPECT_EQ(records[0], Json::parse(R"([0,4,true,{"rows":[1,2]}])"));
  EXPECT_EQ(records[1], Json::parse(R"([0,5,false,"Session not found"])"));
  EXPECT_EQ(records[2], Json::parse(R"([2,"transfer-\"x\"",{"n":1}])"));
  EXPECT_EQ(records[3], Json::parse(R"([3,"local-shell-output-1","a\u0000b"])"));
  EXPECT_EQ(records[4][0], 1);
  EXPECT_EQ(records[4][1], 6);
  EXPECT_EQ(shell::unbase64(records[4][2].get<std::string>()), all);
  EXPECT_EQ(records[5], Json::parse(R"([1,7,""])"));
}

// A frame's length is 32 bits and counts the delivery's kind and number (9
// bytes), and a bytes answer's id (8): past that, an answer is refused with
// an error the call gets, never written with a length that wraps.
TEST(PageDelivery, AnAnswerNoFrameCanHoldIsRefused) {
  struct Case {
    const char* what;
    std::optional<AppError> (*check)(std::size_t);
    std::size_t most;
  };
  const Case cases[] = {
      {"bytes", shell::unframeable_bytes, 0xFFFFFFFFull - 9 - 8},
      {"a record alone in its batch", shell::unframeable_record, 0xFFFFFFFFull - 9 - 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(c.check(0));
    EXPECT_FALSE(c.check(c.most));
    for (std::size_t size : {c.most + 1, std::size_t{4} << 30, std::size_t{5} << 30}) {
      const auto refused = c.check(size);
      ASSERT_TRUE(refused) << size;
      EXPECT_NE(refused->to_string().find("too large"), std::string::npos) << refused->to_string();
      EXPECT_NE(refused->to_string().find(std::to_string(size)), std::string::npos);
    }
  }
}

TEST(PageDelivery, Base64OfEveryLength) {
  // Lengths around the encoder's pieces of 3 MiB, and the three paddings.
  for (std::size_t size : {1u, 2u, 3u, 4u, (3u << 20) - 1, 3u << 20, (3u << 20) + 2}) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 + i / 7);
    std::string text = shell::base64(bytes);
    EXPECT_EQ(text.size(), 4 * ((size + 2) / 3)) << size;
    EXPECT_EQ(shell::unbase64(text), bytes) << size;
  }
  EXPECT_EQ(shell::base64(""), "");
  for (const char* bad : {"abc", "a*cd", "abcde"}) EXPECT_FALSE(shell::unbase64(bad)) << bad;
}

TEST(PageDelivery, SmallRecordsTravelTogetherALargeOneAlone) {
  shell::PageBatch batch;
  std::string small = shell::event("e", "1");
  std::string large =
      shell::answer(1, Answer::of_bytes(std::string(shell::PageBatch::kJoinLimit, 'x')));
  EXPECT_FALSE(batch.full_for(large)) << "an empty batch takes any record";
  batch.add(small);
  EXPECT_FALSE(batch.full_for(small));
  EXPECT_TRUE(batch.full_for(large));
}

// Collects what an intake hands on, until `count` messages have come.
struct Collected {
  std::vector<shell::BridgeMessage> messages;
  std::vector<std::thread::id> threads;
  std::promise<void> all_in;
  std::size_t count;

  explicit Collected(std::size_t n) : count(n) {}
  shell::BridgeIntake::Handler handler() {
    return [this](shell::BridgeMessage m) {
      messages.push_back(std::move(m));
      threads.push_back(std::this_thread::get_id());
      if (messages.size() == count) all_in.set_value();
    };
  }
  bool wait() {
    return all_in.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  }
};

std::string call_text(int id, const std::string& args) {
  return R"({"token":"tok","id":)" + std::to_string(id) + R"(,"cmd":"c","args":)" + args + "}";
}

// Messages come out in the order they went in, whole or in pieces, and are
// parsed on the intake's thread, not the caller's; every piece is reported
// taken, which is what lets the page post more.
TEST(BridgeIntake, AssemblesAndParsesInOrderOffTheCallersThread) {
  constexpr int kCount = 30;
  std::string value(3u << 19, '\0');
  for (std::size_t i = 0; i < value.size(); ++i) value[i] = static_cast<char>(i * 13 + i / 251);
  std::string encoded = shell::base64(value);
  Collected got(kCount);
  std::atomic<std::size_t> taken = 0, posted = 0;
  {
    shell::BridgeIntake intake("tok", got.handler(), [&](std::size_t units) { taken += units; });
    auto push = [&](std::string piece) {
      posted += piece.size();
      intake.push(std::move(piece));
    };
    for (int i = 0; i < kCount; ++i) {
      if (i % 10 != 0) {
        intake.push(call_text(i, "{}"));
        continue;
      }
      // A byte value in pieces of 1 MiB of base64, then the text in two pieces.
      for (std::size_t at = 0; at < encoded.size(); at += 1u << 20) {
        push((at == 0 ? "v" : "b") + encoded.substr(at, 1u << 20));
      }
      std::string text =
          call_text(i, R"({"data":{"__bytes__":0},"text":")" + std::string(1 << 20, 'a') + "\"}");
      push("t" + text.substr(0, 1000));
      push("e" + text.substr(1000));
    }
    ASSERT_TRUE(got.wait());
  }
  for (int i = 0; i < kCount; ++i) {
    auto* call = std::get_if<shell::BridgeCall>(&got.messages[i]);
    ASSERT_NE(call, nullptr) << i;
    EXPECT_EQ(call->id, i);
    if (i % 10 == 0) {
      ASSERT_TRUE(call->args["data"].is_binary()) << i;
      EXPECT_TRUE(
          std::equal(value.begin(), value.end(), call->args["data"].get_binary().begin(),
                     [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
      EXPECT_EQ(call->args["text"].get_ref<const std::string&>().size(), 1u << 20);
    }
  }
  for (auto id : got.threads) EXPECT_NE(id, std::this_thread::get_id());
  EXPECT_EQ(taken, posted) << "every piece is reported taken, whole messages are not";
}

// A byte value that is not base64 fails its call with a text; the next
// message is taken as usual.
TEST(BridgeIntake, ABrokenByteValueIsRefused) {
  Collected got(2);
  shell::BridgeIntake intake("tok", got.handler());
  intake.push("s1");
  intake.push("vnot base64!");
  intake.push("e" + call_text(1, R"({"data":{"__bytes__":0}})"));
  intake.push(call_text(2, "{}"));
  ASSERT_TRUE(got.wait());
  auto* refused = std::get_if<shell::BridgeRefusal>(&got.messages[0]);
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->id, 1);
  EXPECT_EQ(refused->error, "invalid message: a byte value is not base64");
  auto* call = std::get_if<shell::BridgeCall>(&got.messages[1]);
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->id, 2);
}

// A message the page left half-posted lends nothing to the next one: each
// start, whole message and new page drops what came before. Within a page,
// the call whose last piece never came is refused; a call of the old page is
// not, as the new page reuses its ids.
TEST(BridgeIntake, AHalfPostedMessageLeavesNothingBehind) {
  Collected got(5);
  int pages = 0;
  shell::BridgeIntake intake("tok", got.handler(), {}, [&] { ++pages; });
  std::string old_bytes = "v" + shell::base64("OLD PAGE BYTES");
  intake.push("s7");
  intake.push(old_bytes);
  intake.push("t" + call_text(7, "").substr(0, 20));
  intake.page_changed();
  intake.push("s1");
  intake.push("v" + shell::base64("new"));
  intake.push("e" + call_text(1, R"({"data":{"__bytes__":0}})"));
  intake.push("s8");
  intake.push(old_bytes);
  intake.push(call_text(2, "{}"));
  intake.push("s3");
  intake.push("t" + call_text(3, "{}").substr(0, 20));
  intake.push("s4");
  intake.push("e" + call_text(4, "{}"));
  ASSERT_TRUE(got.wait());
  EXPECT_EQ(pages, 1);
  std::vector<std::string> seen;
  for (auto& m : got.messages) {
    if (auto* call = std::get_if<shell::BridgeCall>(&m))
      seen.push_back("call " + std::to_string(call->id));
    if (auto* r = std::get_if<shell::BridgeRefusal>(&m)) {
      seen.push_back("refused " + std::to_string(r->id) + ": " + r->error);
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "call 1", "refused 8: invalid message: a piece is missing", "call 2",
                      "refused 3: invalid message: a piece is missing", "call 4"}));
  EXPECT_EQ(std::get<shell::BridgeCall>(got.messages[0]).args["data"].get_binary(),
            Json::binary_t({'n', 'e', 'w'}));
}

// Ending the intake while it handles a message and others wait returns once
// that message is done; no wait is left hanging.
TEST(BridgeIntake, EndsWithMessagesWaiting) {
  std::promise<void> entered;
  std::promise<void> release;
  auto released = release.get_future().share();
  int handled = 0;
  auto intake = std::make_unique<shell::BridgeIntake>("tok", [&](shell::BridgeMessage) {
    if (handled++ == 0) {
      entered.set_value();
      released.wait();
    }
  });
  intake->push(call_text(1, "{}"));
  entered.get_future().wait();
  for (int i = 0; i < 5; ++i) intake->push(call_text(2, "{}"));
  std::thread ender([&] { intake.reset(); });
  release.set_value();
  ender.join();
  EXPECT_GE(handled, 1);
  EXPECT_LE(handled, 6);
}

// A call the dispatcher only queues as a task reaches it from the intake's
// thread while the window's thread is held up (busy, or not scheduled during
// a flood); synchronous and plug-in calls wait for the window's thread, and
// no call starts before one that came ahead of it.
TEST(CallRouter, TasksNeedNotWaitForTheWindowsThreadYetKeepTheirOrder) {
  std::vector<std::function<void()>> window;  // held up until run below
  auto run_window = [&] {
    auto queued = std::exchange(window, {});
    for (auto& f : queued) f();
  };
  std::vector<std::string> delivered;
  shell::CallRouter router([](std::string_view name) { return name.starts_with("task"); },
                           [&](std::function<void()> f) { window.push_back(std::move(f)); });
  auto route = [&](std::string name) {
    router.route(name, [&delivered, name] { delivered.push_back(name); });
  };

  route("task input 1");
  EXPECT_EQ(delivered, std::vector<std::string>{"task input 1"}) << "waited for the window";
  route("sync 2");
  route("task input 3");  // behind the synchronous call, so through the window too
  route("plugin:window|close 4");
  EXPECT_EQ(delivered.size(), 1u);
  run_window();
  EXPECT_EQ(delivered, (std::vector<std::string>{"task input 1", "sync 2", "task input 3",
                                                 "plugin:window|close 4"}));
  route("task input 5");
  EXPECT_EQ(delivered.back(), "task input 5") << "waited for the window once it was free";
}

}  // namespace
}  // namespace orvane
