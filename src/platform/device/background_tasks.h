#pragma once
// The application's background tasks: work that asks for time to finish after
// the application leaves the foreground. Kept here, below the user interface,
// so that service clients can begin and end tasks without linking it; the
// application object forwards its background-task calls to the shared
// registry.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace plat {

// Thread-safe.
class BackgroundTasks {
 public:
  using Identifier = int64_t;
  static constexpr Identifier kInvalid = 0;

  static BackgroundTasks& shared();

  // The handler runs if the task is still open when its time runs out
  // (expireAll); the task must then be ended.
  Identifier begin(std::function<void()> expirationHandler = {});
  // Unknown or already ended identifiers are ignored.
  void end(Identifier identifier);
  size_t count() const;
  bool isOpen(Identifier identifier) const;
  // Runs every open task's expiration handler, on the calling thread.
  void expireAll();
  // Forgets every task and numbers afresh from 1.
  void reset();

 private:
  mutable std::mutex mutex_;
  std::map<Identifier, std::function<void()>> tasks_;
  Identifier next_ = 1;
};

}  // namespace plat
