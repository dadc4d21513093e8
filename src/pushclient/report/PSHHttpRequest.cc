/*
 * Carries one report package over HTTP. send caches the items if the report asks for it and posts
 * to the main address; start hands the load to the system, whose answer arrives on replyQueue_ and
 * ends in connectionDidFinish or connectionDidFail. The first failure switches to the backup
 * address, and a second one leaves any later retry to the report itself. The outcome then goes to
 * the delegate, which is held weakly and may be gone by that time.
 */
#include "pushclient/report/PSHHttpRequest.h"

#include <charconv>

#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/text/format.h"
#include "pushclient/model/PSHReportCache.h"
#include "pushclient/report/PSHReportSender.h"
#include "pushclient/utilities/PSHLogger.h"

namespace {

// "itime" has exactly ten decimal digits. The whole value is tested, so that
// a longer time whose low 32 bits happen to read as ten digits is not taken.
bool hasTenDigitTime(const plat::Value& item) {
  const plat::Value& itime = item["itime"];
  if (!itime.isNumber() && !itime.isString()) return false;
  const int64_t seconds = itime.integerValue();
  // 999,999,999 has nine digits and 10,000,000,000 has eleven, so both fall outside.
  return seconds >= 1'000'000'000 && seconds <= 9'999'999'999;
}

}  // namespace

// Hands the object out already owned by a shared_ptr, which shared_from_this in start requires.
// The reply queue is bound to the run loop current at this moment, so create has to be called on
// the thread that is to handle the replies.
std::shared_ptr<PSHHttpRequest> PSHHttpRequest::create(std::weak_ptr<PSHHttpRequestDelegate> delegate,
                                                       std::shared_ptr<PSHReportRequest> postData,
                                                       std::shared_ptr<PSHReportPackage> package,
                                                       std::string requestAddress, std::string backUpAddress) {
  return std::shared_ptr<PSHHttpRequest>(new PSHHttpRequest(std::move(delegate), std::move(postData),
                                                            std::move(package), std::move(requestAddress),
                                                            std::move(backUpAddress)));
}

PSHHttpRequest::PSHHttpRequest(std::weak_ptr<PSHHttpRequestDelegate> delegate,
                               std::shared_ptr<PSHReportRequest> postData, std::shared_ptr<PSHReportPackage> package,
                               std::string requestAddress, std::string backUpAddress)
    : delegate_(std::move(delegate)),
      postData_(std::move(postData)),
      package_(std::move(package)),
      requestAddress_(std::move(requestAddress)),
      backUpAddress_(std::move(backUpAddress)),
      replyQueue_(plat::DispatchQueue::forRunLoop("push-report", plat::RunLoop::current().shared_from_this())) {}

void PSHHttpRequest::writeToCache() {
  std::shared_ptr<PSHReportSender> sender = postData_->sender();
  if (!sender) return;
  plat::Value::Array kept;
  // The filter affects only the cached copy; an item without a usable time is still part of the
  // package that is sent.
  for (const plat::Value& item : package_->items) {
    if (hasTenDigitTime(item)) kept.push_back(item);
  }
  if (kept.empty()) return;
  // The package's items stay together under its one flag.
  sender->reportCache()->addSendingCacheObject(plat::Value(std::move(kept)), std::to_string(package_->reportFlag));
  sender->reportCacheChanged();
}

void PSHHttpRequest::send() {
  threadChecker_.assertOnValidThread("PSHHttpRequest::send");
  // Comes before the network check, so that a report which asks for caching is kept even when
  // nothing can be posted now.
  if (postData_->cacheRequestRequired()) writeToCache();
  std::shared_ptr<PSHReportSender> sender = postData_->sender();
  if (!sender || sender->identity().currentNetworkStatus() == 0) {
    PSHClassLogger<"PSHHttpRequest">()->logMessage(
        std::nullopt, plat::format("network unreachable, report waits,info:%@", PSH_TRACE_TEXT()), &PSHLevel::debug());
    return;
  }
  std::optional<plat::Url> url = plat::Url::parse(requestAddress_);
  // A copy, so the package's own request keeps its URL. The package must hold a urlRequest here,
  // as it is dereferenced without a test. An address that does not parse leaves the URL already in
  // it.
  plat::UrlRequest request = *package_->urlRequest;
  if (url) request.url = *url;
  start(std::move(request));
}

void PSHHttpRequest::start(plat::UrlRequest request) {
  // The callback holds this pointer, which keeps the object alive until the load has ended.
  std::shared_ptr<PSHHttpRequest> self = shared_from_this();
  // Copied before the request is moved into load; connectionDidFail builds the backup attempt from
  // it.
  plat::UrlRequest sent = request;
  plat::UrlLoadingSystem::shared().load(
      std::move(request),
      [self, sent = std::move(sent)](plat::UrlLoadResult result) {
        // Only a missing response counts as a failure. A reply with status 500 goes to
        // connectionDidFinish, so the backup address is not tried for it. A load with neither
        // response nor error is given an unknown error.
        if (result.error || !result.response) {
          self->connectionDidFail(sent, result.error.value_or(plat::Error{plat::kUrlErrorDomain, plat::kUrlErrorUnknown, {}}));
        } else {
          self->connectionDidFinish(std::move(result));
        }
      },
      *replyQueue_);
}

void PSHHttpRequest::connectionDidFinish(plat::UrlLoadResult result) {
  threadChecker_.assertOnValidThread("PSHHttpRequest::connectionDidFinish");
  postData_->setIsSendRequestLock(false);
  const PSHReportRequest::ResponseBlock& block = postData_->responseBlock();
  // A report may supply its own response type through the block, as the badge report does;
  // otherwise a plain PSHReportResponse is made. The data is moved only in that second case, since
  // the block takes it by reference.
  std::shared_ptr<PSHHttpResponse> reply =
      block ? block(*result.response, result.data, *package_)
            : std::make_shared<PSHReportResponse>(result.response->statusCode, std::move(result.data), postData_,
                                                  package_->reportFlag);
  if (std::shared_ptr<PSHHttpRequestDelegate> delegate = delegate_.lock()) delegate->didReceivedHttpFeedback(reply);
}

void PSHHttpRequest::connectionDidFail(const plat::UrlRequest& request, const plat::Error& error) {
  threadChecker_.assertOnValidThread("PSHHttpRequest::connectionDidFail");
  postData_->setIsSendRequestLock(false);
  // Only a superseded badge report is still locked: its failure no longer matters.
  if (postData_->isSendRequestLock()) return;
  // This flag limits the request to one backup attempt: main address fails, backup is tried, and a
  // second failure skips this branch.
  if (!triedBackUp_) {
    std::optional<plat::Url> backup = plat::Url::parse(backUpAddress_);
    if (!backup) return;
    triedBackUp_ = true;
    // Only the URL changes; the body and the headers computed for it are sent as they were.
    plat::UrlRequest retry = request;
    retry.url = *backup;
    start(std::move(retry));
    return;
  }
  // The report decides here whether it retries later, and the answer is recorded before the
  // delegate hears of the failure, so the delegate can rely on it.
  postData_->setIsResend(postData_->startDelaySend(package_));
  if (std::shared_ptr<PSHHttpRequestDelegate> delegate = delegate_.lock()) {
    delegate->didNotReceivedFromRequest(postData_, package_->reportFlag, error);
  }
}
