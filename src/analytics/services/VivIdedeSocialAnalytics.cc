/*
 * Turns a list of shares into one HTTP request and reports its outcome to the caller. The static
 * entry point checks the input, splits the shares into parallel lists, and builds the URL and an
 * optional body on the calling thread, then hands both to the shared instance's queue. The queued
 * operation sends the request, separates the outcome into a reply and an error, and passes them to
 * the main queue. The service address is process-wide state behind a mutex and is read when the
 * URL is built, so it must be set before posting.
 */
#include "analytics/services/VivIdedeSocialAnalytics.h"

#include <mutex>

#include "analytics/core/VVANBackgroundRequests.h"
#include "analytics/core/VivIdedeInternal.h"
#include "analytics/utilities/VVANLog.h"
#include "analytics/utilities/VVANUtil.h"
#include "platform/foundation/clock/clock.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/dispatch_queue.h"
#include "platform/net/urlloading/url_request.h"

namespace {

constexpr const char* kNoPlatform = "VivIdedeSocialAnalytics: 请提供分享平台名称";

std::mutex serviceMutex;
// Returns a reference to the shared string, so a caller must hold serviceMutex for as long as it
// uses the result.
std::string& configuredService() {
  static auto* url = new std::string("http://share.analytics.example.invalid");  // read by requests at exit
  return *url;
}

// The caller's texts are escaped one by one; the commas between them are the
// list's own.
std::string joinEscaped(const std::vector<std::string>& texts) {
  std::string joined;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) joined += ',';
    joined += VVANUtil::urlEncode(texts[i]);
  }
  return joined;
}

// Unescaped, for log lines and convertArrayToString. Empty texts keep their place: {"a", "", "c"}
// gives "a,,c".
std::string joinPlain(const std::vector<std::string>& texts) {
  std::string joined;
  for (size_t i = 0; i < texts.size(); ++i) joined += (i > 0 ? "," : "") + texts[i];
  return joined;
}

}  // namespace

// ---- one share ----

VivIdedeSocialWeibo::VivIdedeSocialWeibo(std::string platformType, std::optional<std::string> weiboId,
                                         std::optional<std::string> usid,
                                         std::optional<plat::Value::Dictionary> param)
    : platformType_(std::move(platformType)),
      weiboId_(std::move(weiboId)),
      userId_(std::move(usid)),
      param_(std::move(param)) {
  if (platformType_.empty()) plat::log(kNoPlatform);
}

std::string VivIdedeSocialWeibo::description() const {
  plat::Value::Dictionary values{{"platformType", plat::Value(platformType_)}};
  if (weiboId_) values["weiboId"] = plat::Value(*weiboId_);
  if (userId_) values["usid"] = plat::Value(*userId_);
  if (param_) values["param"] = plat::Value(*param_);
  return plat::Value(std::move(values)).description();
}

// ---- the client ----

VivIdedeSocialAnalytics& VivIdedeSocialAnalytics::sharedInstance() {
  // The initialiser of a function-local static runs once even when several threads arrive
  // together, so one queue is made and registered for the exit.
  static VivIdedeSocialAnalytics* social = [] {
    // The analytics client's own objects first: the exit stops this queue
    // before they go.
    (void)VivIdedeInternal::sharedInstance();
    auto* made = new VivIdedeSocialAnalytics();  // lives as long as the process
    VVANBackgroundRequests::stopAtExit(made->operationQueue_);
    return made;
  }();
  return *social;
}

// Up to two requests may be in flight together, so completions need not arrive in the order of the
// calls.
VivIdedeSocialAnalytics::VivIdedeSocialAnalytics() { operationQueue_.setMaxConcurrentOperationCount(2); }

void VivIdedeSocialAnalytics::setServiceURL(std::string url) {
  std::lock_guard lock(serviceMutex);
  configuredService() = std::move(url);
}

std::string VivIdedeSocialAnalytics::serviceURL() {
  std::lock_guard lock(serviceMutex);
  return configuredService();
}

std::optional<std::string> VivIdedeSocialAnalytics::convertArrayToString(const plat::Value& array) {
  const auto refuse = [] {
    plat::log("VivIdedeSocialAnalytics: you must pass a NSArray!");
    return std::nullopt;
  };
  // The type is checked before asArray is used, and one element that is not text refuses the whole
  // list rather than being skipped.
  if (!array.isArray() || array.asArray().empty()) return refuse();
  std::vector<std::string> texts;
  for (const plat::Value& element : array.asArray()) {
    if (!element.isString()) return refuse();
    texts.push_back(element.asString());
  }
  return joinPlain(texts);
}

// The platform, usid and weiboid lists are positional: entry i of each belongs to share i, so they
// must have the same length and order. The date is the moment the URL is built, not the moment the
// queue sends it.
std::string VivIdedeSocialAnalytics::requestURL(const std::string& appKey, const std::vector<std::string>& platforms,
                                                const std::vector<std::string>& users,
                                                const std::vector<std::string>& weiboIds,
                                                const std::optional<std::string>& topic) {
  std::string url = serviceURL() + "/share/api/" + VVANUtil::urlEncode(appKey) + "/?";
  url += "deviceid=" + VVANUtil::openDevIDString() + "," + VVANUtil::deviceMacAddressString();
  url += "&idtype=opendevid,mac";
  url += "&platform=" + joinEscaped(platforms);
  url += "&channel=3";
  url += "&version=" + VVANUtil::sdkVersionString();
  url += "&usid=" + joinEscaped(users);
  // A lone share without a post ID leaves the parameter out. With more shares the empty entry
  // stays as a placeholder: {"", "7"} gives "&weiboid=,7", which ties 7 to the second share.
  if (!(weiboIds.size() == 1 && weiboIds.front().empty())) url += "&weiboid=" + joinEscaped(weiboIds);
  if (topic) url += "&topic=" + VVANUtil::urlEncode(*topic);
  url += "&date=" + std::to_string(static_cast<int32_t>(plat::Clock::shared()->secondsSince1970()));
  return url;
}

