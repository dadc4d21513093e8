/*
 * Ties the app's moves to and from the foreground to the reports that go out through the report
 * sender. Making a session restores its start and leave times, location entries and crash records
 * from the file cache; prepareActive then decides whether the earlier use goes on or ends, and
 * starts the periodic checks. reportInactive stops those checks and stores the same state for the
 * next launch. The start and leave times must stay in place until closeSession has made its
 * reports, since those read them.
 */
#include "pushclient/report/PSHHttpSession.h"

#include "platform/foundation/text/format.h"
#include "pushclient/report/PSHReportTypes.h"
#include "pushclient/utilities/PSHDataUtilities.h"
#include "pushclient/utilities/PSHDeviceUtilities.h"
#include "pushclient/utilities/PSHLogger.h"

namespace {

constexpr const char* kLocationLogKey = "__PSHLocationLog";
constexpr const char* kStartTimeKey = "__PSHStart_time";
constexpr const char* kLeftTimeKey = "__PSHLeft_time";
// With an interval of 7200, a timer that fires after 7199.9995 seconds still counts as due, while
// one after 7199.998 does not.
constexpr double kTimerRoundingSeconds = 0.001;

}  // namespace

PSHHttpSession::PSHHttpSession(std::shared_ptr<PSHReportIdentity> identity, std::shared_ptr<PSHFileCache> fileCache)
    : identity_(std::move(identity)), fileCache_(std::move(fileCache)) {}

std::shared_ptr<PSHHttpSession> PSHHttpSession::create(std::shared_ptr<PSHReportIdentity> identity,
                                                       std::shared_ptr<PSHFileCache> fileCache, plat::Random& random) {
  // The constructor is private, so make_shared cannot reach it. Identity and cache are copied here
  // because the next line moves them into the sender.
  std::shared_ptr<PSHHttpSession> session(new PSHHttpSession(identity, fileCache));
  session->sender_ = PSHReportSender::create(std::move(identity), std::move(fileCache), random);
  session->sender_->setBadgeNumberManager(std::make_shared<PSHBadgeNumberManager>(session->sender_));
  session->resumeSession();
  // A new session counts as set up, so trySetupSession does nothing until closeSession has run.
  session->isSetup_ = true;
  return session;
}

std::shared_ptr<PSHHttpSession> PSHHttpSession::create(std::shared_ptr<PSHReportIdentity> identity) {
  return create(std::move(identity), PSHFileCache::startShareInstance(PSHFileCache::kSharedCacheName),
                plat::Random::shared());
}

// Gives 0 for a missing or non-numeric entry, which the callers take as "never stored".
double PSHHttpSession::storedSeconds(const char* key) const {
  std::optional<plat::Value> stored = fileCache_->objectForKey(key).toValue();
  return stored && stored->isNumber() ? stored->doubleValue() : 0;
}

void PSHHttpSession::resumeSession() {
  locationInfo_ = fileCache_->objectForKey(kLocationLogKey).modelAs<PSHLocationInfo>();
  // locationInfo_ is not null from here on; the methods that collect and report locations
  // dereference it unchecked.
  if (!locationInfo_) locationInfo_ = std::make_shared<PSHLocationInfo>();
  PSHObject crashes = fileCache_->objectForKey(kPSHCrashLogKey);
  if (crashes.isSet()) logSet_ = crashes.set();
  startTime_ = storedSeconds(kStartTimeKey);
  // Without a stored start this is a fresh session, and closeTime_ 0 makes prepareActive report a
  // launch. With one, the stored leave time lets prepareActive judge the gap across a process end
  // just like a stay in the background.
  if (startTime_ <= 0) {
    startTime_ = PSHCurrentTime();
    closeTime_ = 0;
  } else {
    closeTime_ = storedSeconds(kLeftTimeKey);
  }
  for (Check* check : {&deviceCheck_, &crashCheck_, &locationCheck_}) check->last = storedSeconds(check->key);
}

void PSHHttpSession::trySetupSession() { setupSession(PSHCurrentTime()); }

void PSHHttpSession::setupSession(double now) {
  threadChecker_.assertOnValidThread("PSHHttpSession::setupSession");
  if (isSetup_) return;
  isSetup_ = true;
  startTime_ = now;
  if (std::shared_ptr<PSHPageFlowSession> pageFlow = pageFlow_.lock()) pageFlow->setupSession();
}

// The two times are zeroed last because reportActive reads them. A second call returns at the
// isSetup_ test, so one session is not ended twice.
void PSHHttpSession::closeSession() {
  threadChecker_.assertOnValidThread("PSHHttpSession::closeSession");
  if (!isSetup_) return;
  if (std::shared_ptr<PSHPageFlowSession> pageFlow = pageFlow_.lock()) {
    pageFlow->closeSession();
  } else {
    // Without page timing the session still ends with its two reports.
    reportLaunch();
    reportActive(PSHPageFlow());
  }
  isSetup_ = false;
  startTime_ = 0;
  closeTime_ = 0;
}

