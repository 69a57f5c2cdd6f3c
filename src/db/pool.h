// A small pool of connections to one database file. Any number of tasks may
// use it at once; each statement draws a free connection, waiting while all
// are busy.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "db/sqlite.h"

namespace orvane::db {

struct PoolOptions {
  bool create_if_missing = true;
  int busy_timeout_ms = 5000;
  std::size_t max_connections = 5;
  std::chrono::milliseconds acquire_timeout{30000};
  std::chrono::minutes idle_timeout{10};
  std::chrono::minutes max_lifetime{30};
};

// A connection with its age, for the idle and lifetime limits.
struct PooledConnection {
  Connection connection;
  std::chrono::steady_clock::time_point opened;
  std::chrono::steady_clock::time_point last_used;
};

class Pool : public std::enable_shared_from_this<Pool> {
 public:
  // Opens the pool with one first connection (which creates the file if asked).
  static Expected<std::shared_ptr<Pool>, DbError> open(const std::filesystem::path& path,
                                                       PoolOptions options = {});

  // A connection lent to one user; it goes back to the pool when dropped.
  class Lease {
   public:
    Lease(Lease&&) noexcept = default;
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    Connection* operator->() { return &slot_->connection; }
    Connection& operator*() { return slot_->connection; }

   private:
    friend class Pool;
    Lease(std::shared_ptr<Pool> pool, std::unique_ptr<PooledConnection> slot);
    std::shared_ptr<Pool> pool_;
    std::unique_ptr<PooledConnection> slot_;
  };

  Expected<Lease, DbError> acquire();

  // One statement each, outside any transaction.
  Expected<std::int64_t, DbError> execute(const std::string& sql, const Params& params = {});
  Expected<std::vector<Row>, DbError> fetch_all(const std::string& sql, const Params& params = {});
  Expected<std::optional<Row>, DbError> fetch_optional(const std::string& sql,
                                                       const Params& params = {});
  // The first row, or the no-row error.
  Expected<Row, DbError> fetch_one(const std::string& sql, const Params& params = {});

  const std::filesystem::path& path() const { return path_; }

  Pool(std::filesystem::path path, PoolOptions options);

 private:
  void give_back(std::unique_ptr<PooledConnection> slot);

  std::filesystem::path path_;
  PoolOptions options_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<std::unique_ptr<PooledConnection>> idle_;
  std::size_t open_ = 0;  // idle + lent
};

}  // namespace orvane::db
