/*
 * Answers the page's position requests and watches from one location manager. getLocation queues a
 * callback and addWatch stores one under its watch id; both call startLocation when the service is
 * off or runs at another accuracy. A new position arrives in locationManagerDidUpdateToLocation,
 * which stores it, answers and empties the queue, then answers the watches or, with none left,
 * stops the service. Failures reach the same two lists through returnLocationError.
 * locationStarted_ and highAccuracyEnabled_ decide whether a start is needed, and adoptManager
 * makes this plugin the manager's delegate so that updates arrive here.
 */
#include "plugins/Geolocation/HBLocation.h"

#include "bridge/HBCommandDelegate.h"
#include "bridge/HBPluginResult.h"
#include "platform/foundation/bundle/bundle.h"
#include "platform/foundation/log/log.h"

namespace {

constexpr const char* kServicesDisabledMessage = "Location services are disabled.";
constexpr const char* kServicesNotEnabledMessage = "Location services are not enabled.";
constexpr const char* kUndecidedMessage = "User undecided on application's use of location services.";
constexpr const char* kRestrictedMessage = "Application's use of location services is restricted.";
constexpr const char* kNoUsageDescriptionLine =
    "[Warning] No NSLocationAlwaysUsageDescription or NSLocationWhenInUseUsageDescription key is defined in the "
    "Info.plist file.";
constexpr const char* kMissingWatchIdMessage = "A watch needs its id.";
constexpr const char* kAlwaysUsageKey = "NSLocationAlwaysUsageDescription";
constexpr const char* kWhenInUseUsageKey = "NSLocationWhenInUseUsageDescription";
constexpr const char* kFailureReasonKey = "NSLocalizedFailureReason";

// Metres the device must move before the next update, for high and for low accuracy.
constexpr double kHighAccuracyDistanceFilter = 5.0;
constexpr double kLowAccuracyDistanceFilter = 10.0;

// A missing argument counts as false, so low accuracy is the default.
bool argumentIsTrue(const HBInvokedUrlCommand& command, size_t index) {
  return command.argumentAtIndex(index, plat::Value(false)).boolValue();
}

// The page keys its watches by text; a number is taken by its decimal form.
std::optional<std::string> watchIdArgument(const HBInvokedUrlCommand& command) {
  // Text "7" and the number 7 should name the same watch, so a watch added with one form can be
  // cleared with the other. Any other type gives no id.
  const plat::Value id = command.argumentAtIndex(0);
  if (id.isString()) return id.asString();
  if (id.isNumber()) return id.description();
  return std::nullopt;
}

bool mainBundleHas(const char* key) {
  std::shared_ptr<plat::Bundle> bundle = plat::Bundle::mainBundle();
  return bundle && !bundle->objectForInfoDictionaryKey(key).isAbsent();
}

// Builds the code and message pair the page's failure callback gets; without a message the text is
// empty, so the key is present either way.
HBPluginResult errorAnswer(uint32_t code, const std::optional<std::string>& message) {
  return HBPluginResult(HBPluginResultStatusError, plat::Value::dictionary({{"code", static_cast<int64_t>(code)},
                                                                            {"message", message.value_or("")}}));
}

}  // namespace

HBLocation::HBLocation(const std::shared_ptr<plat::WebView>& webView)
    : HBPlugin(webView), locationManager_(plat::LocationManager::create()) {
  addAction("getLocation", &HBLocation::getLocation);
  addAction("addWatch", &HBLocation::addWatch);
  addAction("clearWatch", &HBLocation::clearWatch);
  addAction("stopLocation", &HBLocation::stopLocation);
}

// The manager is told to forget its delegate before the plugin's members go away.
HBLocation::~HBLocation() { locationManager_->setDelegate({}); }

void HBLocation::pluginInitialize() { adoptManager(); }

// Makes the plugin the manager's delegate once. This cannot happen in the constructor, where no
// shared pointer owns the object yet and weak_from_this is empty. getLocation and addWatch call it
// again in case pluginInitialize has not set it; with a delegate in place it does nothing.
void HBLocation::adoptManager() {
  if (locationManager_->delegate()) return;
  std::shared_ptr<HBLocation> self = std::static_pointer_cast<HBLocation>(weak_from_this().lock());
  if (self) locationManager_->setDelegate(std::weak_ptr<plat::LocationManagerDelegate>(self));
}

