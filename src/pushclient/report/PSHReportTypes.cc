/*
 * Builds the item that each kind of report sends and, for device info and location, remembers the
 * last one confirmed with a 200. Each packData first asks the base whether it may add, then fills
 * a dictionary and hands it on to appendContent. Device and location items are compared with the
 * stored one before that, and an equal item sets IsSendLock_ instead of being added. The
 * constructors set the type number, by which the sender picks the addresses and handles failures.
 */
#include "pushclient/report/PSHReportTypes.h"

#include "pushclient/model/PSHFileCache.h"
#include "pushclient/report/PSHLocationInfo.h"
#include "pushclient/report/PSHReportSender.h"
#include "pushclient/utilities/PSHDataUtilities.h"
#include "pushclient/utilities/PSHDeviceUtilities.h"

namespace {

// Drops the fraction, so 12.9 becomes 12.
int64_t wholeSeconds(double seconds) { return static_cast<int64_t>(seconds); }

void addDateAndTime(plat::Value& item, double seconds) {
  auto [date, time] = PSHDateAndTimeStrings(seconds);
  item.set("date", std::move(date));
  item.set("time", std::move(time));
}

plat::Value listOrEmptyText(const plat::Value::Array& list) {
  return list.empty() ? plat::Value("") : plat::Value(list);
}

// The stored value of a confirmed item, as a plain value (absent when none).
plat::Value storedItem(const std::shared_ptr<PSHReportSender>& sender, const char* key) {
  // With no sender the result is absent, which fails the callers' isDictionary check: the item
  // then counts as changed and is added.
  if (!sender) return {};
  return sender->fileCache()->objectForKey(key).toValue().value_or(plat::Value());
}

void storeConfirmedItem(const PSHHttpResponse& response, const char* key) {
  // Only a 200 confirms. After a 400 or 401 the item has left the report cache but is not stored
  // here, so the same information still counts as changed next time.
  if (response.statusCode() != 200 || !response.request()) return;
  std::shared_ptr<PSHReportSender> sender = response.request()->sender();
  if (!sender || !response.request()->content().isDictionary()) return;
  // No synchronize is needed here: the base handleReceipt, which runs first, has made a write of
  // this same file cache due at the end of the turn, and the confirmed item goes to disk with it.
  sender->fileCache()->setObject(PSHObject(response.request()->content()), key);
}

}  // namespace

void PSHUserDeviceReportResponse::handleReceipt() {
  PSHReportResponse::handleReceipt();
  storeConfirmedItem(*this, kPSHLastDeviceInfoKey);
}

void PSHLocationReportResponse::handleReceipt() {
  PSHReportResponse::handleReceipt();
  storeConfirmedItem(*this, kPSHLastLocationKey);
}

PSHUserLoginReportRequest::PSHUserLoginReportRequest(std::weak_ptr<PSHReportSender> sender)
    : PSHTypedReportRequest(std::move(sender)) {
  reportType_ = 1;
  controlFlag_ = kValidRequired;
}

bool PSHUserLoginReportRequest::packData() {
  if (!PSHReportRequest::packData()) return false;
  // Must be set before generateSessionId() below, which hashes its whole seconds.
  reportTimeStamp_ = PSHCurrentTime();
  plat::Value item = plat::Value::dictionary({{"type", "active_launch"},
                                              {"itime", wholeSeconds(reportTimeStamp_)},
                                              {"session_id", generateSessionId()}});
  addDateAndTime(item, reportTimeStamp_);
  appendContent(std::move(item));
  return true;
}

PSHUserActiveReportRequest::PSHUserActiveReportRequest(std::weak_ptr<PSHReportSender> sender)
    : PSHTypedReportRequest(std::move(sender)) {
  reportType_ = 2;
  controlFlag_ = kValidRequired;
}

// Call this before packData, which takes the pages, the duration and the time stamp from these
// values.
void PSHUserActiveReportRequest::setReportActives(PSHPageFlow actives, double sessionStartTime,
                                                  double sessionCloseTime) {
  actives_ = std::move(actives);
  sessionStartTime_ = sessionStartTime;
  sessionCloseTime_ = sessionCloseTime;
}

bool PSHUserActiveReportRequest::packData() {
  if (!PSHReportRequest::packData()) return false;
  // The session id is derived from this, so it follows the closing time of the session and not the
  // moment of packing.
  reportTimeStamp_ = sessionCloseTime_;
  const plat::Value& pages = actives_.pageFlow();
  // The duration is cut to whole seconds after the subtraction: a session from 10.9 to 12.1 lasts
  // 1, although the whole seconds of its two ends differ by 2.
  plat::Value item = plat::Value::dictionary({
      {"type", "active_terminate"},
      {"itime", wholeSeconds(sessionCloseTime_)},
      {"duration", wholeSeconds(sessionCloseTime_ - sessionStartTime_)},
      {"session_id", generateSessionId()},
      {"activities", pages.isArray() && !pages.empty() ? pages : plat::Value("")},
  });
  addDateAndTime(item, sessionCloseTime_);
  appendContent(std::move(item));
  return true;
}

