#pragma once
// The page's geolocation: one-shot position requests and continuous watches
// over one location manager, answered with position dictionaries (or
// {"code", "message"} errors) through the command delegate.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "bridge/HBPlugin.h"
#include "platform/location/location_manager.h"
#include "plugins/Geolocation/HBLocationData.h"

// Error codes of the page's answers.
enum HBLocationErrorCode : uint32_t {
  HBLocationPermissionDenied = 1,
  HBLocationPositionUnavailable = 2,
};

// Main thread only; held by std::shared_ptr (the manager holds it weakly as
// its delegate). The service runs while a one-shot request or a watch waits
// for positions: it stops when an update finds no watch, when the last watch
// goes with no request pending, on stopLocation, on a failure and on a page
// reset; a stop that leaves requests unanswered answers them with
// HBLocationPositionUnavailable.
class HBLocation : public HBPlugin, public plat::LocationManagerDelegate {
 public:
  explicit HBLocation(const std::shared_ptr<plat::WebView>& webView);
  ~HBLocation() override;

  void pluginInitialize() override;
  void onReset() override;

  // Argument: enable high accuracy. One position (the last fix at once when
  // the service already runs in that mode), or an error.
  void getLocation(const HBInvokedUrlCommand& command);
  // Arguments: the page's watch id, enable high accuracy. A position at every
  // update, on a kept callback; a second watch with the same id replaces the
  // first.
  void addWatch(const HBInvokedUrlCommand& command);
  // Argument: the watch id. No answer.
  void clearWatch(const HBInvokedUrlCommand& command);
  // No answer.
  void stopLocation(const HBInvokedUrlCommand& command);

  bool isLocationServicesEnabled() const;
  // Not determined counts: starting asks the user.
  bool isAuthorized() const;
  void startLocation(bool enableHighAccuracy);
  void _stopLocation();
  // The last fix (keepCallback as given) or, before the first, the error
  // object of code HBLocationPositionUnavailable; nothing before any request.
  void returnLocationInfo(const std::string& callbackId, bool keepCallback);
  // {"code", "message"} with status 9 to every waiting request (which then
  // ends) and every watch (which stays).
  void returnLocationError(uint32_t errorCode, const std::optional<std::string>& message);

  void locationManagerDidUpdateToLocation(plat::LocationManager& manager, const plat::Location& newLocation,
                                          const std::optional<plat::Location>& oldLocation) override;
  void locationManagerDidFailWithError(plat::LocationManager& manager, const plat::Error& error) override;
  void locationManagerDidChangeAuthorizationStatus(plat::LocationManager& manager,
                                                   plat::AuthorizationStatus status) override;

  // The position answer for a fix: timestamp (milliseconds since 1970),
  // velocity, altitudeAccuracy, accuracy, heading, altitude, latitude,
  // longitude, all doubles as the fix gives them.
  static plat::Value positionAnswer(const plat::Location& location);

  const std::shared_ptr<plat::LocationManager>& locationManager() const { return locationManager_; }
  const std::optional<HBLocationData>& locationData() const { return locationData_; }
  bool isLocationStarted() const { return locationStarted_; }
  bool isHighAccuracyEnabled() const { return highAccuracyEnabled_; }

 private:
  // The manager hears this plugin from the first moment an owner holds it.
  void adoptManager();
  HBLocationData& data();
  void send(HBPluginResult& result, const std::optional<std::string>& callbackId);

  std::shared_ptr<plat::LocationManager> locationManager_;
  std::optional<HBLocationData> locationData_;
  bool locationStarted_ = false;
  bool highAccuracyEnabled_ = false;
};
