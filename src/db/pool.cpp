/*
 * Keeps a bounded set of database connections for reuse. open_ counts every connection that exists
 * or is being opened, whether idle or leased, and acquire raises it only below max_connections. A
 * Lease hands its connection back through give_back when destroyed. give_back either parks the
 * connection as idle or closes it when too old, and then wakes one waiting acquirer.
 */
#include "db/pool.h"

namespace orvane::db {

using Clock = std::chrono::steady_clock;

Pool::Pool(std::filesystem::path path, PoolOptions options)
    : path_(std::move(path)), options_(options) {}

Expected<std::shared_ptr<Pool>, DbError> Pool::open(const std::filesystem::path& path,
                                                    PoolOptions options) {
  // make_shared gives the pool the owner that shared_from_this in acquire needs, and the first
  // connection opens now, so a bad path fails here rather than at first use.
  auto pool = std::make_shared<Pool>(path, options);
  auto first = Connection::open(path, options.create_if_missing, options.busy_timeout_ms);
  if (!first) return fail(std::move(first).error());
  auto now = Clock::now();
  pool->idle_.push_back(
      std::make_unique<PooledConnection>(PooledConnection{std::move(*first), now, now}));
  pool->open_ = 1;
  return pool;
}

Pool::Lease::Lease(std::shared_ptr<Pool> pool, std::unique_ptr<PooledConnection> slot)
    : pool_(std::move(pool)), slot_(std::move(slot)) {}

Pool::Lease::~Lease() {
  if (pool_ && slot_) pool_->give_back(std::move(slot_));
}

void Pool::give_back(std::unique_ptr<PooledConnection> slot) {
  std::lock_guard lock(mutex_);
  slot->last_used = Clock::now();
  if (slot->last_used - slot->opened >= options_.max_lifetime) {
    --open_;  // worn out: closed as it goes
  } else {
    idle_.push_back(std::move(slot));
  }
  // This is notified even when the connection was closed, since the lowered count lets a waiter
  // open a new one.
  freed_.notify_one();
}

Expected<Pool::Lease, DbError> Pool::acquire() {
  std::unique_lock lock(mutex_);
  auto deadline = Clock::now() + options_.acquire_timeout;
  for (;;) {
    auto now = Clock::now();
    while (!idle_.empty()) {
      // The most recently returned connection is taken first; expired ones met on the way are
      // dropped and the count is lowered.
      auto slot = std::move(idle_.back());
      idle_.pop_back();
      if (now - slot->last_used >= options_.idle_timeout ||
          now - slot->opened >= options_.max_lifetime) {
        --open_;
        continue;  // closed as `slot` goes
      }
      return Lease(shared_from_this(), std::move(slot));
    }
    if (open_ < options_.max_connections) {
      // The slot is counted before the lock is released, so concurrent acquirers cannot open past
      // the limit while this open is slow.
      ++open_;
      lock.unlock();
      auto conn = Connection::open(path_, options_.create_if_missing, options_.busy_timeout_ms);
      if (!conn) {
        std::lock_guard relock(mutex_);
        --open_;
        freed_.notify_one();
        return fail(std::move(conn).error());
      }
      auto opened = Clock::now();
      return Lease(shared_from_this(), std::make_unique<PooledConnection>(
                                           PooledConnection{std::move(*conn), opened, opened}));
    }
    // A wake or a timeout loops back to try again. It fails only when the deadline has passed,
    // nothing is idle and no new connection may be opened.
    if (freed_.wait_until(lock, deadline) == std::cv_status::timeout && idle_.empty() &&
        open_ >= options_.max_connections) {
      return fail(DbError::pool_timed_out());
    }
  }
}

Expected<std::int64_t, DbError> Pool::execute(const std::string& sql, const Params& params) {
  auto lease = acquire();
  if (!lease) return fail(std::move(lease).error());
  return (*lease)->execute(sql, params);
}

Expected<std::vector<Row>, DbError> Pool::fetch_all(const std::string& sql, const Params& params) {
  auto lease = acquire();
  if (!lease) return fail(std::move(lease).error());
  return (*lease)->fetch_all(sql, params);
}

Expected<std::optional<Row>, DbError> Pool::fetch_optional(const std::string& sql,
                                                           const Params& params) {
  auto rows = fetch_all(sql, params);
  if (!rows) return fail(std::move(rows).error());
  if (rows->empty()) return std::optional<Row>();
  return std::optional<Row>(std::move(rows->front()));
}

Expected<Row, DbError> Pool::fetch_one(const std::string& sql, const Params& params) {
  auto row = fetch_optional(sql, params);
  if (!row) return fail(std::move(row).error());
  if (!*row) return fail(DbError::row_not_found());
  return std::move(**row);
}

}  // namespace orvane::db
