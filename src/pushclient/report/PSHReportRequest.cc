/*
 * Builds the signed, gzipped POST of a report. generateReportRequest drives it: packetData draws
 * waiting items from the report cache, lets packData add new ones, trims them to size and writes
 * the JSON body. Until that body is compressed, drawnHistory_ holds the cache entries taken out,
 * so that a failure on the way can put them back. Items too many for one package stay in
 * reportContents_, and isSubpackage_ makes the next call continue with them.
 */
#include "pushclient/report/PSHReportRequest.h"

#include <algorithm>

#include "platform/foundation/json/json.h"
#include "platform/foundation/text/format.h"
#include "pushclient/model/PSHReportCache.h"
#include "pushclient/report/PSHReportSender.h"
#include "pushclient/utilities/PSHDataUtilities.h"
#include "pushclient/utilities/PSHDeviceUtilities.h"
#include "pushclient/utilities/PSHLogger.h"

PSHReportRequest::PSHReportRequest(std::weak_ptr<PSHReportSender> sender)
    : reportTimeStamp_(PSHCurrentTime()), sender_(std::move(sender)) {}

// The base adds no items. packetData ignores the result and looks at whether reportContents_ is
// empty.
bool PSHReportRequest::packData() { return true; }

// The back of reportContents_ is the newest item; the size and packing steps below depend on that
// order.
void PSHReportRequest::appendContent(plat::Value item) {
  content_ = item;
  reportContents_.push_back(std::move(item));
}

plat::Value PSHReportRequest::envelope() const {
  std::shared_ptr<PSHReportSender> owner = sender();
  const PSHReportIdentity* identity = owner ? &owner->identity() : nullptr;
  return plat::Value::dictionary({
      {"platform", "i"},
      {"uid", static_cast<int64_t>(static_cast<int32_t>(identity ? identity->uid() : 0))},
      {"sdk_ver", kSdkVersion},
      {"app_key", identity ? identity->appkey().value_or("") : std::string()},
  });
}

// Counts the envelope, the newest item and a fixed allowance of 10: 90 and 200 bytes give 300.
// Callers add each older item's length plus 1 for its comma.
size_t PSHReportRequest::p_calculateCurrentSize(const plat::Value& envelope) const {
  const size_t newest = reportContents_.empty() ? 0 : PSHJSONLength(reportContents_.back());
  return PSHJSONLength(envelope) + newest + 10;
}

// Entries are collected first and removed afterwards, so the cache does not change while it is
// enumerated. Entries that are neither dictionary nor array stay in the cache.
void PSHReportRequest::p_addHistoryFile() {
  std::shared_ptr<PSHReportSender> owner = sender();
  if (!owner) return;
  PSHReportCache& cache = *owner->reportCache();
  std::vector<std::pair<std::string, plat::Value>> drawn;
  cache.PSHEnumerateObjectsUsingBlock([&](const std::string& key, const plat::Value& object, bool&) {
    // A failed package comes back as the array of its items.
    if (!object.isDictionary() && !object.isArray()) return;
    drawn.emplace_back(key, object);
  });
  for (auto& [key, object] : drawn) {
    if (object.isDictionary()) {
      reportContents_.push_back(object);
    } else {
      // A package's items are kept newest first; history is oldest first.
      for (auto item = object.asArray().rbegin(); item != object.asArray().rend(); ++item) {
        // A package kept as [c, b, a] is appended as a, b, c.
        if (item->isDictionary()) reportContents_.push_back(*item);
      }
    }
    cache.removeCacheObjectForKey(key);
  }
  drawnHistory_ = std::move(drawn);
}

// Puts the drawn entries back under their old keys and empties the working lists, so the next
// packetData starts again from the cache.
void PSHReportRequest::returnDrawnHistory() {
  std::shared_ptr<PSHReportSender> owner = sender();
  if (owner) {
    for (auto& [key, object] : drawnHistory_) owner->reportCache()->addCacheObject(std::move(object), key);
  }
  drawnHistory_.clear();
  reportContents_.clear();
  realContents_.clear();
  isSubpackage_ = false;
}

void PSHReportRequest::p_dropContentBeyondMaxSize(const plat::Value& envelope) {
  size_t running = p_calculateCurrentSize(envelope);
  if (reportContents_.size() < 2) return;
  // From the second-newest back to the oldest; once past the limit, every older item goes too.
  size_t keepFrom = 0;
  // Starts at the second-newest item, so the newest stays whatever its size. With four items and
  // the limit passed at index 1, keepFrom is 2: items 0 and 1 go, 2 and 3 stay.
  for (size_t i = reportContents_.size() - 1; i-- > 0;) {
    running += PSHJSONLength(reportContents_[i]) + 1;
    if (running > kMaxContentBytes) {
      keepFrom = i + 1;
      break;
    }
  }
  for (size_t i = 0; i < keepFrom; ++i) {
    PSHClassLogger<"PSHReportRequest">()->logMessage(
        std::nullopt, plat::format("content too large, drop the content,info:%@", reportContents_[i].description()),
        &PSHLevel::warn());
  }
  reportContents_.erase(reportContents_.begin(), reportContents_.begin() + static_cast<std::ptrdiff_t>(keepFrom));
}

