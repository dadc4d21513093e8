#pragma once
// The location manager: an application's handle on the device's position.
// It asks the user's permission, and while it is updating tells its delegate
// every fix and failure that the device's location services (see
// location_services.h) produce.

#include <memory>
#include <optional>

#include "platform/foundation/value/error.h"
#include "platform/location/location.h"

namespace plat {

// What the user allowed this application. A request for permission can only
// be made while it is NotDetermined; the user's answer comes later.
enum class AuthorizationStatus {
  NotDetermined = 0,
  Restricted = 1,
  Denied = 2,
  AuthorizedAlways = 3,
  AuthorizedWhenInUse = 4
};

// Desired accuracies in metres; the best is asked for with a negative value.
inline constexpr double kLocationAccuracyBest = -1;
inline constexpr double kLocationAccuracyNearestTenMeters = 10;
inline constexpr double kLocationAccuracyHundredMeters = 100;
// A distance filter that lets every fix through.
inline constexpr double kDistanceFilterNone = -1;

class LocationManager;

// Called on the main thread, always on a later turn of the main loop than the
// call that caused it.
class LocationManagerDelegate {
 public:
  virtual ~LocationManagerDelegate() = default;
  // `oldLocation` is the fix delivered before it, none for the first.
  virtual void locationManagerDidUpdateToLocation(LocationManager& manager, const Location& newLocation,
                                                  const std::optional<Location>& oldLocation) {
    (void)manager, (void)newLocation, (void)oldLocation;
  }
  // An error of kCLErrorDomain. After kCLErrorDenied no fix comes until the
  // user allows the application again.
  virtual void locationManagerDidFailWithError(LocationManager& manager, const Error& error) {
    (void)manager, (void)error;
  }
  virtual void locationManagerDidChangeAuthorizationStatus(LocationManager& manager, AuthorizationStatus status) {
    (void)manager, (void)status;
  }
};

// Main thread only. Held by std::shared_ptr; the delegate is held weakly.
class LocationManager : public std::enable_shared_from_this<LocationManager> {
 public:
  static std::shared_ptr<LocationManager> create();
  ~LocationManager();
  LocationManager(const LocationManager&) = delete;
  LocationManager& operator=(const LocationManager&) = delete;

  // Whether the user has location services on for the whole device.
  static bool locationServicesEnabled();
  // This application's permission; Denied while location services are off.
  static AuthorizationStatus authorizationStatus();
  // The two permission requests exist from system version 8 on (the device
  // profile's system version); before, starting updates asks by itself.
  static bool instancesRespondToRequestAuthorization();

  void setDelegate(std::weak_ptr<LocationManagerDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<LocationManagerDelegate> delegate() const { return delegate_.lock(); }

  // Ask the user, when the status is NotDetermined and the main bundle's
  // Info.plist explains why ("NSLocationWhenInUseUsageDescription",
  // "NSLocationAlwaysUsageDescription"); otherwise nothing happens. Every
  // manager's delegate hears the answer.
  void requestWhenInUseAuthorization();
  void requestAlwaysAuthorization();

  // While updating, the delegate hears each fix that moved at least the
  // distance filter from the last one it heard, and each failure. Starting
  // without permission fails with kCLErrorDenied (or, still undetermined,
  // waits for the user's answer); starting when the device knows where it is
  // delivers that position first.
  void startUpdatingLocation();
  void stopUpdatingLocation();
  // There is no compass: heading updates never run.
  void stopUpdatingHeading() {}
  bool isUpdatingLocation() const { return updating_; }

  double distanceFilter() const { return distanceFilter_; }
  void setDistanceFilter(double metres) { distanceFilter_ = metres; }
  double desiredAccuracy() const { return desiredAccuracy_; }
  void setDesiredAccuracy(double metres) { desiredAccuracy_ = metres; }

  // The last fix the delegate heard; none before the first.
  const std::optional<Location>& location() const { return location_; }

 private:
  friend class LocationServices;
  LocationManager() = default;

  // From the location services, on the main loop.
  void deliverLocation(const Location& fix);
  void deliverError(const Error& error);
  void deliverAuthorizationStatus(AuthorizationStatus status);

  std::weak_ptr<LocationManagerDelegate> delegate_;
  bool updating_ = false;
  double distanceFilter_ = kDistanceFilterNone;
  double desiredAccuracy_ = kLocationAccuracyBest;
  std::optional<Location> location_;
  // Set when updates start: their first fix passes whatever the distance.
  bool filterFromNextFix_ = true;
};

}  // namespace plat
