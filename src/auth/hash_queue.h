// Every Argon2 computation takes ~19 MiB and a core for ~0.1 s. Each command
// runs on a thread of its own, so checks made all at once would each take
// their memory at the same time (300 wrong passwords: gigabytes), and guesses
// would go faster in parallel. So every password hash of the process runs on
// one of two hashing threads, in the order asked; a caller sleeps on its own
// thread meanwhile. Running them on the same two threads also keeps the freed
// hash memory in two allocator arenas instead of one per caller.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvane::auth {

class HashQueue {
 public:
  explicit HashQueue(std::size_t threads);
  // Lets queued work finish, then ends the threads.
  ~HashQueue();
  HashQueue(const HashQueue&) = delete;
  HashQueue& operator=(const HashQueue&) = delete;

  // Runs `work` on a hashing thread and answers its result; an exception it
  // throws comes out here.
  template <typename Work>
  std::invoke_result_t<Work&> run(Work&& work) {
    using Result = std::invoke_result_t<Work&>;
    if constexpr (std::is_void_v<Result>) {
      run_job([&] { work(); });
    } else {
      std::optional<Result> result;
      run_job([&] { result.emplace(work()); });
      return std::move(*result);
    }
  }

  // The queue every password hash of the process goes through.
  static HashQueue& passwords();

 private:
  struct Job {
    std::function<void()> work;
    std::exception_ptr error;
    bool done = false;
  };
  void run_job(std::function<void()> work);
  void serve();

  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable finished_;
  std::deque<Job*> jobs_;  // each owned by its waiting caller
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace orvane::auth
