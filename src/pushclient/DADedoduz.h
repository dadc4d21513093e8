#pragma once
// The push client's face to the application: class-level calls made on the
// main thread at launch, for every new device token and for every remote
// notification. The client core behind it (PSHClient on its own thread) is
// not built yet, so the facade does what shows without it: it starts the
// client's log, writes the version banner, and keeps the device token and
// each notification with its report code for the core to take over.

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/device/application_state.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/foundation/value/value.h"

class DADedoduz {
 public:
  // Report codes of a remote notification: opened at launch, else by the
  // application state it arrived in (PSHAppStateReportCodes, indexed by the
  // state value), 2000 for any other state.
  static constexpr int32_t kReportCodeAtLaunch = 2003;
  static constexpr int32_t PSHAppStateReportCodes[3] = {2001, 2002, 2004};
  static constexpr int32_t kReportCodeOtherState = 2000;

  struct RemoteNotificationReport {
    int32_t code = 0;
    plat::Value payload;
  };

  // The one instance, made on first use; lives for the process.
  static DADedoduz& sharedService();

  // Starts the log at INFO, writes the banner, makes the shared instance and
  // reports the launch options' remote-notification payload (opened at launch).
  static void setupWithOption(const plat::Value& launchOptions);
  static void registerDeviceToken(const std::vector<uint8_t>& deviceToken);
  // A notification received while the application runs, in whatever state.
  static void handleRemoteNotification(const plat::Value& payload);

  // The banner setupWithOption writes (after the "VAredLog: " prefix).
  static std::string versionBanner();
  static int32_t reportCodeFor(bool atLaunch, plat::ApplicationState state);

  // ---- instance twins ----
  void updateDeviceToken(const std::vector<uint8_t>& deviceToken);
  // A nil or empty payload is ignored.
  void handleRemoteNotificationAtLaunch(const plat::Value& payload, bool atLaunch);

  // ---- what the facade keeps for the client ----
  const std::optional<std::vector<uint8_t>>& deviceToken() const { return deviceToken_; }
  // In the order they arrived.
  const std::vector<RemoteNotificationReport>& remoteNotificationReports() const { return reports_; }
  bool isSetUp() const { return setUp_; }

  // Back to a fresh instance.
  void resetForTesting();

 private:
  DADedoduz() = default;

  plat::ThreadChecker threadChecker_;
  bool setUp_ = false;
  std::optional<std::vector<uint8_t>> deviceToken_;
  std::vector<RemoteNotificationReport> reports_;
};
