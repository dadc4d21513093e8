#pragma once
// The application's online parameters and the server's overrides of the
// report policy, the send interval and the refresh interval, fetched at most
// once per refresh interval and kept in the standard user defaults; also the
// house-ad URL. Each refresh ends with "OnlineConfigDidFinishedNotification"
// on the main thread. Any thread; the requests run on the client's second
// queue (or on the caller's thread for the ad URL).

#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/notifications/notification_center.h"
#include "platform/foundation/value/value.h"

class VivIdedeOnlineConfig {
 public:
  static constexpr const char* kFinishedNotification = "OnlineConfigDidFinishedNotification";
  static constexpr const char* kUpdateTimePath = "/v2/get_update_time";
  static constexpr const char* kConfigPath = "/v2/check_config_update";
  static constexpr const char* kAdPath = "/api/get_ad_url";
  // The ad URL is fetched while the caller waits: never for long.
  static constexpr double kAdTimeoutSeconds = 5;
  static constexpr double kDefaultIntervalMinutes = 10;

  static VivIdedeOnlineConfig& sharedInstance();

  // Scheme, host and port of the configuration and house-ad services
  // (configuration; tests point them at a server of their own).
  static void setServiceURLs(std::string configService, std::string adService);

  // A refresh, unless the last accepted one is less than the refresh
  // interval old (a clock set back counts as expired). Before the
  // application key is known, it waits for the key.
  void updateOnlineConfig();
  // The stored parameters (absent when none).
  plat::Value onlineConfig() const;
  // One parameter as text (a number as its text form); nullopt when none.
  std::optional<std::string> onlineConfigWithKey(const std::string& key) const;
  // Blocking: the configuration request, then the ad request when the
  // stored "ad_request" allows; returns this fetch's URL ("" when none).
  std::string fetchAdURLFromServer();
  // The last ad URL fetched ("" when none).
  std::string adURL() const;

  void gotAppkey();
  bool updateOnlineConfigJobFlag() const;

  void resetForTesting();

 private:
  VivIdedeOnlineConfig();

  // On the queue.
  void checkOnlineUpdateTime();
  // The configuration request, then the ad request when `withAdURL`, then
  // the finish notification; the ad URL fetched ("" when none).
  std::string fetchOnlineConfig(bool withAdURL);
  std::optional<plat::Value::Dictionary> downloadOnlineConfigParams(const std::string& url);
  plat::Value::Dictionary configureData() const;
  void saveConfigure(const plat::Value::Dictionary& reply);
  std::string prepareFetchAdURL();
  plat::Value::Dictionary adConfigData() const;
  std::string parseADData(const plat::Data& body);
  void setAdURL(std::string url);
  void postOnlineConfigDidFinishedNotification();

  mutable std::mutex mutex_;  // the host's threads, the queue and the key's notification
  bool updateOnlineConfigJobFlag_ = false;
  std::string adURL_;
  plat::ObserverToken gotAppkeyObserver_;
};
