#pragma once
// A value that any thread may read or replace as a whole, under its own
// lock: a copy goes out, so readers never see it half changed.

#include <mutex>
#include <utility>

template <class T>
class VVANLockedValue {
 public:
  explicit VVANLockedValue(T initial) : value_(std::move(initial)) {}
  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

 private:
  mutable std::mutex mutex_;
  T value_;
};
