/*
 * Keeps the application's online parameters and reporting settings in step with the configuration
 * service, and fetches the house ad's URL from a second service. A refresh first asks for the
 * server's version stamp and downloads the full configuration only when that stamp is newer than
 * the stored one. Accepted values go to VivIdedeConfig, where later requests and the getters read
 * them; the lock here covers only the waiting flag and the ad's URL. A refresh ends with a finish
 * notification on the main thread whether or not anything changed, except when the process is
 * exiting.
 */
#include "analytics/services/VivIdedeOnlineConfig.h"

#include <cmath>

#include "analytics/core/VVANBackgroundRequests.h"
#include "analytics/core/VivIdedeApp.h"
#include "analytics/core/VivIdedeInternal.h"
#include "analytics/storage/VivIdedeConfig.h"
#include "analytics/utilities/VVANDeflated.h"
#include "analytics/utilities/VVANLog.h"
#include "analytics/utilities/VVANUtil.h"
#include "analytics/utilities/VVANLockedValue.h"
#include "platform/foundation/clock/clock.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/dispatch_queue.h"
#include "platform/foundation/text/format.h"
#include "platform/net/urlloading/url_request.h"

namespace {

constexpr const char* kParamsKey = "online_params";
constexpr const char* kConfigTimeKey = "last_config_time";
constexpr const char* kLastRequestKey = "last_oc_reqest_ts";
constexpr const char* kIntervalKey = "oc_interval";
constexpr const char* kAdRequestKey = "ad_request";

// Each is a prefix to which a path is appended as it stands, so neither should end in a slash.
struct ConfigServices {
  std::string config = "http://oc.analytics.example.invalid";
  std::string ad = "http://ad.analytics.example.invalid";
};
VVANLockedValue<ConfigServices>& configServices() {
  static auto* configured = new VVANLockedValue<ConfigServices>(ConfigServices{});  // read by requests at exit
  return *configured;
}

// Read anew for each request, so a change through setServiceURLs takes effect with the next one.
ConfigServices currentConfigServices() { return configServices().get(); }

// A server's field of the wanted kind; any other kind counts as absent.
const plat::Value* numberField(const plat::Value::Dictionary& reply, const char* key) {
  auto found = reply.find(key);
  // The pointer leads into `reply` and is good only as long as that dictionary lives unchanged.
  return found != reply.end() && found->second.isNumber() ? &found->second : nullptr;
}

// A version stamp: a number, or text (kept as the server sent it).
const plat::Value* stampField(const plat::Value::Dictionary& reply, const char* key) {
  auto found = reply.find(key);
  return found != reply.end() && (found->second.isNumber() || found->second.isString()) ? &found->second : nullptr;
}

// With nothing usable stored the answer is 1, so ads are requested until the server sends a value
// below 1.
int64_t storedAdRequest() {
  const plat::Value stored = VivIdedeConfig::configureWithKey(kAdRequestKey);
  return stored.isNumber() ? stored.integerValue() : 1;
}

plat::Data bytes(const std::string& text) { return plat::Data(text.begin(), text.end()); }

plat::UrlRequest postRequest(const plat::Url& url, const std::string& contentType, plat::Data body) {
  plat::UrlRequest request(url);
  request.httpMethod = "POST";
  // A locally cached answer would hide a new version stamp or configuration.
  request.cachePolicy = plat::UrlRequestCachePolicy::ReloadIgnoringLocalCacheData;
  request.setValue(contentType, "Content-Type");
  request.body = std::move(body);
  return request;
}

// A JSON object from a 200 reply typed "application/json"; nullopt for
// anything else, which stores nothing.
std::optional<plat::Value::Dictionary> acceptedReply(const plat::UrlLoadResult& result) {
  if (result.error || !result.response || result.response->statusCode != 200 || result.data.empty()) {
    return std::nullopt;
  }
  const std::optional<std::string> type = result.response->headerFields.count("Content-Type")
                                              ? std::optional<std::string>(result.response->headerFields.at("Content-Type"))
                                              : std::nullopt;
  // Parameters after the semicolon are ignored: "application/json; charset=utf-8" passes. Without
  // a semicolon find gives npos and substr keeps the whole text. The comparison is case-sensitive.
  if (!type || type->substr(0, type->find(';')) != "application/json") return std::nullopt;
  std::optional<plat::Value> parsed = VVANUtil::JSONValue(std::string(result.data.begin(), result.data.end()));
  if (!parsed || !parsed->isDictionary()) return std::nullopt;
  return std::move(parsed->asDictionary());
}

}  // namespace