void PSHHttpSession::prepareActive(double now) {
  threadChecker_.assertOnValidThread("PSHHttpSession::prepareActive");
  if (std::shared_ptr<PSHPageFlowSession> pageFlow = pageFlow_.lock()) pageFlow->resetCurrentPage(now);
  badgeNumberManager()->becomeActive();
  if (closeTime_ > 0) {
    // With a leave time of 1000, activation at 1020 keeps the session and at 1031 ends it; at 990
    // the gap is -10, which ends it too.
    const double sinceLeft = now - closeTime_;
    if (now - startTime_ > 1.0000000200408773e20 || sinceLeft > kSessionContinueSeconds || sinceLeft < 0) {
      // closeSession goes first: its reports need the old times, and setupSession returns at once
      // while isSetup_ is true.
      closeSession();
      setupSession(now);
    }
    // The gap has been judged; a further activation with no reportInactive in between takes the
    // launch branch instead of measuring it again.
    closeTime_ = 0;
  } else {
    reportLaunch();
  }
  startChecks();
}

void PSHHttpSession::reportInactive(double time) {
  threadChecker_.assertOnValidThread("PSHHttpSession::reportInactive");
  if (std::shared_ptr<PSHPageFlowSession> pageFlow = pageFlow_.lock()) pageFlow->savePageFlowWithTime(time);
  badgeNumberManager()->willInactive();
  closeTime_ = time;
  // Times are stored as whole seconds: a start of 1000.9 comes back as 1000 after a relaunch,
  // while the value in memory keeps its fraction.
  fileCache_->setObject(PSHObject(plat::Value(static_cast<int64_t>(time))), kLeftTimeKey);
  fileCache_->setObject(PSHObject(plat::Value(static_cast<int64_t>(startTime_))), kStartTimeKey);
  storeCheckTimes();
  stopChecks();
  fileCache_->setObject(PSHObject(std::static_pointer_cast<PSHSerializable>(locationInfo_)), kLocationLogKey);
  fileCache_->setObject(logSet_.members.empty() ? PSHObject() : PSHObject(logSet_), kPSHCrashLogKey);
  reportCache()->resetCache();
  sender_->reportCacheChanged();
}

void PSHHttpSession::serialize() {
  // The report cache goes in the same write: its changes of this turn are
  // not in the file cache yet.
  (void)sender_->writeReportCache();
}

void PSHHttpSession::storeCheckTimes() {
  for (Check* check : {&deviceCheck_, &crashCheck_, &locationCheck_}) {
    fileCache_->setObject(PSHObject(plat::Value(static_cast<int64_t>(check->last))), check->key);
  }
}

void PSHHttpSession::reportLaunch() { std::make_shared<PSHUserLoginReportRequest>(sender_)->send(); }

void PSHHttpSession::reportActiveWithActive(const PSHPageFlow& actives, double sessionStartTime,
                                            double sessionCloseTime) {
  auto request = std::make_shared<PSHUserActiveReportRequest>(sender_);
  request->setReportActives(actives, sessionStartTime, sessionCloseTime);
  request->send();
}

void PSHHttpSession::reportActive(const PSHPageFlow& actives) {
  reportActiveWithActive(actives, startTime_, closeTime_);
}

std::optional<std::string> PSHHttpSession::getDefaultAddress(uint64_t reportType) const {
  std::string address = identity_->defaultAddress(reportType);
  if (address.empty()) return std::nullopt;
  return address;
}

std::optional<std::string> PSHHttpSession::getBackUpAddress(uint64_t reportType) const {
  std::string address = identity_->backUpAddress(reportType);
  if (address.empty()) return std::nullopt;
  return address;
}

void PSHHttpSession::reportDeviceInfo() { std::make_shared<PSHUserDeviceReportRequest>(sender_)->send(); }

void PSHHttpSession::reportCrashLog() {
  if (logSet_.members.empty()) return;
  // The request reads the records from the file cache.
  fileCache_->setObject(PSHObject(logSet_), kPSHCrashLogKey);
  std::make_shared<PSHCrashHandlerReportRequest>(sender_)->send();
  logSet_.members.clear();
  // The records now travel as a report item, which the report cache keeps
  // until it is answered; left here they would go again after a process
  // end that skipped the next reportInactive.
  fileCache_->removeObjectForKey(kPSHCrashLogKey);
  // Writing now puts the removal and the waiting report on disk together.
  serialize();
}

