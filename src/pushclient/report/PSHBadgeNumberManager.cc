/*
 * Posts the newest icon badge value and holds on to it until the server settles it. setBadge
 * replaces the current request with a new one and sends it; a reply comes back through
 * handleReceipt, a failed connection through startDelaySend, which arms the retry timer. The
 * manager decides by pointer whether a request is still the current one, so late news about an
 * older request changes nothing. willInactive stores a value still pending, and becomeActive sends
 * it again.
 */
#include "pushclient/report/PSHBadgeNumberManager.h"

#include "platform/foundation/json/json.h"
#include "platform/foundation/text/format.h"
#include "pushclient/report/PSHReportSender.h"
#include "pushclient/utilities/PSHDataUtilities.h"
#include "pushclient/utilities/PSHLogger.h"

namespace {

void force(const std::string& text) {
  PSHClassLogger<"PSHBadgeNumberManager">()->logMessage(text, std::nullopt, &PSHLevel::force());
}

}  // namespace

// The request refers to its manager weakly because the manager owns the request through
// badgeReport_; a strong pointer here would keep both alive for good.
PSHBadgeNumberReportRequest::PSHBadgeNumberReportRequest(std::weak_ptr<PSHReportSender> sender,
                                                         std::weak_ptr<PSHBadgeNumberManager> manager)
    : PSHReportRequest(std::move(sender)), manager_(std::move(manager)) {
  reportType_ = 11;
  controlFlag_ = kValidRequired;
}

std::optional<plat::Data> PSHBadgeNumberReportRequest::packetData() {
  std::shared_ptr<PSHReportSender> owner = sender();
  if (!owner) return std::nullopt;
  // The uid goes out as a signed 32-bit number: 3000000000 is written as -1294967296.
  const plat::Value body = plat::Value::dictionary({
      {"uid", static_cast<int64_t>(static_cast<int32_t>(owner->identity().uid()))},
      {"platform", "i"},
      {"app_key", owner->identity().appkey().value_or("")},
      {"itime", PSHCurrentTime()},
      {"content", plat::Value::dictionary({{"badge", badgeCount_}})},
  });
  std::optional<std::string> json = plat::json::write(body);
  if (!json || json->empty()) {
    PSHClassLogger<"PSHBadgeNumberManager">()->logMessage(
        std::nullopt, plat::format("http report packet too short,info:%@", PSH_TRACE_TEXT()), &PSHLevel::error());
    return std::nullopt;
  }
  // Installed before the packet is sent, so that PSHHttpRequest builds a
  // PSHBadgeNumberReportResponse from the reply rather than a plain PSHReportResponse.
  setResponseBlock();
  PSHClassLogger<"PSHBadgeNumberManager">()->logMessage(
      std::nullopt, plat::format("http report packet size: %lu,info:%@", json->size(), PSH_TRACE_TEXT()),
      &PSHLevel::debug());
  return plat::Data(json->begin(), json->end());
}

std::optional<plat::UrlRequest> PSHBadgeNumberReportRequest::generateReportRequest() {
  std::shared_ptr<PSHReportSender> owner = sender();
  if (!owner) return std::nullopt;
  std::optional<plat::Url> url = plat::Url::parse(owner->identity().defaultAddress(reportType_));
  if (!url) return std::nullopt;
  std::optional<plat::Data> body = packetData();
  if (!body) return std::nullopt;
  // Stored first because the Authorization value is computed from these bytes and the same bytes
  // become the body; a change between the two steps would make them disagree.
  bodyData_ = std::move(*body);
  plat::UrlRequest request(*url);
  request.httpMethod = "POST";
  request.setValue("text/plain", "Content-Type");
  request.setValue("application/json", "Accept");
  request.setValue(authorization(bodyData_), "Authorization");
  request.body = bodyData_;
  request.timeoutInterval = 20.0;
  return request;
}

bool PSHBadgeNumberReportRequest::startDelaySend(const std::shared_ptr<PSHReportPackage>&) {
  if (std::shared_ptr<PSHBadgeNumberManager> manager = manager_.lock()) manager->startDelaySendBadge(*this);
  return true;
}

// PSHHttpRequest::connectionDidFail clears the lock and then reads it back. The current request
// reads false there and goes on to its retry; a superseded one, or one whose manager is gone,
// still reads true and stops.
bool PSHBadgeNumberReportRequest::isSendRequestLock() const {
  std::shared_ptr<PSHBadgeNumberManager> manager = manager_.lock();
  if (!manager || manager->badgeReport().get() != this) return true;
  return manager->isSendingLock();
}

void PSHBadgeNumberReportRequest::setIsSendRequestLock(bool lock) {
  std::shared_ptr<PSHBadgeNumberManager> manager = manager_.lock();
  if (manager && manager->badgeReport().get() == this) manager->setIsSendingLock(lock);
}

void PSHBadgeNumberReportRequest::setResponseBlock() {
  // The block is stored in the request itself, so capturing a shared pointer would form a cycle
  // and the request would never be freed.
  std::weak_ptr<PSHReportRequest> weakSelf = weak_from_this();
  responseBlock_ = [weakSelf](const plat::UrlResponse& response, const plat::Data& data,
                              const PSHReportPackage& package) -> std::shared_ptr<PSHHttpResponse> {
    return std::make_shared<PSHBadgeNumberReportResponse>(response.statusCode, data, weakSelf.lock(),
                                                          package.reportFlag);
  };
}

