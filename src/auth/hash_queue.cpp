/*
 * Runs callables on a fixed set of worker threads, oldest first; each caller queues a job living
 * on its own stack and sleeps until a worker marks it done.
 */
#include "auth/hash_queue.h"

namespace orvane::auth {

namespace {
// Two at a time keeps a user's unlock quick while a flood of checks waits.
constexpr std::size_t kPasswordThreads = 2;
}  // namespace

HashQueue& HashQueue::passwords() {
  // Built, and its threads started, on first call.
  static HashQueue queue(kPasswordThreads);
  return queue;
}

HashQueue::HashQueue(std::size_t threads) {
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { serve(); });
}

HashQueue::~HashQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  for (auto& t : threads_) t.join();
}

void HashQueue::run_job(std::function<void()> work) {
  Job job{std::move(work), nullptr, false};
  std::unique_lock lock(mutex_);
  jobs_.push_back(&job);
  queued_.notify_one();
  // The job's address stays valid because its caller waits here; finished_ is shared, so each
  // waiter tests only its own flag.
  finished_.wait(lock, [&] { return job.done; });
  if (job.error) std::rethrow_exception(job.error);
}

void HashQueue::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    queued_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
    // Returns only on an empty deque, so jobs queued before shutdown still run.
    if (jobs_.empty()) return;  // stopping, and nothing left to do
    Job* job = jobs_.front();
    jobs_.pop_front();
    lock.unlock();
    try {
      job->work();
    } catch (...) {
      job->error = std::current_exception();
    }
    lock.lock();
    job->done = true;
    finished_.notify_all();
  }
}

}  // namespace orvane::auth
