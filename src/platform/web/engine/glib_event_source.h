#pragma once
// GLib's default main context as a foreign event source of the main run loop:
// the web engine's callbacks (its processes' messages, its timers, the
// display's events) are dispatched by the main thread's one loop, in order
// with the loop's tasks and timers. The context is acquired by the main
// thread for good when the source is made.

#include <glib.h>

#include <chrono>
#include <optional>
#include <span>
#include <vector>

#include "platform/foundation/runloop/foreign_event_source.h"

namespace plat::web {

class GlibEventSource final : public ForeignEventSource {
 public:
  // Acquires the default context; main thread only.
  GlibEventSource();
  ~GlibEventSource() override;
  GlibEventSource(const GlibEventSource&) = delete;
  GlibEventSource& operator=(const GlibEventSource&) = delete;

  std::optional<Duration> prepareWait(std::vector<pollfd>& fds) override;
  void finishWait(std::span<const pollfd> fds) override;
  bool dispatchReady() override;

  // Runs GLib's context alone, blocking, until `done` holds or `timeout`
  // (real time) passes: the loop's own tasks and timers wait meanwhile. For
  // the few waits on the engine that must not let native work run in between
  // (a synchronous script evaluation). True when `done` held.
  template <typename Predicate>
  bool runContextUntil(Predicate done, Duration timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= Duration::zero()) return false;
      iterateOnce(std::chrono::duration_cast<std::chrono::milliseconds>(left) + std::chrono::milliseconds(1));
    }
    return true;
  }

 private:
  // One blocking iteration of the context, waiting at most `limit`.
  void iterateOnce(std::chrono::milliseconds limit);

  GMainContext* context_;
  std::vector<GPollFD> polled_;
  gint maxPriority_ = 0;
  bool prepared_ = false;
};

}  // namespace plat::web