VivIdedeOnlineConfig& VivIdedeOnlineConfig::sharedInstance() {
  static VivIdedeOnlineConfig* config = new VivIdedeOnlineConfig();  // lives as long as the process
  return *config;
}

// Created on first use and never deleted, so the observer's `this` stays valid. A refresh asked
// for before the key is known runs on this instance, so its observer is in place before the flag
// is set.
VivIdedeOnlineConfig::VivIdedeOnlineConfig()
    : gotAppkeyObserver_(plat::NotificationCenter::defaultCenter().addObserver(
          VivIdedeApp::kGotAppkeyNotification, [this](const plat::Notification&) { gotAppkey(); })) {}

void VivIdedeOnlineConfig::setServiceURLs(std::string configService, std::string adService) {
  configServices().set(ConfigServices{std::move(configService), std::move(adService)});
}

// ---- refresh ----

void VivIdedeOnlineConfig::updateOnlineConfig() {
  const plat::Value last = VivIdedeConfig::configureWithKey(kLastRequestKey);
  if (last.isNumber()) {
    const plat::Value storedInterval = VivIdedeConfig::configureWithKey(kIntervalKey);
    // The interval is in minutes and the clock in seconds: a stored 10 gives 600, so an elapsed
    // 599.9, cut to 599, is still fresh and 600 is expired.
    const double interval = (storedInterval.isNumber() ? storedInterval.doubleValue() : kDefaultIntervalMinutes) * 60;
    const double elapsed = std::trunc(VVANUtil::now() - last.doubleValue());
    // A clock set back makes the elapsed time negative: that counts as
    // expired, or the refreshes would stop until the clock caught up.
    if (elapsed >= 0 && elapsed < interval) {
      // Callers waiting for the notification get it even when the stored values are fresh enough
      // and no request goes out.
      postOnlineConfigDidFinishedNotification();
      return;
    }
  }
  if (VivIdedeApp::sharedInstance().appid()) {
    // Queued because the check waits for its replies, which would otherwise hold up the calling
    // thread.
    VivIdedeInternal::sharedInstance().otherQueue().addOperation([this] { checkOnlineUpdateTime(); });
    return;
  }
  // Set, not flipped: a second early call must not cancel the first.
  std::lock_guard lock(mutex_);
  updateOnlineConfigJobFlag_ = true;
}

void VivIdedeOnlineConfig::gotAppkey() {
  {
    std::lock_guard lock(mutex_);
    if (!updateOnlineConfigJobFlag_) return;
    // Cleared before the refresh starts, so a second key notification does not start another one
    // for the same early call.
    updateOnlineConfigJobFlag_ = false;
  }
  // Called with the lock released, since updateOnlineConfig takes it again when it has to set the
  // flag.
  updateOnlineConfig();
}

bool VivIdedeOnlineConfig::updateOnlineConfigJobFlag() const {
  std::lock_guard lock(mutex_);
  return updateOnlineConfigJobFlag_;
}

