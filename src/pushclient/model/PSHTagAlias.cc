#include "pushclient/model/PSHTagAlias.h"

#include "platform/foundation/runloop/bind_weak.h"
#include "platform/foundation/runloop/semaphore.h"
#include "platform/foundation/text/format.h"
#include "pushclient/protocol/PSHTcpRequests.h"
#include "pushclient/utilities/PSHDataUtilities.h"
#include "pushclient/utilities/PSHLogger.h"

namespace {

// Runs `work` on the main thread and returns once it has run. On the main
// thread itself it runs at once; when the main loop has ended it does not run.
void runOnMainAndWait(const std::function<void()>& work) {
  if (plat::RunLoop::isMainThread()) return work();
  auto done = std::make_shared<plat::Semaphore>();
  if (!plat::RunLoop::main().post([&work, done] {
        work();
        done->signal();
      })) {
    return;
  }
  done->wait();
}

}  // namespace

void PSHSetTagAliasArg::beginTimeoutTimer(std::weak_ptr<PSHTagAlias> manager) {
  timeoutTimer.cancel();
  const uint16_t seq = sequence;
  timeoutTimer = plat::RunLoop::current().addTimer(
      plat::durationFromSeconds(kTimeoutSeconds),
      plat::bindWeak(std::move(manager), &PSHTagAlias::doTagAliasCallbackForSeq, seq, PSHTagAliasTimeout));
}

void PSHSetTagAliasArg::stopTimeoutTimer() {
  timeoutTimer.cancel();
  timeoutTimer = plat::TimerHandle();
}

PSHTagAlias::PSHTagAlias() {
  // Made with the client, used on the push client thread.
  threadChecker_.detachFromThread();
}

std::shared_ptr<PSHTagAlias> PSHTagAlias::create() { return std::shared_ptr<PSHTagAlias>(new PSHTagAlias()); }

void PSHTagAlias::setTagAlias(PSHSetTagAliasArg arg) {
  threadChecker_.assertOnValidThread("PSHTagAlias::setTagAlias");
  auto request = std::make_shared<PSHSetTagAlias>(session_);
  arg.sequence = request->rid();
  if (arg.cbInvocation) {
    // Request ids wrap at 16 bits: the timer of a call still waiting under
    // the same sequence must not answer this one early.
    if (auto waiting = dictSequenceToReq_.find(arg.sequence); waiting != dictSequenceToReq_.end()) {
      waiting->second.stopTimeoutTimer();
    }
    arg.beginTimeoutTimer(weak_from_this());
    dictSequenceToReq_[arg.sequence] = arg;
  }
  const int32_t code = PSHTagAliasValidation::validateTagsAlias(arg.tags, arg.alias);
  if (code != PSHTagAliasSuccess) return doTagAliasCallbackForSeq(arg.sequence, code);
  request->setTags(arg.tags);
  request->setAlias(arg.alias);
  request->send();
}

void PSHTagAlias::doSetTagsAliasCallbackWithRetJson(const std::optional<std::string>& json) {
  threadChecker_.assertOnValidThread("PSHTagAlias::doSetTagsAliasCallbackWithRetJson");
  if (!json) return;
  const std::optional<plat::Value> answer = PSHJSONObjectFromData(plat::Data(json->begin(), json->end()));
  if (!answer || !answer->isDictionary()) return;
  const auto seq = static_cast<uint16_t>((*answer)["sequence"].integerValue());
  const auto code = static_cast<int32_t>((*answer)["code"].integerValue());
  doTagAliasCallbackForSeq(seq, code);
}

void PSHTagAlias::doTagAliasCallbackForSeq(uint16_t seq, int32_t resCode) {
  threadChecker_.assertOnValidThread("PSHTagAlias::doTagAliasCallbackForSeq");
  auto found = dictSequenceToReq_.find(seq);
  PSHClassLogger<"PSHTagAlias">()->logMessage(
      std::nullopt,
      plat::format("doTagAliasCallback seq: %u, cbFound %d, withResCode %d,info:%@", seq,
                   found != dictSequenceToReq_.end() ? 1 : 0, resCode, PSH_TRACE_TEXT()),
      &PSHLevel::debug());
  if (found == dictSequenceToReq_.end()) return;
  // Forgotten before the callback runs, so that nothing the callback starts
  // can answer this call a second time.
  PSHSetTagAliasArg arg = std::move(found->second);
  dictSequenceToReq_.erase(found);
  arg.stopTimeoutTimer();
  runOnMainAndWait([&] { arg.cbInvocation(resCode, arg.tags, arg.alias); });
}
