/*
 * Asks the update service whether a newer version exists and passes the answer to a registered
 * callback or to an alert. A check starts once the application key is known; until then a flag
 * holds it for the key notification. The request runs on the shared operation queue, trying the
 * primary host and then the fallback, and the outcome is posted to the main queue, where the alert
 * and its button are handled. Those threads share the texts, reply, presenter and flag, so mutex_
 * guards them and is released before calls that may lock it again.
 */
#include "analytics/services/VivIdedeCheckUpdate.h"

#include <cstdio>

#include "analytics/core/VVANBackgroundRequests.h"
#include "analytics/core/VivIdedeApp.h"
#include "analytics/core/VivIdedeInternal.h"
#include "analytics/utilities/VVANLog.h"
#include "analytics/utilities/VVANUtil.h"
#include "analytics/utilities/VVANLockedValue.h"
#include "platform/foundation/bundle/bundle.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/dispatch_queue.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/foundation/text/format.h"
#include "platform/foundation/text/text.h"
#include "platform/net/urlloading/url_request.h"

namespace {

struct UpdateServices {
  std::string primary = "http://au.analytics.example.invalid";
  std::string fallback = "http://au-backup.analytics.example.invalid";
};
VVANLockedValue<UpdateServices>& updateServices() {
  static auto* configured = new VVANLockedValue<UpdateServices>(UpdateServices{});  // read by requests at exit
  return *configured;
}

UpdateServices currentUpdateServices() { return updateServices().get(); }

// A text field of the server's reply; any other kind counts as absent.
std::optional<std::string> textField(const plat::Value::Dictionary& reply, const char* key) {
  auto found = reply.find(key);
  if (found == reply.end() || !found->second.isString()) return std::nullopt;
  return found->second.asString();
}

// The page the server names is opened only when it is a web page or the
// application store's: never a local file, a script or another application.
bool isOpenableHomeUrl(const plat::Url& url) {
  // Schemes are case-insensitive, so "HTTPS" is lowered before the comparison.
  const std::string scheme = plat::text::toLower(url.scheme());
  const bool allowed = scheme == "http" || scheme == "https" || scheme == "itms-apps" || scheme == "itms";
  return allowed && url.host() && !url.host()->empty();
}

std::string address(const void* pointer) {
  // The output of %p is up to the C library, and some print a null pointer as "(nil)"; this fixes
  // it as "0x0".
  if (!pointer) return "0x0";
  char text[32];
  std::snprintf(text, sizeof text, "%p", pointer);
  return text;
}

}  // namespace

VivIdedeCheckUpdate& VivIdedeCheckUpdate::sharedInstance() {
  static auto* instance = new VivIdedeCheckUpdate();  // lives as long as the process
  return *instance;
}

// The first sharedInstance() call is what subscribes to the key notification. The observer can
// hold a bare this because the instance is never deleted.
VivIdedeCheckUpdate::VivIdedeCheckUpdate()
    : texts_(defaultTexts()),
      gotAppkeyObserver_(plat::NotificationCenter::defaultCenter().addObserver(
          VivIdedeApp::kGotAppkeyNotification, [this](const plat::Notification&) { gotAppkey(); })) {}

VivIdedeCheckUpdate::Texts VivIdedeCheckUpdate::defaultTexts() {
  const std::shared_ptr<plat::Bundle> bundle = plat::Bundle::mainBundle();
  return Texts{bundle->localizedString("vvUpdateTitle", "有可用的新版本"),
               bundle->localizedString("vvUpdateCancel", "忽略此版本"),
               bundle->localizedString("vvUpdateOK", "访问 Store")};
}

void VivIdedeCheckUpdate::setServiceURLs(std::string primary, std::string fallback) {
  updateServices().set(UpdateServices{std::move(primary), std::move(fallback)});
}

void VivIdedeCheckUpdate::setPresenter(std::shared_ptr<VivIdedeUpdatePresenter> presenter) {
  std::lock_guard lock(mutex_);
  presenter_ = std::move(presenter);
}

std::shared_ptr<VivIdedeUpdatePresenter> VivIdedeCheckUpdate::presenter() const {
  std::lock_guard lock(mutex_);
  return presenter_;
}

// ---- asking ----

void VivIdedeCheckUpdate::checkUpdate() {
  if (VivIdedeApp::sharedInstance().appid()) {
    VivIdedeInternal::sharedInstance().otherQueue().addOperation([this] { checkAppUpdateResult(); });
    return;
  }
  // Set, not flipped: a second early call must not cancel the first.
  std::lock_guard lock(mutex_);
  checkUpdateJobFlag_ = true;
}

void VivIdedeCheckUpdate::checkUpdate(std::string title, std::string cancelButtonTitle, std::string otherButtonTitles) {
  {
    // The block ends the lock before checkUpdate(), which may take mutex_ itself. The new texts
    // stay in force for later checks too.
    std::lock_guard lock(mutex_);
    texts_ = Texts{std::move(title), std::move(cancelButtonTitle), std::move(otherButtonTitles)};
  }
  checkUpdate();
}

