#pragma once
// The push client's own thread for tests: work is run there and waited for,
// and its loop is run until a condition holds, so that everything the push
// client makes lives on the thread it would live on.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "platform/foundation/runloop/loop_thread.h"
#include "platform/foundation/runloop/semaphore.h"
#include "platform/foundation/runloop/virtual_time_hold.h"

namespace pshtest {

using namespace std::chrono_literals;

class PushThread {
 public:
  // Real-time bound of every wait: only reached when something is broken.
  static constexpr plat::Duration kRealWait = 120s;

  // The thread's loop runs on `clock` (the system clock when null).
  explicit PushThread(std::shared_ptr<plat::Clock> clock = nullptr) : thread_("push-test", std::move(clock)) {}
  ~PushThread() { hold_.release(); }

  plat::RunLoop& loop() const { return thread_.loop(); }

  // Runs `work` on the thread and returns its result.
  template <typename Work>
  auto call(Work work) -> std::invoke_result_t<Work> {
    using Result = std::invoke_result_t<Work>;
    plat::Semaphore done;
    if constexpr (std::is_void_v<Result>) {
      thread_.post([&] {
        work();
        done.signal();
      });
      if (!done.wait(kRealWait)) ADD_FAILURE() << "the push thread did not finish the work";
    } else {
      std::optional<Result> result;
      thread_.post([&] {
        result.emplace(work());
        done.signal();
      });
      if (!done.wait(kRealWait)) {
        ADD_FAILURE() << "the push thread did not finish the work";
        return Result{};
      }
      return std::move(*result);
    }
  }

  // Runs the thread's loop until `condition` (checked on the thread) holds,
  // for at most `timeout` on the loop's clock; false when it did not. On a
  // virtual clock, time passes only in here: between runs the thread's
  // loop idles, and without the hold time would jump to its next timer
  // while the test looks at the results.
  bool runUntil(const std::function<bool()>& condition, plat::Duration timeout = 60s) {
    return call([&] {
      hold_.release();
      const bool held = loop().runUntil(condition, timeout);
      hold_ = plat::VirtualTimeHold();
      return held;
    });
  }

 private:
  plat::VirtualTimeHold hold_;  // made and released on the thread, inside its tasks
  plat::LoopThread thread_;
};

}  // namespace pshtest