// Creates the record on first use, so methods that only read locationData_ must check it first.
HBLocationData& HBLocation::data() {
  if (!locationData_) locationData_.emplace();
  return *locationData_;
}

void HBLocation::send(HBPluginResult& result, const std::optional<std::string>& callbackId) {
  if (auto delegate = commandDelegate()) delegate->sendPluginResult(result, callbackId);
}

bool HBLocation::isLocationServicesEnabled() const { return plat::LocationManager::locationServicesEnabled(); }

// NotDetermined counts as authorized on purpose: startLocation must get past this check to ask the
// user. Only Restricted and Denied are refused outright.
bool HBLocation::isAuthorized() const {
  switch (plat::LocationManager::authorizationStatus()) {
    case plat::AuthorizationStatus::NotDetermined:
    case plat::AuthorizationStatus::AuthorizedAlways: return true;
    case plat::AuthorizationStatus::AuthorizedWhenInUse:
      return plat::LocationManager::instancesRespondToRequestAuthorization();
    case plat::AuthorizationStatus::Restricted:
    case plat::AuthorizationStatus::Denied: return false;
  }
  return false;
}

void HBLocation::getLocation(const HBInvokedUrlCommand& command) {
  adoptManager();
  const std::optional<std::string>& callbackId = command.callbackId();
  const bool enableHighAccuracy = argumentIsTrue(command, 0);
  if (!isLocationServicesEnabled()) {
    HBPluginResult result = errorAnswer(HBLocationPermissionDenied, kServicesDisabledMessage);
    send(result, callbackId);
    return;
  }
  HBLocationData& record = data();
  if (!record.locationCallbacks) record.locationCallbacks.emplace();
  if (!locationStarted_ || highAccuracyEnabled_ != enableHighAccuracy) {
    // Queued before the start, because startLocation can fail at once and returnLocationError
    // answers only callbacks that are already in the lists.
    if (callbackId) record.locationCallbacks->push_back(*callbackId);
    startLocation(enableHighAccuracy);
    return;
  }
  // The service already runs at the wanted accuracy, so the stored position is the answer, and
  // nothing is queued.
  if (callbackId) returnLocationInfo(*callbackId, false);
}

void HBLocation::addWatch(const HBInvokedUrlCommand& command) {
  adoptManager();
  const std::optional<std::string>& callbackId = command.callbackId();
  const std::optional<std::string> watchId = watchIdArgument(command);
  const bool enableHighAccuracy = argumentIsTrue(command, 1);
  if (!watchId || !callbackId) {
    HBPluginResult result(HBPluginResultStatusError, plat::Value(kMissingWatchIdMessage));
    send(result, callbackId);
    return;
  }
  HBLocationData& record = data();
  // The watch is stored before the service is checked or started, so a failure inside
  // startLocation reaches it too. Adding an id again replaces its callback.
  if (!record.watchCallbacks) record.watchCallbacks.emplace();
  (*record.watchCallbacks)[*watchId] = *callbackId;
  if (!isLocationServicesEnabled()) {
    HBPluginResult result = errorAnswer(HBLocationPermissionDenied, kServicesDisabledMessage);
    send(result, callbackId);
    return;
  }
  // Nothing is sent here: the running service answers the new watch with its next update.
  if (locationStarted_ && highAccuracyEnabled_ == enableHighAccuracy) return;
  startLocation(enableHighAccuracy);
}

void HBLocation::clearWatch(const HBInvokedUrlCommand& command) {
  const std::optional<std::string> watchId = watchIdArgument(command);
  if (!watchId || !locationData_ || !locationData_->watchCallbacks) return;
  auto& watches = *locationData_->watchCallbacks;
  // Only removing the last watch goes further. With watches "a" and "b", clearing "a" returns here
  // because "b" remains, and clearing an unknown id returns because nothing was erased.
  if (watches.erase(*watchId) == 0 || !watches.empty()) return;
  // Requests still waiting keep the service running: the next fix answers
  // them, and with no watch left that update stops it.
  const bool requestsWaiting = locationData_->locationCallbacks && !locationData_->locationCallbacks->empty();
  if (!requestsWaiting) _stopLocation();
}

