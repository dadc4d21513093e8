#pragma once
// The analytics client's face to the application: class-level calls only,
// safe from any thread. Settings take effect at once; everything that records
// data is queued for the main thread, where the client keeps its records.
// The application starts it once at launch.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "analytics/core/VivIdedeApp.h"
#include "analytics/services/VivIdedeCheckUpdate.h"
#include "platform/foundation/value/value.h"
#include "platform/location/location.h"

class VivIdede {
 public:
  static constexpr const char* kSDKVersion = "3.5.8";
  static constexpr const char* vvGotAppkeyNotification = VivIdedeApp::kGotAppkeyNotification;

  // ---- settings ----
  // Empty texts are ignored.
  static void setAppVersion(const std::string& version);
  static void setCrashReportEnabled(bool enabled);
  static void setLogEnabled(bool enabled);
  static void setBackgroundTaskEnabled(bool enabled);
  static void setEncryptEnabled(bool enabled);
  // Seconds between sends under the send-interval policy: 90 to 86400,
  // anything else becomes 90.
  static void setLogSendInterval(double seconds);
  // Upper bound of the random delay of a send: 0 to 1800 seconds.
  static void setLatency(int32_t seconds);
  static void setWrapperType(const std::string& type);
  static void setWrapperVersion(const std::string& version);
  static void setWrapperTypeWrapperVersion(const std::string& type, const std::string& version);

  // ---- pages ----
  static void logPageView(const std::string& pageName, int32_t seconds);
  static void beginLogPageView(const std::string& pageName);
  static void endLogPageView(const std::string& pageName);

  // ---- events ----
  static void event(const std::string& eventID);
  static void event(const std::string& eventID, const std::string& label);
  static void eventAcc(const std::string& eventID, int64_t acc);
  static void eventLabelAcc(const std::string& eventID, const std::string& label, int64_t acc);
  static void event(const std::string& eventID, const plat::Value::Dictionary& attributes);
  // A counter other than 0 is added to the attributes as "__ct__".
  static void eventAttributesCounter(const std::string& eventID, const plat::Value::Dictionary& attributes,
                                     int32_t counter);
  static void beginEvent(const std::string& eventID);
  static void endEvent(const std::string& eventID);
  static void beginEvent(const std::string& eventID, const std::string& label);
  static void endEvent(const std::string& eventID, const std::string& label);
  static void beginEventPrimarykey(const std::string& eventID, const std::string& primaryKey,
                                   const plat::Value::Dictionary& attributes);
  static void endEventPrimarykey(const std::string& eventID, const std::string& primaryKey);
  // Durations in milliseconds: the plain form takes 0 to 7,199,999, the
  // labelled and keyed forms 1 to 7,199,999.
  static void eventDurations(const std::string& eventID, int32_t ms);
  static void eventLabelDurations(const std::string& eventID, const std::string& label, int32_t ms);
  static void eventAttributesDurations(const std::string& eventID, const plat::Value::Dictionary& attributes,
                                       int32_t ms);

  // ---- location ----
  // Reported with the next session end; a zero coordinate is refused.
  static void setLatitude(double latitude, double longitude);
  // The same with a location fix's coordinate.
  static void setLocation(const plat::Location& location);

  static bool isJailbroken();

  // ---- start ----
  // Starts a session as becoming active would.
  static void startSession();
  static void startWithAppkey(const std::string& appkey);
  // An empty key is logged and starts nothing. The stored report policy,
  // when there is one, wins over `reportPolicy`; an empty channel keeps the
  // one set before. The first start follows the application's life cycle and
  // installs crash capture; every start schedules the first session.
  static void startWithAppkey(const std::string& appkey, int32_t reportPolicy, const std::string& channelId);

  // ---- online parameters ----
  // A refresh at most once per refresh interval, in the background; its end
  // is announced with "OnlineConfigDidFinishedNotification".
  static void updateOnlineConfig();
  // One stored parameter as text; nullopt when none.
  static std::optional<std::string> getConfigParams(const std::string& key);
  // All stored parameters (absent when none).
  static plat::Value getConfigParams();
  // Blocking: the house-ad URL ("" when none).
  static std::string getAdURL();

  // ---- update check ----
  // Asks the update service in the background; a newer version shows an
  // alert whose second button opens the application's page. The titles given
  // stay for later checks.
  static void checkUpdate();
  static void checkUpdate(const std::string& title, const std::string& cancelButtonTitle,
                          const std::string& otherButtonTitles);
  // Every reply goes to the delegate's method instead, on the main thread.
  template <class Delegate>
  static void checkUpdateWithDelegate(const std::shared_ptr<Delegate>& delegate,
                                      VivIdedeCheckUpdate::Selector<Delegate> selector) {
    VivIdedeCheckUpdate::sharedInstance().checkUpdateWithDelegate(delegate, selector);
  }
};
