#pragma once
// Tags and alias of the device at the push service: validates a call, sends
// the set-tags/alias request over the session, and answers the caller once,
// on the main thread, with the service's code or a local one.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "pushclient/model/PSHTagAliasValidation.h"

class PSHRequestEnvironment;
class PSHTagAlias;

// The application's callback: the result code and the tags and alias it gave.
using PSHTagAliasCallback =
    std::function<void(int32_t resCode, const std::optional<PSHTagSet>& tags, const std::optional<std::string>& alias)>;

// One pending call. Copies share the callback and the time-out timer.
struct PSHSetTagAliasArg {
  static constexpr double kTimeoutSeconds = 20.0;

  // The rid of the request that carries the call.
  uint16_t sequence = 0;
  std::optional<PSHTagSet> tags;
  std::optional<std::string> alias;
  // Empty: nobody is answered.
  PSHTagAliasCallback cbInvocation;
  plat::TimerHandle timeoutTimer;

  // A one-shot timer on the current run loop that answers the call with 6002.
  void beginTimeoutTimer(std::weak_ptr<PSHTagAlias> manager);
  void stopTimeoutTimer();
};

// Lives on the push client thread. Callbacks run on the main thread while
// this thread waits for them, so a callback must not wait for this thread.
class PSHTagAlias : public std::enable_shared_from_this<PSHTagAlias> {
 public:
  static std::shared_ptr<PSHTagAlias> create();

  // The session the requests go to (set once the network service exists).
  void setSession(std::weak_ptr<PSHRequestEnvironment> session) { session_ = std::move(session); }

  // Validates the call and sends its request; a call with a callback waits
  // for its answer (at most 20 seconds).
  void setTagAlias(PSHSetTagAliasArg arg);
  // The service's answer (the content of a message of type 20): the JSON
  // text {"sequence": rid, "code": code}. Text that does not parse is ignored.
  void doSetTagsAliasCallbackWithRetJson(const std::optional<std::string>& json);
  // Answers the pending call of `seq`, if any, and forgets it: each call is
  // answered at most once.
  void doTagAliasCallbackForSeq(uint16_t seq, int32_t resCode);

  size_t pendingCount() const { return dictSequenceToReq_.size(); }

 private:
  PSHTagAlias();

  plat::ThreadChecker threadChecker_;
  std::weak_ptr<PSHRequestEnvironment> session_;
  std::map<int, PSHSetTagAliasArg> dictSequenceToReq_;
};
