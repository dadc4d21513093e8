/*
 * Turns the application's active, resign and terminate notifications into analytics sessions. One
 * status drives the flow: 0 before the first session, 1 while one runs, 2 after it ended. Becoming
 * active marks the start and sends a session-start event; resigning swaps the status to 2 and
 * hands the measured duration to VivIdedeInternal, through its queue when background work is
 * possible and directly otherwise. Sign-in and sign-off do not touch this state; they only send
 * events through VVWorkDispatch.
 */
#include "analytics/core/VivIdedeSession.h"

#include "analytics/core/VVWorkDispatch.h"
#include "analytics/core/VivIdedeApp.h"
#include "analytics/core/VivIdedeInternal.h"
#include "analytics/utilities/VVANLog.h"
#include "analytics/utilities/VVANUtil.h"
#include "platform/foundation/clock/clock.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/foundation/text/text.h"
#include "platform/device/application_notifications.h"

VivIdedeSession& VivIdedeSession::sharedInstance() {
  static VivIdedeSession* session = new VivIdedeSession();  // lives as long as the process
  return *session;
}

VivIdedeSession::VivIdedeSession() : lastLaunchTime_(VVANUtil::now()) {}

bool VivIdedeSession::registerObservers() {
  // Any thread: only the first caller registers.
  if (observerRegistered_.exchange(true)) return false;
  plat::NotificationCenter& center = plat::NotificationCenter::defaultCenter();
  observers_.push_back(center.addObserver(plat::UIApplicationDidBecomeActiveNotification,
                                          [this](const plat::Notification&) { appActivate(); }));
  observers_.push_back(center.addObserver(plat::UIApplicationWillResignActiveNotification,
                                          [this](const plat::Notification&) { appInactivate(false); }));
  observers_.push_back(center.addObserver(plat::UIApplicationWillTerminateNotification,
                                          [this](const plat::Notification&) { appInactivate(true); }));
  return true;
}

void VivIdedeSession::appActivate() {
  plat::ThreadChecker::mainThread().assertOnValidThread("VivIdedeSession::appActivate");
  appInBackGround_.store(false);
  // Status 2 passes as well as 0, so coming back after a resign opens a new session, while a
  // repeated activation leaves the running one and its start time alone.
  if (sessionStatus_.load() == 1) return;
  beginSessionTime();
  VVWorkDispatch::sendEvent(std::monostate{}, VVDispatchSessionStart);
}

void VivIdedeSession::beginSessionTime() {
  // The first session (status 0) keeps the session ID already in place; each later one gets a new
  // ID. The test must come before the store below, which makes the status non-zero.
  if (sessionStatus_.load() != 0) VivIdedeInternal::sharedInstance().renewSessionID();
  sessionStatus_.store(1);
  lastLaunchTime_.store(VVANUtil::now());
}

double VivIdedeSession::endSessionTime() const {
  const double duration = VVANUtil::now() - lastLaunchTime_.load();
  // A length above the limit is replaced, not capped: 7300 seconds gives 3600, while exactly 7200
  // stays 7200.
  return duration > kLongestSession ? kReportedForTooLong : duration;
}

void VivIdedeSession::appInactivate(bool terminating) {
  plat::ThreadChecker::mainThread().assertOnValidThread("VivIdedeSession::appInactivate");
  appInBackGround_.store(true);
  // Only the end of a running session makes a session-end record: a second
  // resign, or a terminate after a resign, finds the session ended already.
  const bool sessionWasRunning = sessionStatus_.exchange(2) == 1;
  // Set before the test below, so that a termination takes the direct path even when background
  // tasks are enabled.
  if (terminating) appBeKilling_.store(true);
  const double duration = endSessionTime();
  VivIdedeApp& app = VivIdedeApp::sharedInstance();
  if (!appCrashed_.load() && !appBeKilling_.load() && app.backgroundTaskEnabled()) {
    if (!sessionWasRunning) return;
    app.activeBackgroundTask();
    VivIdedeInternal::sharedInstance().queueSessionEnd(duration);
    return;
  }
  // Terminating or crashing: the session end must reach the cache file now.
  VivIdedeInternal::sharedInstance().handleInactivate(duration, sessionWasRunning);
}

void VivIdedeSession::ensureSessionLaunch() {
  // A session that has ended (status 2) is not restarted here; that waits for the next activation.
  if (sessionStatus_.load() == 0) appActivate();
}

void VivIdedeSession::signInPUID(const std::string& puid, const std::string& provider) {
  if (puid.empty()) {
    VVANLog("ERROR, invalid puid.");
    return;
  }
  // Counted in UTF-16 units: 64 pass, 65 are refused.
  if (plat::text::utf16Length(puid) > 64) {
    VVANLog("ERROR, puid's max length is 64 byte.");
    return;
  }
  if (plat::text::utf16Length(provider) > 32) {
    VVANLog("ERROR, provider's max length is 32 byte.");
    return;
  }
  VVWorkDispatch::sendEvent(
      plat::Value(plat::Value::Dictionary{{"VRProfileProvider", plat::Value(provider)}, {"VRProfilePUID", plat::Value(puid)}}),
      VVDispatchProfileSignIn);
}

void VivIdedeSession::profileSignOff() { VVWorkDispatch::sendEvent(std::monostate{}, VVDispatchProfileSignOff); }

std::string VivIdedeSession::description() const {
  return plat::format("<%@:   observerRegistered=%d, sessionStatus=%d>", "VivIdedeSession", observerRegistered_.load(),
                      sessionStatus_.load());
}

void VivIdedeSession::resetForTesting() {
  observers_.clear();
  observerRegistered_.store(false);
  appInBackGround_.store(false);
  appBeKilling_.store(false);
  appCrashed_.store(false);
  sessionStatus_.store(0);
  lastLaunchTime_.store(VVANUtil::now());
}