// First step of a refresh, on the queue. Each way out leads to exactly one finish notification,
// posted here or by fetchOnlineConfig, unless the process is exiting.
void VivIdedeOnlineConfig::checkOnlineUpdateTime() {
  VivIdedeApp& app = VivIdedeApp::sharedInstance();
  const plat::Value body(plat::Value::Dictionary{
      {"appkey", plat::Value(app.appid().value_or(std::string()))},
      {"app_version", plat::Value(VVANUtil::appVersionString(app.appVersion()))}});
  const std::string json = VVANUtil::JSONFragment(body).value_or(std::string());
  VVANLog("Request OC for updatetime body=%@", json);
  std::optional<plat::Data> compressed = VVANDeflated::deflatedData(bytes(json));
  std::optional<plat::Url> url = plat::Url::parse(currentConfigServices().config + kUpdateTimePath);
  if (!compressed || !url) {
    postOnlineConfigDidFinishedNotification();
    return;
  }
  plat::UrlRequest request = postRequest(*url, "application/json", std::move(*compressed));
  request.setValue(std::string("deflate"), "Content-Encoding");
  const plat::UrlLoadResult result = VVANBackgroundRequests::send(std::move(request));
  if (VVANBackgroundRequests::stopped()) return;  // the process is exiting
  const std::optional<plat::Value::Dictionary> reply = acceptedReply(result);
  if (!reply) {
    postOnlineConfigDidFinishedNotification();
    return;
  }
  VVANLog("OC resp for updatetime: %@", plat::Value(*reply));
  // Saved even when the stamp shows nothing new, so the server can change the pace of the checks
  // without publishing a new configuration.
  if (const plat::Value* interval = numberField(*reply, kIntervalKey)) {
    VivIdedeConfig::setConfigure(*interval, kIntervalKey);
  }
  // Written only after an accepted reply. A failed request leaves the old time in place, so the
  // next call tries again instead of waiting out the interval.
  VivIdedeConfig::setConfigure(plat::Value(VVANUtil::now()), kLastRequestKey);
  if (const plat::Value* replyStamp = stampField(*reply, kConfigTimeKey)) {
    const plat::Value stored = VivIdedeConfig::configureWithKey(kConfigTimeKey);
    // With 100 stored, a reply of 120 downloads the configuration and a reply of 100 does not. A
    // stored value that is no number counts as outdated, which covers the first run.
    if (!stored.isNumber() || stored.integerValue() < replyStamp->integerValue()) {
      fetchOnlineConfig(false);
      // Leaves here because fetchOnlineConfig posts the notification itself; falling through would
      // post it twice.
      return;
    }
  }
  postOnlineConfigDidFinishedNotification();
}

// ---- configuration ----

std::string VivIdedeOnlineConfig::fetchOnlineConfig(bool withAdURL) {
  // Stays empty when the download fails, and then adURL_ keeps its earlier value as well; only an
  // accepted reply changes it.
  std::string fetchedAdURL;
  if (std::optional<plat::Value::Dictionary> reply =
          downloadOnlineConfigParams(currentConfigServices().config + kConfigPath)) {
    VVANLog("Response OnlineConfig: %@", plat::Value(*reply));
    auto update = reply->find("config_update");
    // Saving comes before the ad request, which reads the ad_request value that this reply may
    // just have changed. Any reply other than "Yes" leaves the stored configuration alone.
    if (update != reply->end() && update->second == plat::Value("Yes")) saveConfigure(*reply);
    if (withAdURL) {
      fetchedAdURL = prepareFetchAdURL();
    } else {
      // A plain refresh asks for no ad, so an address from an earlier fetch is dropped.
      setAdURL(std::string());
    }
  }
  if (!VVANBackgroundRequests::stopped()) postOnlineConfigDidFinishedNotification();
  return fetchedAdURL;
}

plat::Value::Dictionary VivIdedeOnlineConfig::configureData() const {
  VivIdedeApp& app = VivIdedeApp::sharedInstance();
  plat::Value::Dictionary data{
      {"device_id", plat::Value(VVANUtil::openDevIDString())},
      {"package", plat::Value(VVANUtil::appPackageNameString())},
      {"sdk_version", plat::Value(VVANUtil::sdkVersionString())},
      {"appkey", plat::Value(app.appid().value_or(std::string()))},
      {"sdk_type", plat::Value(VVANUtil::sdkTypeString())},
      {"type", plat::Value("online_config")},
      {"ad_request", plat::Value(storedAdRequest())},
      {"channel", plat::Value(app.channel())},
      {"time", plat::Value(VVANUtil::timeString())},
      {"app_version", plat::Value(VVANUtil::appVersionString(app.appVersion()))},
  };
  // Sent only once stored, so the first request carries neither; the stamp tells the server which
  // configuration this client already has.
  for (const char* key : {VivIdedeApp::kStoredReportPolicyKey, kConfigTimeKey}) {
    const plat::Value stored = VivIdedeConfig::configureWithKey(key);
    if (!stored.isAbsent()) data[key] = stored;
  }
  return data;
}