void HBLocation::stopLocation(const HBInvokedUrlCommand&) { _stopLocation(); }

// Starts or restarts the service at the given accuracy. When it may not run, the waiting requests
// and the watches get an error; when the user has not decided yet, it asks and returns without
// starting.
void HBLocation::startLocation(bool enableHighAccuracy) {
  if (!isLocationServicesEnabled()) {
    returnLocationError(HBLocationPermissionDenied, kServicesNotEnabledMessage);
    return;
  }
  const plat::AuthorizationStatus status = plat::LocationManager::authorizationStatus();
  if (!isAuthorized()) {
    std::optional<std::string> message;
    if (status == plat::AuthorizationStatus::NotDetermined) message = kUndecidedMessage;
    if (status == plat::AuthorizationStatus::Restricted) message = kRestrictedMessage;
    // For Denied neither text above applies, so the page gets the permission code with an empty
    // message.
    returnLocationError(HBLocationPermissionDenied, message);
    return;
  }
  if (status == plat::AuthorizationStatus::NotDetermined &&
      plat::LocationManager::instancesRespondToRequestAuthorization()) {
    // The service starts when the user's answer changes the status.
    highAccuracyEnabled_ = enableHighAccuracy;
    // locationStarted_ stays false while the question is open, which lets
    // locationManagerDidChangeAuthorizationStatus call startLocation again with the accuracy saved
    // above. The "always" key wins when the bundle has both.
    if (mainBundleHas(kAlwaysUsageKey)) {
      locationManager_->requestAlwaysAuthorization();
    } else if (mainBundleHas(kWhenInUseUsageKey)) {
      locationManager_->requestWhenInUseAuthorization();
    } else {
      plat::logLine(kNoUsageDescriptionLine);
    }
    return;
  }
  // The service may already run at the other accuracy; stopping it first makes the start below a
  // fresh one.
  locationManager_->stopUpdatingLocation();
  locationManager_->startUpdatingLocation();
  locationStarted_ = true;
  highAccuracyEnabled_ = enableHighAccuracy;
  locationManager_->setDistanceFilter(enableHighAccuracy ? kHighAccuracyDistanceFilter : kLowAccuracyDistanceFilter);
  locationManager_->setDesiredAccuracy(enableHighAccuracy ? plat::kLocationAccuracyBest
                                                          : plat::kLocationAccuracyNearestTenMeters);
}

void HBLocation::_stopLocation() {
  // A stop never strands a request: what still waits for a position hears
  // that none will come.
  if (locationData_ && locationData_->locationCallbacks && !locationData_->locationCallbacks->empty()) {
    // The list is emptied before the answers go out, so a request that arrives during them is not
    // lost or answered twice. The clear matters because a moved-from vector has no guaranteed
    // content.
    const std::vector<std::string> waiting = std::move(*locationData_->locationCallbacks);
    locationData_->locationCallbacks->clear();
    for (const std::string& callbackId : waiting) {
      std::shared_ptr<HBPluginResult> result = HBPluginResult::resultWithStatusMessageToErrorObject(
          HBPluginResultStatusError, HBLocationPositionUnavailable);
      send(*result, callbackId);
    }
  }
  if (!locationStarted_ || !isLocationServicesEnabled()) return;
  locationManager_->stopUpdatingLocation();
  locationStarted_ = false;
  highAccuracyEnabled_ = false;
}

// Answers one callback from the stored position, or with a position-unavailable error when none
// has arrived yet. Requests pass false for keepCallback, as they are answered once; watches pass
// true, as more positions follow.
void HBLocation::returnLocationInfo(const std::string& callbackId, bool keepCallback) {
  if (!locationData_) return;
  if (!locationData_->locationInfo) {
    std::shared_ptr<HBPluginResult> result =
        HBPluginResult::resultWithStatusMessageToErrorObject(HBPluginResultStatusError, HBLocationPositionUnavailable);
    send(*result, callbackId);
    return;
  }
  HBPluginResult result(HBPluginResultStatusOK, positionAnswer(*locationData_->locationInfo));
  result.setKeepCallback(keepCallback);
  send(result, callbackId);
}