void VivIdedeCheckUpdate::refuseSelector() { plat::log("%s", kSelectorRefused); }

void VivIdedeCheckUpdate::setUpdateDelegate(std::weak_ptr<void> delegate,
                                            std::function<void(const plat::Value&)> selector) {
  std::lock_guard lock(mutex_);
  updateDelegate_ = std::move(delegate);
  appUpdateSelector_ = std::move(selector);
}

void VivIdedeCheckUpdate::gotAppkey() {
  {
    std::lock_guard lock(mutex_);
    if (!checkUpdateJobFlag_) return;
    // Cleared under the same lock as the test, so repeated notifications start one waiting check
    // only. If the key is still absent, checkUpdate() sets the flag again.
    checkUpdateJobFlag_ = false;
  }
  checkUpdate();
}

// ---- the request ----

void VivIdedeCheckUpdate::checkAppUpdateResult() {
  // One copy serves the whole loop, so a setServiceURLs call between the two requests cannot pair
  // an old primary with a new fallback.
  const UpdateServices hosts = currentUpdateServices();
  for (const std::string& service : {hosts.primary, hosts.fallback}) {
    std::optional<plat::Data> body = getData(service + kPath);
    // Tested before the body, so at exit a reply that did arrive is dropped and the fallback is
    // not asked.
    if (VVANBackgroundRequests::stopped()) return;  // the process is exiting
    if (body) {
      // The first host that gives a body ends the search, even if excuteUpdate then finds that the
      // body is not a JSON object.
      excuteUpdate(*body);
      return;
    }
  }
}

plat::Value::Dictionary VivIdedeCheckUpdate::setAppUpdateData() const {
  VivIdedeApp& app = VivIdedeApp::sharedInstance();
  return plat::Value::Dictionary{
      {"package", plat::Value(VVANUtil::appPackageNameString())},
      {"current_version", plat::Value(VVANUtil::appVersionString(app.appVersion()))},
      {"appkey", plat::Value(app.appid().value_or(std::string()))},
      {"sdk_type", plat::Value(VVANUtil::sdkTypeString())},
      {"sdk_version", plat::Value(VVANUtil::sdkVersionString())},
      {"type", plat::Value("update")},
      {"time", plat::Value(VVANUtil::timeString())},
      {"channel", plat::Value(app.channel())},
  };
}

std::optional<plat::Data> VivIdedeCheckUpdate::getData(const std::string& urlText) {
  const std::string json = VVANUtil::JSONFragment(plat::Value(setAppUpdateData())).value_or(std::string());
  VVANLog("(Request  checkAppUpdate) %@", "content=" + json);
  std::optional<plat::Url> url = plat::Url::parse(urlText);
  if (!url) return std::nullopt;
  // The JSON is encoded because a raw "&" inside it would end the form's content field; the log
  // line above shows it unencoded.
  const std::string body = "content=" + VVANUtil::urlEncode(json);
  plat::UrlRequest request(*url);
  request.httpMethod = "POST";
  request.cachePolicy = plat::UrlRequestCachePolicy::ReloadIgnoringLocalCacheData;
  request.setValue(std::string("application/x-www-form-urlencoded"), "Content-Type");
  request.body = plat::Data(body.begin(), body.end());
  const plat::UrlLoadResult result = VVANBackgroundRequests::send(std::move(request));
  // An empty body counts as a failure even without an error, so checkAppUpdateResult moves on to
  // the next host.
  if (result.error || !result.response || result.data.empty()) {
    if (result.error) VVANLog("(Error    checkAppUpdate) %@", result.error->description());
    return std::nullopt;
  }
  // An error page (a proxy's or the server's own) is no answer: the next
  // service is asked.
  const int status = result.response->statusCode;
  if (status < 200 || status > 299) {
    VVANLog("(Error    checkAppUpdate) %@", plat::format("HTTP status %d", status));
    return std::nullopt;
  }
  return result.data;
}

// ---- the reply ----

void VivIdedeCheckUpdate::excuteUpdate(const plat::Data& body) {
  const std::string text(body.begin(), body.end());
  VVANLog("(Response checkAppUpdate) %@", text);
  std::optional<plat::Value> parsed = VVANUtil::JSONValue(text);
  // Only an object is a reply; anything else means no update.
  plat::Value updateInfo;
  if (parsed && parsed->isDictionary()) {
    updateInfo = std::move(*parsed);
    // Overwrites whatever the server sent under this key, so the callback sees the version of the
    // running application, in the form the request used.
    updateInfo.asDictionary()["current_version"] =
        plat::Value(VVANUtil::appVersionString(VivIdedeApp::sharedInstance().appVersion()));
  }
  std::function<void(const plat::Value&)> selector;
  {
    std::lock_guard lock(mutex_);
    updateInfo_ = updateInfo;
    // Copied out so that the callback runs without mutex_ held and may call back into this object.
    selector = appUpdateSelector_;
  }
  // The main thread is not waited for: at exit it waits for this queue.
  if (selector) {
    plat::DispatchQueue::main().async([selector, updateInfo] { selector(updateInfo); });
    return;
  }
  // A missing field compares unequal as well, so only the exact text "YES" leads to the alert;
  // "yes" does not.
  if (!updateInfo.isDictionary() || textField(updateInfo.asDictionary(), "update") != "YES") return;
  plat::DispatchQueue::main().async([this, reply = updateInfo.asDictionary()] { appUpdateWithAlert(reply); });
}

