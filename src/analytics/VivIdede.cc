/*
 * Thin static layer over the analytics client: each call goes straight to the shared object or
 * class that does the work, and no state is kept here. The few decisions made on the way are
 * dropping empty texts, range-checking some durations, folding a counter into an event's
 * attributes and putting the steps of a start in order. A start stores the key, announces it,
 * settles channel and report policy, registers the session's observers and leaves the session
 * launch to the main run loop.
 */
#include "analytics/VivIdede.h"

#include "analytics/core/VivIdedeApp.h"
#include "analytics/core/VivIdedeEvent.h"
#include "analytics/core/VivIdedeInternal.h"
#include "analytics/core/VivIdedeJob.h"
#include "analytics/core/VivIdedeLocation.h"
#include "analytics/core/VivIdedeSession.h"
#include "analytics/services/VivIdedeCheckUpdate.h"
#include "analytics/services/VivIdedeOnlineConfig.h"
#include "analytics/storage/VivIdedeConfig.h"
#include "analytics/utilities/VVANLog.h"
#include "analytics/utilities/VVANUtil.h"
#include "platform/foundation/notifications/notification_center.h"
#include "platform/foundation/runloop/run_loop.h"

namespace {

// One millisecond short of two hours (2 x 3,600,000 - 1). The bound is inclusive: 7,199,999
// passes, 7,200,000 does not.
constexpr int32_t kMaxTimedDurationMs = 7'199'999;

// Zero and negative values fail too. Only the labelled and keyed duration calls ask this;
// eventDurations hands its value on unchecked.
bool isTimedDuration(int32_t ms) { return ms >= 1 && ms <= kMaxTimedDurationMs; }

}  // namespace

// ---- settings ----

void VivIdede::setAppVersion(const std::string& version) {
  // An empty version never reaches the app object, so the one it held before stays.
  if (!version.empty()) VivIdedeApp::sharedInstance().setAppVersion(version);
}

void VivIdede::setCrashReportEnabled(bool enabled) { VivIdedeApp::sharedInstance().setCrashReportEnabled(enabled); }

void VivIdede::setLogEnabled(bool enabled) { VivIdedeApp::sharedInstance().setLogEnabled(enabled); }

void VivIdede::setBackgroundTaskEnabled(bool enabled) {
  VivIdedeApp::sharedInstance().setBackgroundTaskEnabled(enabled);
}

void VivIdede::setEncryptEnabled(bool enabled) { VivIdedeApp::sharedInstance().setEncryptEnabled(enabled); }

void VivIdede::setLogSendInterval(double seconds) { VivIdedeApp::sharedInstance().setLogSendInterval(seconds); }

// Kept by the job object, not by the app object that takes the send interval. Neither value is
// range-checked at this level.
void VivIdede::setLatency(int32_t seconds) { VivIdedeJob::sharedInstance().setLatency_sdk(seconds); }

void VivIdede::setWrapperType(const std::string& type) {
  if (!type.empty()) VivIdedeInternal::sharedInstance().setWrapperType(type);
}

void VivIdede::setWrapperVersion(const std::string& version) {
  if (!version.empty()) VivIdedeInternal::sharedInstance().setWrapperVersion(version);
}

void VivIdede::setWrapperTypeWrapperVersion(const std::string& type, const std::string& version) {
  // Each text is checked on its own: a type with an empty version changes the type and leaves the
  // earlier version standing.
  setWrapperType(type);
  setWrapperVersion(version);
}

// ---- pages ----

void VivIdede::logPageView(const std::string& pageName, int32_t seconds) {
  VivIdedeEvent::logPageView(pageName, seconds);
}

void VivIdede::beginLogPageView(const std::string& pageName) { VivIdedeEvent::beginLogPageView(pageName); }

void VivIdede::endLogPageView(const std::string& pageName) { VivIdedeEvent::endLogPageView(pageName); }

// ---- events ----

void VivIdede::event(const std::string& eventID) { VivIdedeEvent::event(eventID); }

void VivIdede::event(const std::string& eventID, const std::string& label) { VivIdedeEvent::event(eventID, label); }

void VivIdede::eventAcc(const std::string& eventID, int64_t acc) { VivIdedeEvent::eventAcc(eventID, acc); }

void VivIdede::eventLabelAcc(const std::string& eventID, const std::string& label, int64_t acc) {
  VivIdedeEvent::eventLabelAcc(eventID, label, acc);
}

void VivIdede::event(const std::string& eventID, const plat::Value::Dictionary& attributes) {
  VivIdedeEvent::event(eventID, attributes);
}

void VivIdede::eventAttributesCounter(const std::string& eventID, const plat::Value::Dictionary& attributes,
                                      int32_t counter) {
  // Zero means "no counter": the event goes out with the caller's attributes as they are and no
  // "__ct__" entry.
  if (counter == 0) {
    VivIdedeEvent::event(eventID, attributes);
    return;
  }
  // The caller's dictionary is a const reference, so the entry is added to a copy.
  plat::Value::Dictionary counted = attributes;
  // Stored as text, so a counter of 3 becomes "3" and -2 becomes "-2". A "__ct__" that the caller
  // supplied is overwritten.
  counted["__ct__"] = plat::Value(plat::format("%d", counter));
  VivIdedeEvent::event(eventID, counted);
}

// No handle is returned, so an end call can name its begin only by the texts it passes: the id
// here, with the label or primary key in the other forms.
void VivIdede::beginEvent(const std::string& eventID) { VivIdedeEvent::beginEvent(eventID); }

