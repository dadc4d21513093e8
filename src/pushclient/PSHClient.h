#pragma once
// The push client's core: the application's facts gathered at start, the
// bundle configuration, the provisioning profile's push environment, and the
// objects that do the work (identity store, tags/alias manager, message
// centre, page timing, network service with its TCP and report sessions).
// The facade hands every call to it on the push client thread.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/notifications/notification_center.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/foundation/runloop/timer.h"
#include "platform/foundation/url/url.h"
#include "platform/foundation/value/value.h"
#include "pushclient/model/PSHPageFlow.h"
#include "pushclient/model/PSHPushConfig.h"
#include "pushclient/model/PSHTagAlias.h"
#include "pushclient/network/PSHNetworkService.h"
#include "pushclient/network/PSHSessionClient.h"

class PSHCaughtExceptionHandler;
class PSHFileCache;
class PSHHttpSession;
class PSHKeychain;

// Values of apsEnvironment: what the provisioning profile says, or why it
// says nothing.
enum PSHApsEnvironment : int32_t {
  PSHApsEnvironmentNotRead = 0,
  PSHApsEnvironmentDevelopment = 1,
  PSHApsEnvironmentProduction = 2,
  PSHApsEnvironmentNoProfileUrl = -1,
  PSHApsEnvironmentUnreadable = -2,
  PSHApsEnvironmentNoEntry = -3,
  PSHApsEnvironmentUnknownValue = -4,
};

// Lives on the push client thread from its first call on; only
// readRegistrationID may be called from any thread.
class PSHClient : public PSHSessionClient, public std::enable_shared_from_this<PSHClient> {
 public:
  static constexpr double kDeviceTokenCheckSeconds = 10.0;
  // How many times a missing device token is written on the system log.
  static constexpr int64_t kDeviceTokenChecksProduction = 5;
  static constexpr int64_t kDeviceTokenChecksDevelopment = 100;
  static constexpr const char* kDeviceTokenMissingText =
      "Not get deviceToken yet. Maybe: your certificate not configured APNs? or current network is not so good so "
      "APNs registration failed?  or there is no APNs register code? Please refer to VAred docs.";

  // The one instance of the process, made on first use. Made on any thread;
  // it belongs to the push client thread from its first call there.
  static std::shared_ptr<PSHClient> sharedClient();
  // Lets the next sharedClient make a fresh instance. The old one must have
  // been closed on its thread.
  static void resetSharedClientForTesting();

  ~PSHClient() override;
  PSHClient(const PSHClient&) = delete;
  PSHClient& operator=(const PSHClient&) = delete;

  // ---- the facts the facade gathers at start ----
  void setSystemVersion(std::string version);
  void setBundleIdentifier(std::string identifier);
  void setBundleVersion(uint32_t version);
  void setPushConfigUrl(std::optional<plat::Url> url);
  void setEmProvisionUrl(std::optional<plat::Url> url);
  void setModelName(std::string name);
  void setRunInSimulator(bool simulator);

  // Loads the configuration and makes the collaborators; without a bundle
  // identifier or a loadable configuration the client stays inert.
  void setup();
  // Drops the collaborators (and stops capturing crashes).
  void close();

  void setDebugMode();
  void setCloseMode();
  // The first call starts capturing crashes into the report session.
  void setCrashLogON();
  void removeCrashReport();

  [[nodiscard]] bool loadPushConfig();
  void loadApsEnvironment();
  // The environment an "embedded.mobileprovision" names (see PSHApsEnvironment).
  static int32_t apsEnvironmentOfProfile(const std::optional<std::filesystem::path>& profile);

  // Taken once per process; a second token is refused with a warning.
  void updateDeviceToken(const std::vector<uint8_t>& token);
  void setTagAlias(PSHSetTagAliasArg arg);
  // Seconds since 1970.
  void reportLaunch(double time);
  void reportInactive(double time);
  void setBadgeNumberReport(int64_t badge);
  // [report code, payload].
  void handleRemoteNotification(const plat::Value& codeAndPayload);
  void onDidBecomeActive();
  void setViewStart(const std::optional<std::string>& pageName);
  void setViewStop(const std::optional<std::string>& pageName);
  void setViewLogSecond(const plat::Value& nameAndSeconds);
  void setLatitude(const plat::Value& location);
  void synchronizeData();