// Sends one error to the waiting requests and to the watches. The requests are removed by it,
// while the watches stay registered and can get positions after a later start.
void HBLocation::returnLocationError(uint32_t errorCode, const std::optional<std::string>& message) {
  HBPluginResult result = errorAnswer(errorCode, message);
  if (!locationData_) return;
  if (locationData_->locationCallbacks) {
    const std::vector<std::string> waiting = std::move(*locationData_->locationCallbacks);
    locationData_->locationCallbacks->clear();
    for (const std::string& callbackId : waiting) send(result, callbackId);
  }
  if (locationData_->watchCallbacks) {
    const std::map<std::string, std::string> watches = *locationData_->watchCallbacks;
    for (const auto& [watchId, callbackId] : watches) send(result, callbackId);
  }
}

void HBLocation::locationManagerDidUpdateToLocation(plat::LocationManager&, const plat::Location& newLocation,
                                                    const std::optional<plat::Location>&) {
  HBLocationData& record = data();
  // Stored first, because returnLocationInfo takes the position from the record and not from a
  // parameter.
  record.locationInfo = newLocation;
  if (record.locationCallbacks && !record.locationCallbacks->empty()) {
    const std::vector<std::string> waiting = std::move(*record.locationCallbacks);
    record.locationCallbacks->clear();
    for (const std::string& callbackId : waiting) returnLocationInfo(callbackId, false);
  }
  if (!record.watchCallbacks || record.watchCallbacks->empty()) {
    // With no watch left, the service ends after one position. A lone getLocation is queued,
    // starts the service, is answered by the first update and stops it here; the next getLocation
    // starts it anew. The queue is already empty, so this stop sends those requests no error.
    _stopLocation();
    return;
  }
  // A copy: an answer may reach a page that clears a watch at once.
  const std::map<std::string, std::string> watches = *record.watchCallbacks;
  for (const auto& [watchId, callbackId] : watches) returnLocationInfo(callbackId, true);
}

void HBLocation::locationManagerDidFailWithError(plat::LocationManager&, const plat::Error& error) {
  const plat::Value& reason = error.userInfo[kFailureReasonKey];
  plat::log("locationManager::didFailWithError %@", reason.isString() ? reason.asString() : std::string("(null)"));
  // A failure that comes while the service is not marked as started is logged but not sent to the
  // page.
  if (locationData_ && locationStarted_) {
    const uint32_t code =
        error.code == plat::kCLErrorDenied ? HBLocationPermissionDenied : HBLocationPositionUnavailable;
    returnLocationError(code, error.localizedDescription());
  }
  // Stops the manager directly instead of through _stopLocation, which would also reset
  // highAccuracyEnabled_. The accuracy is kept, so an authorization change after the failure
  // restarts the service with it.
  locationManager_->stopUpdatingLocation();
  locationStarted_ = false;
}

// Continues a start that was waiting for the user. The new status is read again inside
// startLocation, so a refusal takes the same path and ends in an error to those waiting.
void HBLocation::locationManagerDidChangeAuthorizationStatus(plat::LocationManager&, plat::AuthorizationStatus) {
  if (!locationStarted_) startLocation(highAccuracyEnabled_);
}

// _stopLocation covers position updates only, so heading updates are stopped separately.
void HBLocation::onReset() {
  _stopLocation();
  locationManager_->stopUpdatingHeading();
}

// Turns a position into the dictionary the page reads. The time goes from seconds to the
// milliseconds JavaScript dates use, so 12.5 becomes 12500; speed is sent as "velocity" and course
// as "heading".
plat::Value HBLocation::positionAnswer(const plat::Location& location) {
  return plat::Value::dictionary({
      {"timestamp", location.timestamp.secondsSince1970 * 1000.0},
      {"velocity", location.speed},
      {"altitudeAccuracy", location.verticalAccuracy},
      {"accuracy", location.horizontalAccuracy},
      {"heading", location.course},
      {"altitude", location.altitude},
      {"latitude", location.coordinate.latitude},
      {"longitude", location.coordinate.longitude},
  });
}
