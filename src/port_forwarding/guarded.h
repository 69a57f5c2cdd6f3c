// A value behind a mutex that a failure inside the lock damages for good:
// when an exception leaves a locked stretch, the value may be half changed,
// so every later attempt to lock it fails.
#pragma once

#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "core/app_error.h"

namespace orvane::port_forwarding {

// What a command answers when a registry is damaged.
inline std::string lock_error_text() {
  return "poisoned lock: another task failed inside";
}

template <typename T>
class Guarded {
 public:
  class Guard {
   public:
    Guard(Guard&& o) noexcept
        : owner_(std::exchange(o.owner_, nullptr)),
          lock_(std::move(o.lock_)),
          exceptions_(o.exceptions_) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_ && std::uncaught_exceptions() > exceptions_) owner_->damaged_ = true;
    }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class Guarded;
    Guard(Guarded& owner, std::unique_lock<std::mutex> lock)
        : owner_(&owner), lock_(std::move(lock)), exceptions_(std::uncaught_exceptions()) {}
    Guarded* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  // The value, or `lock_error_text()` once damaged.
  Result<Guard> lock() {
    std::unique_lock lock(mutex_);
    if (damaged_) return fail(AppError::text(lock_error_text()));
    return Guard(*this, std::move(lock));
  }

 private:
  std::mutex mutex_;
  bool damaged_ = false;
  T value_{};
};

}  // namespace orvane::port_forwarding
