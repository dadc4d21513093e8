/*
 * Takes a report from its request to a settled reply. sendHttpReport either parks the item in the
 * cache while the identity is missing or lets doSendHttpReport draw packages from the request,
 * flag them and post them. Replies and failures come back through the two delegate methods, which
 * settle the items under the package's flag. A cache change only marks a write as due, and a task
 * posted to the run loop then performs it. The state has no lock: the main entry points assert
 * that they run on one thread.
 */
#include "pushclient/report/PSHReportSender.h"

#include "platform/foundation/runloop/bind_weak.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/text/format.h"
#include "pushclient/report/PSHBadgeNumberManager.h"
#include "pushclient/report/PSHHttpRequest.h"
#include "pushclient/report/PSHReportManager.h"
#include "pushclient/utilities/PSHLogger.h"

namespace {

// What the C library's rand() gives: 31 bits.
uint64_t randomHalf(plat::Random& random) { return static_cast<uint64_t>(random.uniformInt(0, 0x7FFFFFFF)); }

}  // namespace

PSHReportSender::PSHReportSender(std::shared_ptr<PSHReportIdentity> identity, std::shared_ptr<PSHFileCache> fileCache)
    : identity_(std::move(identity)), fileCache_(std::move(fileCache)) {}

std::shared_ptr<PSHReportSender> PSHReportSender::create(std::shared_ptr<PSHReportIdentity> identity,
                                                         std::shared_ptr<PSHFileCache> fileCache,
                                                         plat::Random& random) {
  // std::make_shared cannot reach the private constructor. That constructor also leaves
  // reportCache_ unset, so the object is complete only after the lines below.
  std::shared_ptr<PSHReportSender> sender(new PSHReportSender(std::move(identity), std::move(fileCache)));
  sender->reportCache_ = sender->fileCache_->objectForKey(kHistoryCacheKey).modelAs<PSHReportCache>();
  if (!sender->reportCache_) sender->reportCache_ = PSHReportCache::create();
  // Packages that were out when the process ended have no reply coming.
  if (!sender->reportCache_->sendingPackageCache().empty()) {
    sender->reportCache_->resetCache();
    sender->reportCacheChanged();
  }
  // Drawn in a statement of its own because the operands of | have no fixed order, which would
  // leave open which draw becomes the high half. Draws of 1 and 5 give 4294967296 + 5 =
  // 4294967301. With 31 bits in the high half the first flag stays below 2^63, far from wrapping.
  const uint64_t high = randomHalf(random);
  sender->reportFlag_ = (high << 32) | randomHalf(random);
  return sender;
}

void PSHReportSender::sendHttpReport(const std::shared_ptr<PSHReportRequest>& request) {
  threadChecker_.assertOnValidThread("PSHReportSender::sendHttpReport");
  // A uid of 0 counts as no identity. A request without the kValidRequired bit goes out
  // regardless.
  if (request->validRequired() && (!identity_->appkey() || identity_->uid() == 0)) {
    PSHClassLogger<"PSHHttpSession">()->logMessage("appkey or uid missing", std::nullopt, &PSHLevel::warn());
    keepUntilIdentified(request);
    return;
  }
  doSendHttpReport(request);
}

void PSHReportSender::keepUntilIdentified(const std::shared_ptr<PSHReportRequest>& request) {
  if (!request->cacheRequestRequired()) {
    // Nothing is in flight: a request that keeps its own value (the badge)
    // may send it again once the identity exists.
    request->setIsSendRequestLock(false);
    return;
  }
  // A set IsSendLock means that packing found nothing new to report, so there is no item to keep.
  if (!request->packData() || request->IsSendLock()) return;
  // Each item is stored under its own flag, as a separate pending entry. nextReportFlag checks the
  // cache, so it also sees the entries added by earlier rounds.
  for (const plat::Value& item : request->reportContents()) {
    reportCache_->addCacheObject(item, std::to_string(nextReportFlag()));
  }
  if (!request->reportContents().empty()) reportCacheChanged();
}

// Flags found in either part of the cache are passed over, since entries restored from disk keep
// theirs and a reply settles items by flag alone: a shared flag would let one package's answer
// remove another's items. With reportFlag_ at 7, 7 pending and 8 sending, this returns 9 and
// leaves reportFlag_ at 10.
uint64_t PSHReportSender::nextReportFlag() {
  while (true) {
    const uint64_t flag = reportFlag_++;
    const std::string key = std::to_string(flag);
    if (!reportCache_->checkReportFlag(key) && !reportCache_->hasSendingObjectForKey(key)) return flag;
  }
}

