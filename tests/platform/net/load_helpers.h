#pragma once
// Helpers for the URL-loading tests: loads that run the main loop until their
// completion, a barrier behind the loader thread's queued work, and the text
// of a body.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/runloop/run_loop.h"
#include "platform/net/urlloading/url_loading_system.h"

namespace plat::testing_support {

using namespace std::chrono_literals;

// Generous: only reached when something is broken.
inline constexpr Duration kRealWait = 10s;

inline UrlRequest requestFor(const std::string& text) {
  auto url = Url::parse(text);
  EXPECT_TRUE(url.has_value()) << text;
  return UrlRequest(url.value_or(*Url::parse("about:blank")));
}

inline std::string bodyText(const Data& data) { return std::string(data.begin(), data.end()); }

// Counts completions of one load; shared so that a late completion never
// writes into a finished test's stack.
struct LoadOutcome {
  int completions = 0;
  std::optional<UrlLoadResult> result;
};

// Starts a load whose completion (on the main queue) fills the outcome.
inline std::shared_ptr<LoadOutcome> startLoad(UrlRequest request, std::shared_ptr<UrlLoadTask>* task = nullptr) {
  auto outcome = std::make_shared<LoadOutcome>();
  auto started = UrlLoadingSystem::shared().load(std::move(request), [outcome](UrlLoadResult result) {
    ++outcome->completions;
    outcome->result = std::move(result);
  });
  if (task) *task = started;
  return outcome;
}

inline bool waitFor(const std::shared_ptr<LoadOutcome>& outcome) {
  return RunLoop::main().runUntil([&] { return outcome->completions > 0; }, kRealWait);
}

// Loads on the main queue and runs the main loop until the completion.
inline UrlLoadResult loadAndWait(UrlRequest request) {
  auto outcome = startLoad(std::move(request));
  EXPECT_TRUE(waitFor(outcome)) << "the load never completed";
  return outcome->result.value_or(UrlLoadResult{});
}

// Returns once the loader thread has run everything queued before this call
// (teardowns included) and the main loop has run what that posted.
inline void drainLoaderAndMain() {
  UrlLoadingSystem::shared().sendSynchronousRequest(requestFor("data:,barrier"));
  RunLoop::main().runUntilIdle();
}

inline int64_t errorCode(const UrlLoadResult& result) { return result.error ? result.error->code : 0; }

}  // namespace plat::testing_support
