#pragma once
// The analytics client's settings for this run: the application key, the
// channel, the reported application version, the report policy and interval,
// and the switches the host may turn. One instance, made on first use. The
// host may change settings from any thread; the client reads them from the
// main thread and the upload worker, so every field is guarded.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

class VivIdedeApp {
 public:
  // Report policies.
  static constexpr int32_t ReportPolicyRealtime = 0;
  static constexpr int32_t ReportPolicyBatch = 1;
  static constexpr int32_t ReportPolicySendInterval = 6;
  static constexpr const char* kStoredReportPolicyKey = "report_policy";
  // Posted once the application key is set; work asked for before waits for it.
  static constexpr const char* kGotAppkeyNotification = "vvGotAppkeyNotification";
  static constexpr const char* kStoredReportIntervalKey = "ruriv_report_interval";
  static constexpr double kDefaultLogSendInterval = 90.0;
  static constexpr double kMaxLogSendInterval = 86400.0;

  static VivIdedeApp& sharedInstance();

  // 1 and 6 stand; 0 only while debugging (never in this client); anything
  // else becomes 1.
  static int32_t verifyReportPolicy(int32_t policy);

  std::optional<std::string> appid() const;
  void setAppid(std::string appid);
  std::string channel() const;
  void setChannel(std::string channel);
  // The main bundle's "CFBundleVersion" until the host sets another.
  std::string appVersion() const;
  void setAppVersion(std::string version);

  // The stored "report_policy", verified, when one is stored (another client
  // writes that key too, so it is checked before use); it then becomes the
  // field. Else the field.
  int32_t reportPolicy();
  // Keeps the verified policy in the field only, never in the store.
  void setReportPolicy(int32_t policy);

  double logSendInterval() const;
  // Below 90 or above 86400 becomes 90; stored under "ruriv_report_interval".
  void setLogSendInterval(double seconds);

  bool logEnabled() const;
  void setLogEnabled(bool enabled);
  bool encryptEnabled() const { return encryptEnabled_.load(); }
  void setEncryptEnabled(bool enabled) { encryptEnabled_.store(enabled); }
  bool backgroundTaskEnabled() const { return backgroundTaskEnabled_.load(); }
  void setBackgroundTaskEnabled(bool enabled) { backgroundTaskEnabled_.store(enabled); }
  bool crashReportEnabled() const { return crashReportEnabled_.load(); }
  // Turning it on installs crash capture (once) and listens for crashes;
  // turning it off stops recording them (the handlers stay).
  void setCrashReportEnabled(bool enabled);
  bool appCrashedHandlerInstalled() const { return appCrashedHandlerInstalled_.load(); }

  // Begins a background task when enabled and none is held; the task ends
  // when its time runs out. Any thread.
  void activeBackgroundTask();
  int64_t backgroundTaskIdentifier() const { return backgroundTaskIdentifier_.load(); }

  // Writes the line that says the client was used before it was started.
  void noAppKeyException() const;
  std::string description() const;

  void resetForTesting();

 private:
  VivIdedeApp();

  mutable std::mutex mutex_;  // the texts and the interval
  std::optional<std::string> appid_;
  std::string channel_ = "App Store";
  std::string appVersion_;
  double logSendInterval_ = kDefaultLogSendInterval;

  std::atomic<int32_t> reportPolicy_{0};
  std::atomic<bool> encryptEnabled_{false};
  std::atomic<bool> backgroundTaskEnabled_{true};
  std::atomic<bool> crashReportEnabled_{true};
  std::atomic<bool> appCrashedHandlerInstalled_{false};
  std::atomic<int64_t> backgroundTaskIdentifier_{0};
};