void PSHReportSender::doSendHttpReport(const std::shared_ptr<PSHReportRequest>& request) {
  threadChecker_.assertOnValidThread("PSHReportSender::doSendHttpReport");
  // A split request posts its packages one after the other, each with its own flag.
  do {
    // Must run before realContents() and isSubpackage() are read for this round. A nullopt ends
    // the loop, even in the middle of a split.
    std::optional<plat::UrlRequest> urlRequest = request->generateReportRequest();
    if (!urlRequest) return;
    // A fresh object each round, so building the next package does not alter one that is already
    // out.
    auto package = std::make_shared<PSHReportPackage>();
    package->reportFlag = nextReportFlag();
    package->items = request->realContents();
    package->urlRequest = std::move(*urlRequest);
    // The request remembers only its latest flag; the package keeps its own for the reply and for
    // resends.
    request->setReportFlag(package->reportFlag);
    post(request, package);
  } while (request->isSubpackage());
}

void PSHReportSender::post(const std::shared_ptr<PSHReportRequest>& request,
                           const std::shared_ptr<PSHReportPackage>& package) {
  PSHHttpRequest::create(weak_from_this(), request, package, identity_->defaultAddress(request->reportType()),
                         identity_->backUpAddress(request->reportType()))
      ->send();
}

bool PSHReportSender::startDelaySend(const std::shared_ptr<PSHReportRequest>& request,
                                     const std::shared_ptr<PSHReportPackage>& package) {
  return PSHReportManager::startDelaySend(request, package);
}

void PSHReportSender::resendPackage(const std::shared_ptr<PSHReportRequest>& request,
                                    const std::shared_ptr<PSHReportPackage>& package) {
  threadChecker_.assertOnValidThread("PSHReportSender::resendPackage");
  // Only a package that waits in the sending cache can be checked this way; a request that does
  // not use the cache is posted again unconditionally.
  if (request->cacheRequestRequired() && !reportCache_->hasSendingObjectForKey(std::to_string(package->reportFlag))) {
    return;
  }
  post(request, package);
}

// A successful write here still calls the observer, at a point where weak pointers to the sender
// have already expired.
PSHReportSender::~PSHReportSender() {
  // The process is ending or the client goes: what the cache holds is kept.
  if (writeDue_) (void)writeReportCache();
}

void PSHReportSender::reportCacheChanged() {
  threadChecker_.assertOnValidThread("PSHReportSender::reportCacheChanged");
  // Three changes in one turn post one task: the second and third return here.
  if (writeDue_) return;
  writeDue_ = true;
  // A posted task runs once this turn's work is done: every change the turn
  // makes (a burst of replies, a package and its history) goes in one write.
  plat::RunLoop::current().post(plat::bindWeak(this, &PSHReportSender::writeDueReportCache));
}

void PSHReportSender::writeDueReportCache() {
  // A direct writeReportCache call may have done the write before the posted task got its turn.
  if (!writeDue_) return;
  // A failed write is logged by the file cache; the next change writes again.
  (void)writeReportCache();
}

bool PSHReportSender::writeReportCache() {
  threadChecker_.assertOnValidThread("PSHReportSender::writeReportCache");
  // Cleared before the write, so that a change made from within the observer below schedules a
  // write of its own.
  writeDue_ = false;
  fileCache_->setObject(PSHObject(std::static_pointer_cast<PSHSerializable>(reportCache_)), kHistoryCacheKey);
  if (!fileCache_->synchronize()) return false;
  if (writeObserver_) writeObserver_();
  return true;
}

void PSHReportSender::didReceivedHttpFeedback(const std::shared_ptr<PSHHttpResponse>& response) {
  threadChecker_.assertOnValidThread("PSHReportSender::didReceivedHttpFeedback");
  response->handleReceipt();
}

void PSHReportSender::didNotReceivedFromRequest(const std::shared_ptr<PSHReportRequest>& request, uint64_t reportFlag,
                                                const plat::Error& error) {
  threadChecker_.assertOnValidThread("PSHReportSender::didNotReceivedFromRequest");
  const uint64_t type = request->reportType();
  // Types up to 10 have their items moved back to pending, unless the request is marked as a
  // resend, which leaves the cache untouched here. Type 11 is only logged, and higher types do
  // nothing.
  if (type <= 10) {
    if (!request->isResend()) {
      reportCache_->changeSendingObjectFailedForKey(std::to_string(reportFlag));
      reportCacheChanged();
    }
    PSHClassLogger<"PSHHttpSession">()->logMessage(
        plat::format("reportRequest error:%ld, error info:%@", error.code, error.description()), std::nullopt,
        &PSHLevel::error());
  } else if (type == 11) {
    auto badge = std::dynamic_pointer_cast<PSHBadgeNumberReportRequest>(request);
    const std::string line = plat::format("send badge:%ld error:%ld", badge ? badge->badgeCount() : 0, error.code);
    PSHClassLogger<"PSHHttpSession">()->logMessage(line, std::nullopt, &PSHLevel::error());
    PSHClassLogger<"PSHHttpSession">()->logMessage(line, std::nullopt, &PSHLevel::force());
  }
}