void VivIdede::endEvent(const std::string& eventID) { VivIdedeEvent::endEvent(eventID); }

void VivIdede::beginEvent(const std::string& eventID, const std::string& label) {
  VivIdedeEvent::beginEvent(eventID, label);
}

void VivIdede::endEvent(const std::string& eventID, const std::string& label) {
  VivIdedeEvent::endEvent(eventID, label);
}

void VivIdede::beginEventPrimarykey(const std::string& eventID, const std::string& primaryKey,
                                    const plat::Value::Dictionary& attributes) {
  VivIdedeEvent::beginEventPrimarykey(eventID, primaryKey, attributes);
}

void VivIdede::endEventPrimarykey(const std::string& eventID, const std::string& primaryKey) {
  VivIdedeEvent::endEventPrimarykey(eventID, primaryKey);
}

void VivIdede::eventDurations(const std::string& eventID, int32_t ms) { VivIdedeEvent::eventDurations(eventID, ms); }

void VivIdede::eventLabelDurations(const std::string& eventID, const std::string& label, int32_t ms) {
  // A duration out of range drops the whole event, and the caller is not told.
  if (isTimedDuration(ms)) VivIdedeEvent::eventLabelDurations(eventID, label, ms);
}

void VivIdede::eventAttributesDurations(const std::string& eventID, const plat::Value::Dictionary& attributes,
                                        int32_t ms) {
  if (isTimedDuration(ms)) VivIdedeEvent::eventAttributesDurations(eventID, attributes, ms);
}

// ---- location, device ----

void VivIdede::setLatitude(double latitude, double longitude) { VivIdedeLocation::setLatitude(latitude, longitude); }

void VivIdede::setLocation(const plat::Location& location) { VivIdedeLocation::setLocation(location); }

bool VivIdede::isJailbroken() { return VVANUtil::isDeviceJailBreak(); }

// ---- start ----

void VivIdede::startSession() {
  // On the main thread the activation has run by the time this returns; from another thread it is
  // only queued, so the caller can't count on a session yet.
  if (plat::RunLoop::isMainThread()) {
    VivIdedeSession::sharedInstance().appActivate();
  } else {
    plat::RunLoop::main().post([] { VivIdedeSession::sharedInstance().appActivate(); });
  }
}

// The empty channel leaves one set earlier in place, and a stored policy still overrides the batch
// default.
void VivIdede::startWithAppkey(const std::string& appkey) { startWithAppkey(appkey, VivIdedeApp::ReportPolicyBatch, ""); }

void VivIdede::startWithAppkey(const std::string& appkey, int32_t reportPolicy, const std::string& channelId) {
  VivIdedeApp& app = VivIdedeApp::sharedInstance();
  VVANLog("analytics sdk version %@ , app version %@", kSDKVersion, VVANUtil::appVersionString(app.appVersion()));
  // Checked before anything is changed: without a key there is no notification, no observer
  // registration and no session launch.
  if (appkey.empty()) {
    app.noAppKeyException();
    return;
  }
  // Must come before the notification, so that an observer asking the app for its key finds the
  // new one. Channel and policy are settled only afterwards.
  app.setAppid(appkey);
  plat::NotificationCenter::defaultCenter().post(vvGotAppkeyNotification);
  if (!channelId.empty()) app.setChannel(channelId);
  const plat::Value stored = VivIdedeConfig::configureWithKey(VivIdedeApp::kStoredReportPolicyKey);
  // The stored value may be a number or text; any other kind, or none, falls back to the argument.
  // With a stored number 4 and an argument of 1, the policy becomes 4.
  app.setReportPolicy(stored.isNumber() || stored.isString() ? static_cast<int32_t>(stored.integerValue())
                                                              : reportPolicy);
  // Passing the flag's own value back runs the setter again without altering the choice, so a
  // setCrashReportEnabled(false) made before the start still holds.
  if (VivIdedeSession::sharedInstance().registerObservers()) app.setCrashReportEnabled(app.crashReportEnabled());
  // Posted even when already on the main thread, unlike startSession, so the launch comes after
  // the key, channel and policy above are in place.
  plat::RunLoop::main().post([] { VivIdedeSession::sharedInstance().ensureSessionLaunch(); });
}

// ---- online parameters ----

void VivIdede::updateOnlineConfig() { VivIdedeOnlineConfig::sharedInstance().updateOnlineConfig(); }

std::optional<std::string> VivIdede::getConfigParams(const std::string& key) {
  return VivIdedeOnlineConfig::sharedInstance().onlineConfigWithKey(key);
}

plat::Value VivIdede::getConfigParams() { return VivIdedeOnlineConfig::sharedInstance().onlineConfig(); }

// Runs on the caller's thread with no hand-over to a queue, so a call from the main thread holds
// up the run loop for as long as the fetch takes.
std::string VivIdede::getAdURL() { return VivIdedeOnlineConfig::sharedInstance().fetchAdURLFromServer(); }

// ---- update check ----

void VivIdede::checkUpdate() { VivIdedeCheckUpdate::sharedInstance().checkUpdate(); }

void VivIdede::checkUpdate(const std::string& title, const std::string& cancelButtonTitle,
                           const std::string& otherButtonTitles) {
  // The same shared object serves the form without titles, which is how these texts carry over to
  // later checks.
  VivIdedeCheckUpdate::sharedInstance().checkUpdate(title, cancelButtonTitle, otherButtonTitles);
}
