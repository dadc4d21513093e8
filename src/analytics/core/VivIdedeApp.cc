/*
 * Holds the client's settings for reads and writes from several threads: the texts and the
 * interval under one mutex, the switches and the policy as atomics. The interval is read from the
 * store when the object is made and written there when set, while a stored policy is looked up at
 * each read and wins over the field. Setting the crash switch also installs or stops crash
 * capture. A background task is claimed through its identifier before it begins.
 */
#include "analytics/core/VivIdedeApp.h"

#include "analytics/core/VivIdedeCrashCatch.h"
#include "analytics/storage/VivIdedeConfig.h"
#include "analytics/utilities/VVANLog.h"
#include "analytics/utilities/VVANUtil.h"
#include "platform/device/background_tasks.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/run_loop.h"

namespace {

std::string bundleVersion() { return VVANUtil::appVersionString(std::string_view()); }

double storedLogSendInterval() {
  // An entry that is missing or not a number gives 90 seconds.
  const plat::Value stored = VivIdedeConfig::configureWithKey(VivIdedeApp::kStoredReportIntervalKey);
  return stored.isNumber() ? stored.doubleValue() : VivIdedeApp::kDefaultLogSendInterval;
}

}  // namespace

VivIdedeApp& VivIdedeApp::sharedInstance() {
  static VivIdedeApp* app = new VivIdedeApp();  // lives as long as the process
  return *app;
}

VivIdedeApp::VivIdedeApp() : appVersion_(bundleVersion()), logSendInterval_(storedLogSendInterval()) {}

int32_t VivIdedeApp::verifyReportPolicy(int32_t policy) {
  if (policy == ReportPolicyBatch || policy == ReportPolicySendInterval) return policy;
  if (policy == ReportPolicyRealtime && VVANUtil::isDebugging()) return policy;
  return ReportPolicyBatch;
}

std::optional<std::string> VivIdedeApp::appid() const {
  std::lock_guard lock(mutex_);
  return appid_;
}

void VivIdedeApp::setAppid(std::string appid) {
  std::lock_guard lock(mutex_);
  appid_ = std::move(appid);
}

std::string VivIdedeApp::channel() const {
  std::lock_guard lock(mutex_);
  return channel_;
}

void VivIdedeApp::setChannel(std::string channel) {
  std::lock_guard lock(mutex_);
  channel_ = std::move(channel);
}

std::string VivIdedeApp::appVersion() const {
  std::lock_guard lock(mutex_);
  return appVersion_;
}

void VivIdedeApp::setAppVersion(std::string version) {
  std::lock_guard lock(mutex_);
  appVersion_ = std::move(version);
}

int32_t VivIdedeApp::reportPolicy() {
  const plat::Value stored = VivIdedeConfig::configureWithKey(kStoredReportPolicyKey);
  if (stored.isNumber() || stored.isString()) {
    // Overwrites what setReportPolicy kept, so the host's choice holds only while no number or
    // string is stored. A stored 5 becomes 1.
    reportPolicy_.store(verifyReportPolicy(static_cast<int32_t>(stored.integerValue())));
  }
  return reportPolicy_.load();
}

void VivIdedeApp::setReportPolicy(int32_t policy) { reportPolicy_.store(verifyReportPolicy(policy)); }

double VivIdedeApp::logSendInterval() const {
  std::lock_guard lock(mutex_);
  return logSendInterval_;
}

void VivIdedeApp::setLogSendInterval(double seconds) {
  // NaN fails both comparisons, so it is tested as "not within".
  if (!(seconds >= kDefaultLogSendInterval && seconds <= kMaxLogSendInterval)) seconds = kDefaultLogSendInterval;
  // Stored before the mutex is taken, so the lock is not held during the store's own work.
  VivIdedeConfig::setConfigure(plat::Value(seconds), kStoredReportIntervalKey);
  std::lock_guard lock(mutex_);
  logSendInterval_ = seconds;
}

bool VivIdedeApp::logEnabled() const { return VVANLogEnabled(); }

void VivIdedeApp::setLogEnabled(bool enabled) { VVANSetLogEnabled(enabled); }

void VivIdedeApp::setCrashReportEnabled(bool enabled) {
  crashReportEnabled_.store(enabled);
  // exchange returns the old flag, so of several calls with the same value just one stops or
  // installs. This flag starts false, so the first call with true installs capture although
  // crashReportEnabled_ starts true.
  if (!enabled && appCrashedHandlerInstalled_.exchange(false)) {
    VivIdedeCrashCatch::stopRecording();
  } else if (enabled && !appCrashedHandlerInstalled_.exchange(true)) {
    VivIdedeCrashCatch::install();
  }
}

void VivIdedeApp::activeBackgroundTask() {
  if (!backgroundTaskEnabled()) return;
  int64_t expected = plat::BackgroundTasks::kInvalid;
  // Claimed before the task begins, so that two threads never begin two.
  constexpr int64_t kBeginning = -1;
  // Fails when a task is held or another thread is beginning one; the call then returns without
  // waiting.
  if (!backgroundTaskIdentifier_.compare_exchange_strong(expected, kBeginning)) return;
  const int64_t identifier = plat::BackgroundTasks::shared().begin([this] {
    plat::RunLoop::main().post([this] {
      // Reads the identifier and frees the field in one step, so it is ended once and a later call
      // can begin a new task.
      const int64_t held = backgroundTaskIdentifier_.exchange(plat::BackgroundTasks::kInvalid);
      if (held > 0) plat::BackgroundTasks::shared().end(held);
    });
  });
  backgroundTaskIdentifier_.store(identifier);
}

void VivIdedeApp::noAppKeyException() const {
  plat::log("ZADAV: appkey can not be found or not valid. VivIdede methods must be called after [VivIdede "
            "startWithAppkey...]!");
}

std::string VivIdedeApp::description() const {
  // Covers the texts and the interval; the atomics are read one by one, so a change made meanwhile
  // may show in part.
  std::lock_guard lock(mutex_);
  return plat::format("<%@: logEnabled=%d, crashReportEnabled=%d, sendInterval=%f, reportPolicy=%d, appVersion=%@, "
                      "appid=%@, channel=%@>",
                      "VivIdedeApp", VVANLogEnabled(), crashReportEnabled_.load(), logSendInterval_,
                      reportPolicy_.load(), appVersion_, appid_.value_or("(null)"), channel_);
}

void VivIdedeApp::resetForTesting() {
  {
    std::lock_guard lock(mutex_);
    appid_.reset();
    channel_ = "App Store";
    appVersion_ = bundleVersion();
    // Read from the store again, so an interval stored earlier outlives the reset.
    logSendInterval_ = storedLogSendInterval();
  }
  VVANSetLogEnabled(false);
  reportPolicy_.store(0);
  encryptEnabled_.store(false);
  backgroundTaskEnabled_.store(true);
  crashReportEnabled_.store(true);
  // Clears the flag without stopping capture; the next call that turns reporting on runs install
  // again, which returns early while capture is on.
  appCrashedHandlerInstalled_.store(false);
  backgroundTaskIdentifier_.store(0);
}