void VivIdedeSocialAnalytics::postWeiboCounts(const std::vector<std::shared_ptr<VivIdedeSocialWeibo>>& weibos,
                                              const std::string& appKey, const std::optional<std::string>& topic,
                                              Completion completion) {
  if (weibos.empty()) {
    plat::log(kNoPlatform);
    return;
  }
  if (appKey.empty()) {
    plat::log("VivIdedeSocialAnalytics: appKey 不能为空");
    return;
  }
  std::vector<std::string> platforms;
  std::vector<std::string> users;
  std::vector<std::string> weiboIds;
  plat::Value::Dictionary params;
  for (const auto& weibo : weibos) {
    if (!weibo) {
      plat::log("VivIdedeSocialAnalytics: the element in weibos must be VivIdedeSocialWeibo object!");
      return;
    }
    platforms.push_back(weibo->platformType());
    // A missing account or post becomes an empty text instead of being left out; otherwise later
    // entries would shift onto the wrong share.
    users.push_back(weibo->userId().value_or(std::string()));
    weiboIds.push_back(weibo->weiboId().value_or(std::string()));
    // Keyed by platform name: when two shares name the same platform, the later one's parameters
    // replace the earlier one's.
    if (weibo->param()) params[weibo->platformType()] = plat::Value(*weibo->param());
  }
  std::optional<plat::Data> body;
  if (!params.empty()) {
    const plat::Value paramValue(params);
    VVANLog("(Social  Analytics param) %@", paramValue);
    const std::string text = "data=" + VVANUtil::JSONFragment(paramValue).value_or(std::string());
    body = plat::Data(text.begin(), text.end());
  }
  const std::string url = requestURL(appKey, platforms, users, weiboIds, topic);
  plat::Value::Dictionary logged{{"appKey", plat::Value(appKey)},
                                 {"deviceid", plat::Value(VVANUtil::openDevIDString())},
                                 {"mc", plat::Value(VVANUtil::deviceMacAddressString())},
                                 {"platform", plat::Value(joinPlain(platforms))},
                                 {"channel", plat::Value("3")},
                                 {"version", plat::Value(VVANUtil::sdkVersionString())},
                                 {"usid", plat::Value(joinPlain(users))},
                                 {"weiboid", plat::Value(joinPlain(weiboIds))},
                                 {"date", plat::Value(static_cast<int64_t>(plat::Clock::shared()->secondsSince1970()))}};
  if (topic) logged["topic"] = plat::Value(*topic);
  VVANLog("(Social  Analytics) %@", plat::Value(std::move(logged)));
  sharedInstance().postPlatform(url, std::move(body), std::move(completion));
}

// The operation takes over the URL, the body and the completion, so the caller may return while
// the request still waits in the queue.
void VivIdedeSocialAnalytics::postPlatform(std::string url, std::optional<plat::Data> body, Completion completion) {
  // Each request carries its own completion: a second call made before the
  // first reply must not take that reply.
  operationQueue_.addOperation([url = std::move(url), body = std::move(body), completion = std::move(completion)] {
    plat::Value reply;
    std::optional<plat::Error> error;
    if (std::optional<plat::Url> parsed = plat::Url::parse(url)) {
      plat::UrlRequest request(*parsed);
      request.cachePolicy = plat::UrlRequestCachePolicy::ReloadIgnoringLocalCacheData;
      request.timeoutInterval = kTimeoutSeconds;
      if (body && !body->empty()) {
        request.httpMethod = "POST";
        request.body = *body;
      }
      plat::UrlLoadResult result = VVANBackgroundRequests::send(std::move(request));
      // Checked right after the send returns: once the exit has begun, the outcome is dropped and
      // the completion is not called.
      if (VVANBackgroundRequests::stopped()) return;  // the process is exiting
      if (result.error) {
        error = result.error;
      } else {
        const std::string text(result.data.begin(), result.data.end());
        // Parsed before the status is judged, so a failing reply keeps its content: a 500 with
        // JSON text yields both a reply and an error with code 500.
        if (std::optional<plat::Value> parsedReply = VVANUtil::JSONValue(text)) reply = std::move(*parsedReply);
        // Without a response object the status counts as 0, which falls outside 200 to 299.
        const int status = result.response ? result.response->statusCode : 0;
        if (status < 200 || status > 299) error = plat::Error{kErrorDomain, status, {}};
      }
    } else {
      // An address that cannot be parsed sends nothing but still reaches the completion, as a
      // bad-URL error.
      error = plat::Error{plat::kUrlErrorDomain, plat::kUrlErrorBadUrl, {}};
    }
    if (!completion) return;
    plat::DispatchQueue::main().async([completion, reply = std::move(reply), error = std::move(error)] {
      completion(reply, error);
    });
  });
}