void PSHHttpSession::reportLocation() {
  if (locationInfo_->count() == 0) return;
  // The request gets its own copy, since clearAllInfo empties the original right after and would
  // empty a shared one too.
  std::make_shared<PSHLocationReportRequest>(sender_, std::make_shared<PSHLocationInfo>(*locationInfo_))->send();
  locationInfo_->clearAllInfo();
}

void PSHHttpSession::reportMsgStatus(int64_t code, int64_t messageId) {
  auto request = std::make_shared<PSHMessageReportRequest>(sender_);
  // The code keeps only its low 16 bits: 65537 would go out as 1.
  request->setActiveType(static_cast<uint16_t>(code), messageId == 0 ? std::string() : std::to_string(messageId));
  request->send();
}

// Status 2 records the Wi-Fi network and 3 the mobile operator; other values add nothing. Coming
// back to a network already listed changes nothing until reportLocation clears the lists.
void PSHHttpSession::locationInfoChangeViaNetworkState(int32_t networkStatus) {
  if (networkStatus == 2) {
    locationInfo_->addWifiInfo(plat::Value::dictionary({{"mac_address", PSHWiFiBSSID()}, {"ssid", PSHWiFiSSID()}}));
  } else if (networkStatus == 3) {
    locationInfo_->addCellInfo(plat::Value::dictionary(
        {{"mobile_network_code", PSHMobileNetworkCode()}, {"mobile_country_code", PSHMobileCountryCode()}}));
  }
}

void PSHHttpSession::startChecks() {
  // With false, a crash check that has never run only starts its interval; the device and location
  // checks report at once.
  startCheck(crashCheck_, &PSHHttpSession::reportCrashLog, false);
  startCheck(deviceCheck_, &PSHHttpSession::reportDeviceInfo, true);
  startCheck(locationCheck_, &PSHHttpSession::reportLocation, true);
}

void PSHHttpSession::stopChecks() {
  for (Check* check : {&deviceCheck_, &crashCheck_, &locationCheck_}) check->timer.stop();
}

// Stops the old timer first, so repeated activations leave one timer per check. An overdue report
// is made here, and the timer gets what remains of the interval: a location report 2000 seconds
// old sets 5200 seconds, one 8000 seconds old is repeated now and sets the full 7200.
void PSHHttpSession::startCheck(Check& check, void (PSHHttpSession::*report)(), bool reportWhenNew) {
  check.timer.stop();
  const double now = PSHCurrentTime();
  // A last time of 0 means unknown in memory. The stored time is tried next, and only if that is 0
  // too does the check count as new.
  if (check.last == 0) check.last = static_cast<int32_t>(storedSeconds(check.key));
  if (check.last == 0) {
    if (reportWhenNew) (this->*report)();
    check.last = now;
  }
  // A clock set back makes the difference negative, which counts as overdue.
  uint64_t elapsed = static_cast<uint64_t>(static_cast<int64_t>(now - check.last));
  // A last time 5 seconds ahead of now gives -5, which as an unsigned number is huge and passes
  // this test; one less than a second ahead is cut to 0 and does not.
  if (elapsed >= static_cast<uint64_t>(check.interval)) {
    (this->*report)();
    // The report just made is the last one: the next activation does not repeat it.
    check.last = now;
    elapsed = 0;
  }
  check.timer.start(plat::durationFromSeconds(check.interval - static_cast<double>(elapsed)),
                    [this, &check, report, reportWhenNew] { onCheck(check, report, reportWhenNew); });
}

void PSHHttpSession::onCheck(Check& check, void (PSHHttpSession::*report)(), bool reportWhenNew) {
  const double now = PSHCurrentTime();
  const bool isDevice = &check == &deviceCheck_;
  // Crash and location checks drop their stored time here; storeCheckTimes writes it again from
  // memory when the app leaves the foreground.
  if (!isDevice) fileCache_->removeObjectForKey(check.key);
  // The timer was set for the interval's end: a difference short of it by
  // no more than the rounding of two times of day still counts as due.
  const bool due = now - check.last + kTimerRoundingSeconds >= check.interval ||
                   (isDevice && !fileCache_->hasObjectForKey(kPSHLastDeviceInfoKey));
  if (!due) {
    const char* what = isDevice ? "device" : &check == &crashCheck_ ? "crash" : "location";
    PSHClassLogger<"PSHHttpSession">()->logMessage(
        plat::format("%@ %ld second",
                     plat::format("time interval between last check %s log and current do not last more than", what),
                     static_cast<int64_t>(check.interval)),
        std::nullopt, &PSHLevel::error());
    return;
  }
  // Set before startCheck, which would otherwise find the check overdue and make the report a
  // second time.
  check.last = now;
  startCheck(check, report, reportWhenNew);
  (this->*report)();
}