std::optional<plat::Value::Dictionary> VivIdedeOnlineConfig::downloadOnlineConfigParams(const std::string& urlText) {
  const std::string json = VVANUtil::JSONFragment(plat::Value(configureData())).value_or(std::string());
  // Here the JSON is URL-encoded before it is compressed, unlike the stamp request, which
  // compresses the JSON itself. The order matters: the receiver has to inflate first and decode
  // second.
  const std::string encoded = VVANUtil::urlEncode(json);
  VVANLog("(Request  OnlineConfig) content=%@", encoded);
  std::optional<plat::Data> compressed = VVANDeflated::deflatedData(bytes(encoded));
  std::optional<plat::Url> url = plat::Url::parse(urlText);
  // A body that cannot be compressed or an address that cannot be parsed ends like a refused
  // reply: the caller gets nullopt and stores nothing.
  if (!compressed || !url) return std::nullopt;
  plat::UrlRequest request = postRequest(*url, "application/json", std::move(*compressed));
  request.setValue(std::string("deflate"), "Content-Encoding");
  const plat::UrlLoadResult result = VVANBackgroundRequests::send(std::move(request));
  if (VVANBackgroundRequests::stopped()) return std::nullopt;
  std::optional<plat::Value::Dictionary> reply = acceptedReply(result);
  if (!reply && result.error) VVANLog("(Error   OnlineConfig) %@", result.error->description());
  return reply;
}

// Takes each field on its own: one that is absent or of the wrong kind leaves its earlier value in
// place and does not stop the others.
void VivIdedeOnlineConfig::saveConfigure(const plat::Value::Dictionary& reply) {
  if (const plat::Value* stamp = stampField(reply, kConfigTimeKey)) VivIdedeConfig::setConfigure(*stamp, kConfigTimeKey);
  auto params = reply.find(kParamsKey);
  if (params != reply.end() && params->second.isDictionary()) VivIdedeConfig::setConfigure(params->second, kParamsKey);
  VivIdedeApp& app = VivIdedeApp::sharedInstance();
  if (const plat::Value* policy = numberField(reply, "report_policy")) {
    const auto value = static_cast<int32_t>(policy->integerValue());
    // The application object gets the number as the server sent it, while the stored copy first
    // goes through verifyReportPolicy. That copy is also what configureData sends back.
    app.setReportPolicy(value);
    VivIdedeConfig::setConfigure(plat::Value(static_cast<int64_t>(VivIdedeApp::verifyReportPolicy(value))),
                                 VivIdedeApp::kStoredReportPolicyKey);
  }
  if (const plat::Value* interval = numberField(reply, "report_interval")) {
    // Handed to the application object only; unlike the policy, it is not written to the stored
    // configuration here.
    app.setLogSendInterval(static_cast<double>(interval->integerValue()));
  }
  if (const plat::Value* adRequest = numberField(reply, kAdRequestKey)) VivIdedeConfig::setConfigure(*adRequest, kAdRequestKey);
  if (const plat::Value* interval = numberField(reply, kIntervalKey)) VivIdedeConfig::setConfigure(*interval, kIntervalKey);
}

plat::Value VivIdedeOnlineConfig::onlineConfig() const {
  plat::Value params = VivIdedeConfig::configureWithKey(kParamsKey);
  // Anything but a dictionary is reported as absent, so callers need not check the kind.
  if (!params.isDictionary()) params = plat::Value();
  VVANLog("(online_params) %@", params);
  return params;
}

std::optional<std::string> VivIdedeOnlineConfig::onlineConfigWithKey(const std::string& key) const {
  const plat::Value params = VivIdedeConfig::configureWithKey(kParamsKey);
  if (!params.isDictionary()) return std::nullopt;
  const plat::Value& value = params[key];
  // A parameter the server set to null is treated like one it never sent.
  if (value.isAbsent() || value.isNull()) return std::nullopt;
  // Text is returned unchanged, without going through the formatter; numbers and other kinds are
  // turned into text.
  return value.isString() ? value.asString() : plat::format("%@", value);
}

// ---- house ad ----

std::string VivIdedeOnlineConfig::fetchAdURLFromServer() {
  if (!VivIdedeApp::sharedInstance().appid()) {
    plat::log("ZADAV: 请在 [VivIdede startWithAppkey:] 之后调用 [VivIdede getAdURL]");
    return std::string();
  }
  // Runs on the caller's thread and returns only after up to two requests, first the configuration
  // and then the ad.
  return fetchOnlineConfig(true);
}

