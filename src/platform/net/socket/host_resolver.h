#pragma once
// Host-name resolution to IPv4 addresses, done off the asking thread: the
// system lookup runs on the global queue and the answer is posted back to
// the asking run loop.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/runloop/run_loop.h"

namespace plat {

// A running lookup. Copies refer to the same lookup; dropping a handle does
// not cancel it.
class HostResolution {
 public:
  HostResolution() = default;
  // The completion does not run once this returns on the asking loop's thread.
  void cancel();
  // Started, not cancelled and not yet completed.
  bool isActive() const;

 private:
  friend class HostResolver;
  struct State;
  explicit HostResolution(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

class HostResolver {
 public:
  // The host's IPv4 addresses as dotted text, in the order the system gives
  // them, without repeats; empty when the name does not resolve.
  using Completion = std::function<void(std::vector<std::string> addresses)>;

  // Resolves `host` and runs `completion` on `loop` (on a later pass, never
  // from inside this call). A dotted IPv4 address answers itself and
  // "localhost" 127.0.0.1 without asking the system; a name the installed
  // host table lists answers its address (host_table.h); other names under
  // the reserved domain "invalid" never resolve and are not sent to the
  // system's resolver (nor is the empty name). The lookup holds virtual time still
  // while it runs.
  static HostResolution resolveIPv4(RunLoop& loop, std::string host, Completion completion);

  // The same lookup, blocking the calling thread.
  static std::vector<std::string> resolveIPv4Now(std::string_view host);
};

}  // namespace plat
