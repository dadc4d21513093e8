#include "analytics_world.h"

#include "analytics/VivIdede.h"
#include "analytics/core/VVANWorker.h"
#include "analytics/core/VivIdedeApp.h"
#include "analytics/core/VivIdedeCrashCatch.h"
#include "analytics/core/VivIdedeEnvelope.h"
#include "analytics/core/VivIdedeInternal.h"
#include "analytics/core/VivIdedeJob.h"
#include "analytics/core/VivIdedeLocation.h"
#include "analytics/core/VivIdedeSession.h"
#include "analytics/core/VivIdedeThrift.h"
#include "analytics/services/VivIdedeCheckUpdate.h"
#include "analytics/services/VivIdedeGameAnalytics.h"
#include "analytics/services/VivIdedeOnlineConfig.h"
#include "platform/device/application_notifications.h"
#include "platform/device/background_tasks.h"
#include "platform/foundation/clock/random.h"
#include "platform/foundation/notifications/notification_center.h"

namespace antest {

AnalyticsWorld::AnalyticsWorld(const std::filesystem::path& deviceParent)
    : environment_({.sharedClock = true, .device = true}, deviceParent) {
  device().setInfoDictionary({{"CFBundleIdentifier", plat::Value(hbtest::TempDevice::kBundleIdentifier)},
                              {"CFBundleVersion", plat::Value("1.0")},
                              {"CFBundleShortVersionString", plat::Value("1.0.0")},
                              {"CFBundleDisplayName", plat::Value("Demo")}});
  plat::Random::shared().seed(20240601);
  resetClient();
}

// The client's objects outlive the test: they are put back while the
// environment still stands.
AnalyticsWorld::~AnalyticsWorld() { resetClient(); }

void AnalyticsWorld::runUntilIdle() { environment_.runUntilIdle(); }

void AnalyticsWorld::advance(double seconds) { environment_.fastForwardBySeconds(seconds); }

void AnalyticsWorld::becomeActive() {
  plat::NotificationCenter::defaultCenter().post(plat::UIApplicationDidBecomeActiveNotification);
}

void AnalyticsWorld::resignActive() {
  plat::NotificationCenter::defaultCenter().post(plat::UIApplicationWillResignActiveNotification);
}

void AnalyticsWorld::terminate() {
  plat::NotificationCenter::defaultCenter().post(plat::UIApplicationWillTerminateNotification);
}

void AnalyticsWorld::start(int32_t reportPolicy) {
  VivIdede::startWithAppkey(kAppKey, reportPolicy, "企业分发版");
  runUntilIdle();
}

void AnalyticsWorld::resetClient() {
  runUntilIdle();
  VivIdedeCrashCatch::resetForTesting();
  VivIdedeSession::sharedInstance().resetForTesting();
  VivIdedeInternal::sharedInstance().resetForTesting();
  VivIdedeApp::sharedInstance().resetForTesting();
  VivIdedeJob::sharedInstance().resetForTesting();
  VivIdedeLocation::sharedInstance().resetForTesting();
  VivIdedeEnvelope::sharedInstance().resetForTesting();
  VivIdedeThrift::sharedInstance().resetForTesting();
  VivIdedeGameAnalytics::sharedInstance().resetForTesting();
  VivIdedeOnlineConfig::sharedInstance().resetForTesting();
  VivIdedeCheckUpdate::sharedInstance().resetForTesting();
  VVANWorker::setUploadURLs({"http://alog.analytics.example.invalid/app_logs"});
  setAccess("");
  plat::BackgroundTasks::shared().reset();
}

void AnalyticsWorld::setAccess(std::string access) {
  VivIdedeJob::setAccessSource([access] { return access; });
}

void AnalyticsWorld::relaunch() { resetClient(); }

}  // namespace antest