std::string VivIdedeOnlineConfig::prepareFetchAdURL() {
  // The server can switch the ad off with a value below 1; the old address is cleared so that
  // adURL() does not go on returning it.
  if (storedAdRequest() < 1) {
    setAdURL(std::string());
    return std::string();
  }
  const std::string json = VVANUtil::JSONFragment(plat::Value(adConfigData())).value_or(std::string());
  VVANLog("(Request  AdService) content=%@", json);
  std::optional<plat::Url> url = plat::Url::parse(currentConfigServices().ad + kAdPath);
  std::string fetched;
  if (url) {
    // A form post with a single field, "content". The JSON is URL-encoded because an ampersand or
    // equals sign inside it would otherwise break up the form.
    plat::UrlRequest request =
        postRequest(*url, "application/x-www-form-urlencoded", bytes("content=" + VVANUtil::urlEncode(json)));
    request.timeoutInterval = kAdTimeoutSeconds;
    const plat::UrlLoadResult result = VVANBackgroundRequests::send(std::move(request));
    // Leaves adURL_ untouched, since a request cut short by the exit says nothing about the ad.
    if (VVANBackgroundRequests::stopped()) return std::string();
    // The body counts whatever the status.
    if (!result.error && result.response) fetched = parseADData(result.data);
  }
  // Also reached after a failure, with `fetched` empty: the previous address does not outlive a
  // failed request.
  setAdURL(fetched);
  return fetched;
}

plat::Value::Dictionary VivIdedeOnlineConfig::adConfigData() const {
  VivIdedeApp& app = VivIdedeApp::sharedInstance();
  plat::Value::Dictionary data{
      {"appkey", plat::Value(app.appid().value_or(std::string()))},
      {"device_id", plat::Value(VVANUtil::openDevIDString())},
      {"mc", plat::Value(VVANUtil::deviceMacAddressString())},
      {"os_version", plat::Value(VVANUtil::osVersionString())},
      {"sdk_type", plat::Value(VVANUtil::sdkTypeString())},
      {"sdk_version", plat::Value(VVANUtil::sdkVersionString())},
      {"channel", plat::Value(app.channel())},
      {"ad_request", plat::Value(storedAdRequest())},
      {"protocol_version", plat::Value("1")},
  };
  // Left out when there is no identifier, so the service never receives an empty one.
  if (const std::string aid = VVANUtil::idfa(); !aid.empty()) data["aid"] = plat::Value(aid);
  return data;
}

std::string VivIdedeOnlineConfig::parseADData(const plat::Data& body) {
  std::optional<plat::Value> reply = VVANUtil::JSONValue(std::string(body.begin(), body.end()));
  if (!reply || !reply->isDictionary()) return std::string();
  VVANLog("(Response AdService) %@", *reply);
  const plat::Value& status = (*reply)["status"];
  const plat::Value& count = (*reply)["count"];
  const plat::Value& urls = (*reply)["ad_urls"];
  // Only status 0 with a count of at least 1 is a success.
  // {"status":0,"count":2,"ad_urls":["a","b"]} gives "a"; the same reply with count 0 gives an
  // empty string.
  if (!status.isNumber() || status.integerValue() != 0 || !count.isNumber() || count.integerValue() < 1) {
    return std::string();
  }
  // The count is the server's claim, so the array is checked itself before its first element is
  // read.
  if (!urls.isArray() || urls.asArray().empty() || !urls.asArray().front().isString()) return std::string();
  return urls.asArray().front().asString();
}

void VivIdedeOnlineConfig::setAdURL(std::string url) {
  std::lock_guard lock(mutex_);
  adURL_ = std::move(url);
}

std::string VivIdedeOnlineConfig::adURL() const {
  std::lock_guard lock(mutex_);
  return adURL_;
}

// ---- the finish notification ----

void VivIdedeOnlineConfig::postOnlineConfigDidFinishedNotification() {
  // Queued even when already on the main thread, so observers never run inside the call that
  // caused the notification. The parameters are read when the block runs and therefore include
  // anything saved in the meantime.
  plat::DispatchQueue::main().async([this] {
    plat::NotificationCenter::defaultCenter().post(kFinishedNotification, this,
                                                   VivIdedeConfig::configureWithKey(kParamsKey));
  });
}

// Resets only this object's own state; the values held by VivIdedeConfig and the service addresses
// stay.
void VivIdedeOnlineConfig::resetForTesting() {
  std::lock_guard lock(mutex_);
  updateOnlineConfigJobFlag_ = false;
  adURL_.clear();
}
