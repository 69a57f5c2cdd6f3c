// A value guarded by a reader-writer lock: many readers or one writer, and
// nobody reaches the value without holding the matching lock.
#pragma once

#include <mutex>
#include <shared_mutex>
#include <utility>

namespace orvane {

template <typename T>
class RwLock {
 public:
  RwLock() = default;
  explicit RwLock(T value) : value_(std::move(value)) {}
  RwLock(const RwLock&) = delete;
  RwLock& operator=(const RwLock&) = delete;

  class ReadGuard {
   public:
    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_; }

   private:
    friend class RwLock;
    ReadGuard(std::shared_mutex& m, const T& v) : lock_(m), value_(&v) {}
    std::shared_lock<std::shared_mutex> lock_;
    const T* value_;
  };

  class WriteGuard {
   public:
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    friend class RwLock;
    WriteGuard(std::shared_mutex& m, T& v) : lock_(m), value_(&v) {}
    std::unique_lock<std::shared_mutex> lock_;
    T* value_;
  };

  ReadGuard read() const { return ReadGuard(mutex_, value_); }
  WriteGuard write() { return WriteGuard(mutex_, value_); }

 private:
  mutable std::shared_mutex mutex_;
  T value_{};
};

}  // namespace orvane