void PSHReportRequest::p_addContents(const plat::Value& envelope) {
  realContents_.clear();
  if (reportContents_.empty()) return;
  // Measured before the newest item is moved out, as the calculation reads it from the back of the
  // list.
  size_t running = p_calculateCurrentSize(envelope);
  realContents_.push_back(std::move(reportContents_.back()));
  reportContents_.pop_back();
  // Newest to oldest while the package stays small; the rest waits for the next post.
  while (!reportContents_.empty()) {
    running += PSHJSONLength(reportContents_.back()) + 1;
    if (running > kMaxPackageBytes) break;
    realContents_.push_back(std::move(reportContents_.back()));
    reportContents_.pop_back();
  }
  // From [a, b, c, d] with room for two, realContents_ is [d, c], newest first, and [a, b] is left
  // for the next package.
  isSubpackage_ = !reportContents_.empty();
}

std::optional<plat::Data> PSHReportRequest::packetData() {
  plat::Value body = envelope();
  if (!isSubpackage_) {
    p_addHistoryFile();
    (void)packData();
    if (reportContents_.empty()) {
      returnDrawnHistory();
      return std::nullopt;
    }
    p_dropContentBeyondMaxSize(body);
  }
  p_addContents(body);
  // The lock is tested only after history was drawn, so this exit has to return it as well.
  if (IsSendLock_ || realContents_.empty()) {
    returnDrawnHistory();
    return std::nullopt;
  }
  body.set("content", plat::Value(realContents_));
  std::optional<std::string> json = plat::json::write(body);
  if (!json) {
    returnDrawnHistory();
    return std::nullopt;
  }
  PSHClassLogger<"PSHReportRequest">()->logMessage(
      std::nullopt, plat::format("http report packet size: %lu,info:%@", json->size(), PSH_TRACE_TEXT()),
      &PSHLevel::debug());
  setResponseBlock();
  return plat::Data(json->begin(), json->end());
}

// The signature is the MD5 of uid, MD5 of the password and MD5 of the body, joined as text. For
// uid 7 the header carries the Base64 form of "7:" and that signature. It covers the exact bytes
// passed in, so the body must not change afterwards.
std::string PSHReportRequest::authorization(const plat::Data& body) const {
  std::shared_ptr<PSHReportSender> owner = sender();
  const uint32_t storedUid = owner ? owner->identity().uid() : 0;
  const std::optional<std::string> password = owner ? owner->identity().password() : std::nullopt;
  const std::string uid = std::to_string(static_cast<int32_t>(storedUid));
  const std::string m1 = PSHMD5HexOfString(password.value_or(""));
  const std::string m2 = PSHMD5HexOfData(body);
  const std::string signature = PSHMD5HexOfString(uid + m1 + m2);
  const std::string credentials = uid + ":" + signature;
  return "Basic " + PSHBase64Encode(plat::Data(credentials.begin(), credentials.end()));
}

std::optional<plat::UrlRequest> PSHReportRequest::generateReportRequest() {
  std::shared_ptr<PSHReportSender> owner = sender();
  if (!owner) return std::nullopt;
  // The address is checked before packetData, so a missing one leaves the report cache untouched.
  std::optional<plat::Url> url = plat::Url::parse(owner->identity().defaultAddress(reportType_));
  if (!url) {
    PSHClassLogger<"PSHReportRequest">()->logMessage(
        std::nullopt, plat::format("report address missing,info:%@", PSH_TRACE_TEXT()), &PSHLevel::error());
    return std::nullopt;
  }
  std::optional<plat::Data> packet = packetData();
  if (!packet) return std::nullopt;
  std::optional<plat::Data> gzipped = PSHGzipData(*packet);
  if (!gzipped) {
    PSHClassLogger<"PSHReportRequest">()->logMessage(
        std::nullopt, plat::format("gzip report failed,info:%@", PSH_TRACE_TEXT()), &PSHLevel::error());
    returnDrawnHistory();
    return std::nullopt;
  }
  // From here the items travel with the package; the sending cache holds them.
  drawnHistory_.clear();
  bodyData_ = std::move(*gzipped);
  plat::UrlRequest request(*url);
  request.httpMethod = "POST";
  request.setValue("application/json", "Content-Type");
  request.setValue("gzip", "Accept-Encoding");
  request.setValue("gzip", "Content-Encoding");
  request.setValue(owner->identity().appkey().value_or(""), "X-App-Key");
  // Signs the compressed bytes, the same ones that are set as the body below.
  request.setValue(authorization(bodyData_), "Authorization");
  request.body = bodyData_;
  request.timeoutInterval = 20.0;
  return request;
}

// shared_from_this needs the request to be owned by a shared_ptr, so requests are made with
// make_shared. Once the sender is gone this does nothing.
void PSHReportRequest::send() {
  if (std::shared_ptr<PSHReportSender> owner = sender()) owner->sendHttpReport(shared_from_this());
}

bool PSHReportRequest::startDelaySend(const std::shared_ptr<PSHReportPackage>& package) {
  std::shared_ptr<PSHReportSender> owner = sender();
  return owner && owner->startDelaySend(shared_from_this(), package);
}

// The time is cut to whole seconds, 1000.9 to "1000". It is fixed at construction, so repeated
// calls do not bring in a new time.
std::string PSHReportRequest::generateSessionId() const {
  std::shared_ptr<PSHReportSender> owner = sender();
  const std::string appkey = owner ? owner->identity().appkey().value_or("") : std::string();
  return PSHMD5HexOfString(appkey + PSHOpenDevIDString() +
                           std::to_string(static_cast<int32_t>(static_cast<int64_t>(reportTimeStamp_))));
}

// Works on copies, so the arguments keep their "itime". Two values that differ in that key alone
// compare as equal.
bool PSHReportRequest::compareDeviceInfoFrom(const plat::Value& from, const plat::Value& to) {
  plat::Value a = from;
  plat::Value b = to;
  if (a.isDictionary()) a.erase("itime");
  if (b.isDictionary()) b.erase("itime");
  return a == b;
}