PSHUserDeviceReportRequest::PSHUserDeviceReportRequest(std::weak_ptr<PSHReportSender> sender)
    : PSHTypedReportRequest(std::move(sender)) {
  reportType_ = 3;
  controlFlag_ = kValidRequired;
  IsSendLock_ = false;
}

void PSHUserDeviceReportRequest::p_checkDeviceInfoChanged(const plat::Value& item) {
  const plat::Value last = storedItem(sender(), kPSHLastDeviceInfoKey);
  // The comparison ignores "itime", which would otherwise make nearly every item look new. If the
  // stored item has itime 100 and this one 160 with all else equal, the lock is set and nothing is
  // added.
  if (last.isDictionary() && compareDeviceInfoFrom(last, item)) {
    IsSendLock_ = true;
    // appendContent is skipped on this path, so content_ is set by hand to keep content() at the
    // current item.
    content_ = item;
    return;
  }
  IsSendLock_ = false;
  appendContent(item);
}

bool PSHUserDeviceReportRequest::packData() {
  if (!PSHReportRequest::packData()) return false;
  std::shared_ptr<PSHReportSender> owner = sender();
  plat::Value item = PSHDeviceInfoDictionary(owner ? owner->identity().channel() : std::nullopt);
  p_checkDeviceInfoChanged(item);
  // True even when the item was unchanged and not added, so callers have to look at IsSendLock()
  // as well, as the sender does when it parks an item.
  return true;
}

PSHMessageReportRequest::PSHMessageReportRequest(std::weak_ptr<PSHReportSender> sender)
    : PSHTypedReportRequest(std::move(sender)) {
  reportType_ = 4;
  controlFlag_ = kValidRequired;
}

// Call this before packData; the two values go out as "result" and "msg_id".
void PSHMessageReportRequest::setActiveType(uint16_t messageType, std::string messageID) {
  messageType_ = messageType;
  messageID_ = std::move(messageID);
}

bool PSHMessageReportRequest::packData() {
  if (!PSHReportRequest::packData()) return false;
  reportTimeStamp_ = PSHCurrentTime();
  appendContent(plat::Value::dictionary({{"itime", wholeSeconds(reportTimeStamp_)},
                                         {"type", "msg_status"},
                                         {"result", static_cast<int64_t>(messageType_)},
                                         {"msg_id", messageID_}}));
  return true;
}

PSHLocationReportRequest::PSHLocationReportRequest(std::weak_ptr<PSHReportSender> sender,
                                                   std::shared_ptr<const PSHLocationInfo> info)
    : PSHTypedReportRequest(std::move(sender)), info_(std::move(info)) {
  reportType_ = 5;
  controlFlag_ = kValidRequired;
}

void PSHLocationReportRequest::p_checkLocationInfoChanged(const plat::Value& item) {
  const plat::Value last = storedItem(sender(), kPSHLastLocationKey);
  // Without an info object all three lists are sent as empty text, so two such reports in a row
  // compare equal once the first is confirmed, and the second sets the lock.
  if (last.isDictionary() && compareDeviceInfoFrom(last, item)) {
    IsSendLock_ = true;
    content_ = item;
    return;
  }
  IsSendLock_ = false;
  appendContent(item);
}

bool PSHLocationReportRequest::packData() {
  if (!PSHReportRequest::packData()) return false;
  const plat::Value::Array none;
  p_checkLocationInfoChanged(plat::Value::dictionary({
      {"type", "loc_info"},
      {"itime", wholeSeconds(PSHCurrentTime())},
      {"wifi", listOrEmptyText(info_ ? info_->wifiInfo() : none)},
      {"cell", listOrEmptyText(info_ ? info_->cellInfo() : none)},
      {"gps", listOrEmptyText(info_ ? info_->gpsInfo() : none)},
  }));
  return true;
}

PSHCrashHandlerReportRequest::PSHCrashHandlerReportRequest(std::weak_ptr<PSHReportSender> sender)
    : PSHTypedReportRequest(std::move(sender)) {
  reportType_ = 6;
  controlFlag_ = kValidRequired;
}

bool PSHCrashHandlerReportRequest::packData() {
  if (!PSHReportRequest::packData()) return false;
  std::shared_ptr<PSHReportSender> owner = sender();
  // The logs are reached only through the sender's file cache, so without a sender there is
  // nothing to add.
  if (!owner) return false;
  const PSHObject stored = owner->fileCache()->objectForKey(kPSHCrashLogKey);
  // No stored crash log means no report; the base's permission alone is not enough.
  if (!stored.isSet()) return false;
  plat::Value::Array logs;
  // Each usable record is an array, and only its first element is sent. Records of another shape,
  // empty ones and those whose first element has no plain value are skipped. The stored logs are
  // only read here, not removed.
  for (const PSHObject& record : stored.set().members) {
    if (!record.isArray() || record.array().empty()) continue;
    std::optional<plat::Value> first = record.array().front().toValue();
    if (first && !first->isAbsent()) logs.push_back(std::move(*first));
  }
  // The item is added even when every record was skipped; "crashlogs" is then an empty list.
  appendContent(plat::Value::dictionary(
      {{"type", "crash_log"}, {"itime", wholeSeconds(PSHCurrentTime())}, {"crashlogs", plat::Value(std::move(logs))}}));
  return true;
}