  // Any thread: the registration id in the keychain now, nullopt when there
  // is none (or the client is not set up).
  std::optional<std::string> readRegistrationID() const;

  // Each byte as two lower-case hexadecimal digits.
  static std::string stringWithDeviceToken(const std::vector<uint8_t>& token);

  void startDeviceTokenUpdatedCheckTimer();
  void stopDeviceTokenUpdatedCheckTimer();
  void checkDeviceTokenUpdated();

  // ---- state ----
  const std::optional<plat::Url>& emProvisionUrl() const { return emProvisionUrl_; }
  const std::optional<plat::Url>& pushConfigUrl() const { return pushConfigUrl_; }
  const std::shared_ptr<PSHPushConfig>& pushConfig() const { return pushConfig_; }
  bool isSimulator() const { return isSimulator_; }
  bool isReportCrash() const { return isReportCrash_; }
  const std::shared_ptr<PSHPageFlowSession>& pageFlowController() const { return pageFlowController_; }
  const std::shared_ptr<plat::NotificationCenter>& clientNotificationCenter() const {
    return clientNotificationCenter_;
  }
  const std::shared_ptr<PSHNetworkService>& networkService() const { return networkService_; }
  // The network service's report session; null before setup.
  std::shared_ptr<PSHHttpSession> reportSession() const;
  int64_t deviceTokenCheckCount() const { return deviceTokenCheckCount_; }
  bool isDeviceTokenCheckTimerRunning() const { return deviceTokenCheckTimer_.isRunning(); }
  double becomeActiveTime() const { return becomeActiveTime_; }

  // ---- PSHSessionClient ----
  std::shared_ptr<PSHUserDefaults> userDefaults() const override { return userDefaults_; }
  bool deviceTokenUpdated() const override { return deviceTokenUpdated_; }
  PSHServerEndpoints serverEndpoints() const override;
  std::string bundleIdentifier() const override { return bundleIdentifier_; }
  uint32_t bundleVersion() const override { return bundleVersion_; }
  std::string systemVersion() const override { return systemVersion_; }
  std::string modelName() const override { return modelName_; }
  std::string channel() const override;
  int32_t configApsEnvironment() const override;
  int32_t apsEnvironment() const override { return apsEnvironment_; }
  std::shared_ptr<PSHMessageCenter> messageCenter() const override { return messageCenter_; }
  std::shared_ptr<PSHTagAlias> tagAliasMng() const override { return tagAliasMng_; }

 private:
  PSHClient();

  plat::ThreadChecker threadChecker_;
  std::string systemVersion_;
  std::string bundleIdentifier_;
  uint32_t bundleVersion_ = 0;
  std::optional<plat::Url> pushConfigUrl_;
  std::optional<plat::Url> emProvisionUrl_;
  std::string modelName_;
  bool isSimulator_ = false;
  bool deviceTokenUpdated_ = false;
  bool isReportCrash_ = false;
  int32_t apsEnvironment_ = PSHApsEnvironmentNotRead;

  std::shared_ptr<PSHPushConfig> pushConfig_;
  std::shared_ptr<plat::NotificationCenter> clientNotificationCenter_;
  std::shared_ptr<PSHTagAlias> tagAliasMng_;
  std::shared_ptr<PSHMessageCenter> messageCenter_;
  std::shared_ptr<PSHFileCache> fileCache_;
  std::shared_ptr<PSHPageFlowSession> pageFlowController_;
  std::shared_ptr<PSHUserDefaults> userDefaults_;
  std::shared_ptr<PSHNetworkService> networkService_;
  // The network service owns the report session.
  std::weak_ptr<PSHHttpSession> reportSession_;
  std::unique_ptr<PSHCaughtExceptionHandler> crashHandler_;

  plat::Timer deviceTokenCheckTimer_;
  int64_t deviceTokenCheckCount_ = 0;
  double becomeActiveTime_ = 0;

  // readRegistrationID runs on the caller's thread: it reaches the identity
  // store's keychain only through this copy, set on the push thread.
  mutable std::mutex registrationKeychainMutex_;
  std::shared_ptr<PSHKeychain> registrationKeychain_;
};