void VivIdedeCheckUpdate::appUpdateWithAlert(const plat::Value::Dictionary& updateInfo) {
  plat::ThreadChecker::mainThread().assertOnValidThread("VivIdedeCheckUpdate::appUpdateWithAlert");
  Texts texts;
  {
    std::lock_guard lock(mutex_);
    // Stored before the alert is shown, because the button handler reads it later. Without a
    // "path" it is empty, and the handler then refuses to open it.
    appHomeUrl_ = textField(updateInfo, "path").value_or(std::string());
    texts = texts_;
  }
  // No separator is added: the title "Update" with version "2.1" reads "Update2.1", so a title
  // needs its own trailing space if one is wanted.
  const std::string title = texts.title + textField(updateInfo, "version").value_or("");
  // The local shared pointer keeps the presenter alive through the call, even if setPresenter
  // replaces it meanwhile.
  std::shared_ptr<VivIdedeUpdatePresenter> shown = presenter();
  if (!shown) {
    VVANLog("(Response checkAppUpdate) no screen to show %@ on", title);
    return;
  }
  shown->showAlert(title, textField(updateInfo, "update_log").value_or(""), texts.cancel, texts.other,
                   [this](int64_t buttonIndex) { alertViewClickedButtonAtIndex(buttonIndex); });
}

void VivIdedeCheckUpdate::alertViewClickedButtonAtIndex(int64_t buttonIndex) {
  plat::ThreadChecker::mainThread().assertOnValidThread("VivIdedeCheckUpdate::alertViewClickedButtonAtIndex");
  // Any index but 1 ends here with nothing opened.
  if (buttonIndex != 1) return;
  const std::string text = appHomeUrl();
  std::optional<plat::Url> url = plat::Url::parse(text);
  if (!url || !isOpenableHomeUrl(*url)) {
    VVANLog("(Refused  checkAppUpdate) not a web or store page: %@", text);
    return;
  }
  // The presenter is fetched afresh, since it may have been replaced or removed while the alert
  // was up; without one, nothing opens.
  if (std::shared_ptr<VivIdedeUpdatePresenter> shown = presenter()) shown->openURL(*url);
}

// ---- state ----

std::string VivIdedeCheckUpdate::appHomeUrl() const {
  std::lock_guard lock(mutex_);
  return appHomeUrl_;
}

std::string VivIdedeCheckUpdate::updateTitle() const {
  std::lock_guard lock(mutex_);
  return texts_.title;
}

std::string VivIdedeCheckUpdate::updateCancelButtonTitle() const {
  std::lock_guard lock(mutex_);
  return texts_.cancel;
}

std::string VivIdedeCheckUpdate::updateOtherButtonTitles() const {
  std::lock_guard lock(mutex_);
  return texts_.other;
}

plat::Value VivIdedeCheckUpdate::updateInfo() const {
  std::lock_guard lock(mutex_);
  return updateInfo_;
}

bool VivIdedeCheckUpdate::checkUpdateJobFlag() const {
  std::lock_guard lock(mutex_);
  return checkUpdateJobFlag_;
}

std::string VivIdedeCheckUpdate::description() const {
  std::lock_guard lock(mutex_);
  // Holding the delegate keeps it alive while its address is formatted; one already gone prints as
  // "(null)". The fields are read directly because the getters would lock mutex_ a second time.
  const std::shared_ptr<void> delegate = updateDelegate_.lock();
  return plat::format("<%@: ", "VivIdedeCheckUpdate") + plat::format("  appHomeUrl=%@", appHomeUrl_) +
         plat::format(", updateTitle=%@", texts_.title) + plat::format(", updateCancelButtonTitle=%@", texts_.cancel) +
         plat::format(", updateOtherButtonTitles=%@", texts_.other) +
         plat::format(", updateDelegate=%@", delegate ? "<" + address(delegate.get()) + ">" : std::string("(null)")) +
         plat::format(", appUpdateSelector=%@", appUpdateSelector_ ? address(&appUpdateSelector_) : address(nullptr)) +
         ">";
}

void VivIdedeCheckUpdate::resetForTesting() {
  // The service addresses and the key observer are left as they are, so a test that changed the
  // addresses must set them back itself.
  std::lock_guard lock(mutex_);
  texts_ = defaultTexts();
  appHomeUrl_.clear();
  updateDelegate_.reset();
  appUpdateSelector_ = nullptr;
  updateInfo_ = plat::Value();
  checkUpdateJobFlag_ = false;
  presenter_.reset();
}
