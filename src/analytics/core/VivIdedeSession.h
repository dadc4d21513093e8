#pragma once
// Sessions: one stretch of the application in the foreground, from becoming
// active to resigning active, terminating or crashing. Follows the life-cycle
// notifications, measures each session and, at its end, has the session-end
// record made. Also the profile sign-in and sign-off, which split the running
// session. Main thread, except the flags, which the upload worker reads.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/notifications/notification_center.h"

class VivIdedeSession {
 public:
  static constexpr double kLongestSession = 7200;
  static constexpr double kReportedForTooLong = 3600;

  static VivIdedeSession& sharedInstance();

  // Registers for did-become-active (appActivate) and will-resign-active and
  // will-terminate (appInactivate) once; false when already registered. Any
  // thread.
  bool registerObservers();

  // Becoming active: starts a session unless one runs.
  void appActivate();
  // Resigning active or terminating (`terminating`), or a crash (neither).
  void appInactivate(bool terminating = false);
  void beginSessionTime();
  // Seconds since the session began; above 7200 it is reported as 3600.
  double endSessionTime() const;
  // Starts the first session when none has started.
  void ensureSessionLaunch();

  // Any thread: refused arguments are logged and dropped; accepted ones are
  // queued for the main thread.
  static void signInPUID(const std::string& puid, const std::string& provider);
  static void profileSignInPUID(const std::string& puid) { signInPUID(puid, "_adhoc"); }
  static void profileSignInPUID(const std::string& puid, const std::string& provider) {
    signInPUID(puid, provider.empty() ? "_adhoc" : provider);
  }
  static void profileSignOff();

  bool observerRegistered() const { return observerRegistered_.load(); }
  bool appInBackGround() const { return appInBackGround_.load(); }
  void setAppInBackGround(bool value) { appInBackGround_.store(value); }
  bool appBeKilling() const { return appBeKilling_.load(); }
  bool appCrashed() const { return appCrashed_.load(); }
  void setAppCrashed(bool value) { appCrashed_.store(value); }
  int32_t sessionStatus() const { return sessionStatus_.load(); }
  double lastLaunchTime() const { return lastLaunchTime_.load(); }

  std::string description() const;

  void resetForTesting();

 private:
  VivIdedeSession();

  std::atomic<bool> observerRegistered_{false};
  std::atomic<bool> appInBackGround_{false};
  std::atomic<bool> appBeKilling_{false};
  std::atomic<bool> appCrashed_{false};
  std::atomic<int32_t> sessionStatus_{0};
  std::atomic<double> lastLaunchTime_;
  std::vector<plat::ObserverToken> observers_;  // main thread
};
