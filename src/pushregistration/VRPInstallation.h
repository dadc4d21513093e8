#pragma once
// The installation record: the application's key and channel, its device
// token as 64 hex digits, and the settings the facade sets (badge clearing,
// the foreground alert, the notification types asked for), with the address
// of the push message service. One per process; main thread.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/value/value.h"

class VRPInstallation {
 public:
  static constexpr const char* kDefaultChannel = "App Store";
  // A reserved domain that never resolves: a host names the real service
  // with setServiceURL, tests their own server.
  static constexpr const char* kDefaultServiceURL = "http://pushmsg.example.invalid";

  static VRPInstallation& currentInstallation();

  const std::optional<std::string>& appKey() const { return appKey_; }
  void setAppKey(std::optional<std::string> appKey) { appKey_ = std::move(appKey); }
  const std::string& channel() const { return channel_; }
  void setChannel(std::string channel) { channel_ = std::move(channel); }

  // The token handed in last; when there is none (or it was too short to have
  // a hex form), the stored token's; otherwise absent.
  std::optional<std::string> deviceToken() const;
  void setDeviceToken(std::optional<std::string> deviceToken) { deviceToken_ = std::move(deviceToken); }
  // Keeps the data's hex form (none for data shorter than 32 bytes).
  void setDeviceTokenData(const plat::Data& token);

  const std::optional<std::string>& tags() const { return tags_; }
  void setTags(std::optional<std::string> tags) { tags_ = std::move(tags); }
  const std::optional<std::string>& alias() const { return alias_; }
  void setAlias(std::optional<std::string> alias) { alias_ = std::move(alias); }
  int64_t badge() const { return badge_; }
  void setBadge(int64_t badge) { badge_ = badge; }
  uint64_t registerRemoteNotificationTypes() const { return registerRemoteNotificationTypes_; }
  void setRegisterRemoteNotificationTypes(uint64_t types) { registerRemoteNotificationTypes_ = types; }
  bool badgeClear() const { return badgeClear_; }
  void setBadgeClear(bool badgeClear) { badgeClear_ = badgeClear; }
  bool autoAlert() const { return autoAlert_; }
  void setAutoAlert(bool autoAlert) { autoAlert_ = autoAlert; }

  // The base of every request's URL, without a trailing slash.
  const std::string& serviceURL() const { return serviceURL_; }
  void setServiceURL(std::string url) { serviceURL_ = std::move(url); }

  // Back to a fresh record.
  void resetForTesting() { *this = VRPInstallation(); }

 private:
  VRPInstallation() = default;

  std::optional<std::string> appKey_;
  std::string channel_ = kDefaultChannel;
  std::optional<std::string> deviceToken_;
  std::optional<std::string> tags_;
  std::optional<std::string> alias_;
  int64_t badge_ = 0;
  uint64_t registerRemoteNotificationTypes_ = 0;
  bool badgeClear_ = true;
  bool autoAlert_ = true;
  std::string serviceURL_ = kDefaultServiceURL;
};