plat::Value PSHBadgeNumberReportResponse::distributeDictionary() const {
  return PSHJSONObjectFromData(data()).value_or(plat::Value());
}

void PSHBadgeNumberReportResponse::handleReceipt() {
  // This local pointer keeps the request alive while stopDelayTimer drops the manager's own
  // reference to it.
  auto request = std::dynamic_pointer_cast<PSHBadgeNumberReportRequest>(this->request());
  if (!request) return;
  std::shared_ptr<PSHReportSender> sender = request->sender();
  std::shared_ptr<PSHBadgeNumberManager> manager = sender ? sender->badgeNumberManager() : nullptr;
  if (!manager) return;
  const int64_t badge = request->badgeCount();
  // 200, 400 and 401 settle the value: it is forgotten, since sending the same one again would not
  // change the answer. Other statuses keep it pending, so willInactive can store it for the next
  // activation. None of this touches the manager when a newer badge has replaced the request.
  switch (statusCode()) {
    case 200:
      manager->stopDelayTimer(false, *request);
      force(plat::format("set badge:%ld succeed", badge));
      break;
    case 400:
      manager->stopDelayTimer(false, *request);
      force(plat::format("send badge:%ld parameter validate failed!", badge));
      break;
    case 401:
      manager->stopDelayTimer(false, *request);
      force(plat::format("send badge:%ld parameter check failed!", badge));
      break;
    case 500:
      manager->stopDelayTimer(true, *request);
      force(plat::format("warning:badge:%ld inner error failed", badge));
      break;
    default:
      manager->stopDelayTimer(true, *request);
      force(plat::format("warning:badge:%ld default error:%ld", badge, statusCode()));
      break;
  }
}

PSHBadgeNumberManager::PSHBadgeNumberManager(std::weak_ptr<PSHReportSender> sender) : sender_(std::move(sender)) {}

void PSHBadgeNumberManager::setBadge(int64_t value) {
  threadChecker_.assertOnValidThread("PSHBadgeNumberManager::setBadge");
  // A repeat of the value being sent is dropped. Once a failure has cleared the lock, the same
  // value starts a new request.
  if (badgeValue_ && *badgeValue_ == value && isSendingLock_) return;
  isSendingLock_ = true;
  // Has to come before the new value is stored, because it wipes the pending value and request. It
  // also sets the retry index back to 0, so a new badge starts again with the 40 second delay.
  stopDelayTimer(false);
  auto request = std::make_shared<PSHBadgeNumberReportRequest>(sender_, weak_from_this());
  request->setBadgeNumber(static_cast<uint32_t>(value));
  badgeValue_ = value;
  // Made current before send, since the lock and retry calls recognise the request by this
  // pointer.
  badgeReport_ = request;
  request->send();
}

void PSHBadgeNumberManager::becomeActive() {
  std::shared_ptr<PSHReportSender> sender = sender_.lock();
  if (!sender) return;
  std::optional<plat::Value> stored = sender->fileCache()->objectForKey(kBadgeKey).toValue();
  if (stored && stored->isNumber()) setBadge(stored->integerValue());
}

void PSHBadgeNumberManager::willInactive() {
  if (std::shared_ptr<PSHReportSender> sender = sender_.lock()) {
    // Written before stopDelayTimer below clears the value. With nothing pending, an empty object
    // replaces the stored badge, so that a settled one is not sent again.
    sender->fileCache()->setObject(badgeValue_ ? PSHObject(plat::Value(*badgeValue_)) : PSHObject(), kBadgeKey);
  }
  isSendingLock_ = false;
  stopDelayTimer(false);
}

void PSHBadgeNumberManager::stopDelayTimer(bool keep) {
  if (!keep) {
    badgeValue_.reset();
    badgeReport_.reset();
    delaySendIntervalIndex_ = 0;
  }
  delaySendTimer_.stop();
}

void PSHBadgeNumberManager::stopDelayTimer(bool keep, const PSHReportRequest& request) {
  if (badgeReport_.get() == &request) stopDelayTimer(keep);
}

// Arms the next retry. The index picks the delay and then moves on: failures one to four wait 40,
// 100, 200 and 300 seconds; at the fifth the index is 4, the size of the table, so only a warning
// is logged. The value stays pending in that case.
void PSHBadgeNumberManager::startDelaySendBadge(const PSHBadgeNumberReportRequest& request) {
  if (badgeReport_.get() != &request) return;
  if (delaySendIntervalIndex_ >= kPSHBadgeResendDelays.size()) {
    PSHClassLogger<"PSHBadgeNumberManager">()->logMessage("send badge count too more", std::nullopt, &PSHLevel::warn());
    return;
  }
  // Called with true to keep the index; passing false would drop the request that is about to be
  // retried.
  stopDelayTimer(true);
  delaySendTimer_.start(plat::durationFromSeconds(kPSHBadgeResendDelays[delaySendIntervalIndex_]),
                        [this] { doSendReport(); });
  delaySendIntervalIndex_ += 1;
}

void PSHBadgeNumberManager::doSendReport() {
  if (!badgeReport_) return;
  // The failure that led to this retry cleared the lock, so it is raised again for the new
  // attempt.
  isSendingLock_ = true;
  badgeReport_->send();
}
