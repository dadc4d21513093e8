/*
 * Gives an application its permission requests, an updating switch and the distance filter that
 * decides which fixes its delegate hears. The device's state lives in LocationServices, where
 * create() registers the manager and which later calls the deliver methods. Those look at the
 * manager's state again at that moment, since it may have changed after the work was posted.
 * startUpdatingLocation() does not call the delegate itself but posts to the main loop, bound
 * weakly.
 */
#include "platform/location/location_manager.h"

#include <cmath>
#include <cstdlib>
#include <numbers>

#include "platform/device/device_profile.h"
#include "platform/foundation/bundle/bundle.h"
#include "platform/foundation/runloop/bind_weak.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/location/location_services.h"

namespace plat {

namespace {

constexpr const char* kWhenInUseUsageKey = "NSLocationWhenInUseUsageDescription";
constexpr const char* kAlwaysUsageKey = "NSLocationAlwaysUsageDescription";
constexpr int kFirstSystemWithPermissionRequests = 8;

// Great-circle distance in metres.
double metresBetween(const LocationCoordinate2D& a, const LocationCoordinate2D& b) {
  // The haversine formula on a sphere of this radius: one degree of latitude comes to about
  // 111,195 metres.
  constexpr double kEarthRadius = 6371000;
  constexpr double kRadians = std::numbers::pi / 180;
  const double dLatitude = (b.latitude - a.latitude) * kRadians;
  const double dLongitude = (b.longitude - a.longitude) * kRadians;
  const double h = std::sin(dLatitude / 2) * std::sin(dLatitude / 2) +
                   std::cos(a.latitude * kRadians) * std::cos(b.latitude * kRadians) * std::sin(dLongitude / 2) *
                       std::sin(dLongitude / 2);
  // Rounding can lift the root just above 1 for points on opposite sides of the globe, where asin
  // would give NaN.
  return 2 * kEarthRadius * std::asin(std::min(1.0, std::sqrt(h)));
}

bool mainBundleExplains(const char* key) {
  std::shared_ptr<Bundle> bundle = Bundle::mainBundle();
  return bundle && bundle->objectForInfoDictionaryKey(key).isString();
}

}  // namespace

std::shared_ptr<LocationManager> LocationManager::create() {
  assertMainThread("LocationManager::create");
  std::shared_ptr<LocationManager> manager(new LocationManager());
  // The services keep a weak pointer, so the manager lives only as long as its callers hold it.
  LocationServices::registerManager(manager);
  return manager;
}

LocationManager::~LocationManager() = default;

bool LocationManager::locationServicesEnabled() { return LocationServices::locationServicesEnabled(); }

AuthorizationStatus LocationManager::authorizationStatus() {
  // The stored permission is hidden while services are off, not changed, so it shows again when
  // they come back on.
  return locationServicesEnabled() ? LocationServices::authorizationStatus() : AuthorizationStatus::Denied;
}

bool LocationManager::instancesRespondToRequestAuthorization() {
  // atoi stops at the first dot: "7.1.2" gives 7 and "10.3" gives 10, which a comparison of texts
  // would put before 8.
  return std::atoi(DeviceProfile::current().systemVersion.c_str()) >= kFirstSystemWithPermissionRequests;
}

void LocationManager::requestWhenInUseAuthorization() {
  assertMainThread("LocationManager::requestWhenInUseAuthorization");
  if (authorizationStatus() != AuthorizationStatus::NotDetermined || !mainBundleExplains(kWhenInUseUsageKey)) return;
  LocationServices::prompt(AuthorizationStatus::AuthorizedWhenInUse);
}

void LocationManager::requestAlwaysAuthorization() {
  assertMainThread("LocationManager::requestAlwaysAuthorization");
  if (authorizationStatus() != AuthorizationStatus::NotDetermined || !mainBundleExplains(kAlwaysUsageKey)) return;
  LocationServices::prompt(AuthorizationStatus::AuthorizedAlways);
}

void LocationManager::startUpdatingLocation() {
  assertMainThread("LocationManager::startUpdatingLocation");
  const bool wasUpdating = updating_;
  // Set before the permission is looked at, so that a refused manager still hears its error and a
  // waiting one begins by itself once allowed.
  updating_ = true;
  switch (authorizationStatus()) {
    case AuthorizationStatus::NotDetermined:
      // Older systems ask as soon as updates start; newer ones wait for a
      // request.
      if (!instancesRespondToRequestAuthorization()) LocationServices::prompt(AuthorizationStatus::AuthorizedAlways);
      return;
    case AuthorizationStatus::Restricted:
    case AuthorizationStatus::Denied:
      RunLoop::main().post(bindWeak(this, &LocationManager::deliverError, Error{kCLErrorDomain, kCLErrorDenied, {}}));
      return;
    case AuthorizationStatus::AuthorizedAlways:
    case AuthorizationStatus::AuthorizedWhenInUse: break;
  }
  // A second start neither opens the filter again nor repeats the known position.
  if (wasUpdating) return;
  filterFromNextFix_ = true;
  if (std::optional<Location> known = LocationServices::currentLocation()) {
    RunLoop::main().post(bindWeak(this, &LocationManager::deliverLocation, *known));
  }
}

void LocationManager::stopUpdatingLocation() {
  assertMainThread("LocationManager::stopUpdatingLocation");
  updating_ = false;
}

void LocationManager::deliverLocation(const Location& fix) {
  if (!updating_ || !LocationServices::isAllowed()) return;
  // The distance is taken from the last fix delivered, not the last one dropped. With a filter of
  // 100, fixes at 0, 60 and 120 metres along a line deliver the first and the third.
  if (location_ && !filterFromNextFix_ && distanceFilter_ > 0 &&
      metresBetween(location_->coordinate, fix.coordinate) < distanceFilter_) {
    return;
  }
  filterFromNextFix_ = false;
  const std::optional<Location> old = location_;
  // Stored before the delegate is called, so that location() already gives the new fix there. A
  // stop does not clear it, so the first fix after a restart still comes with the old one.
  location_ = fix;
  if (auto listener = delegate()) listener->locationManagerDidUpdateToLocation(*this, fix, old);
}

void LocationManager::deliverError(const Error& error) {
  if (!updating_) return;
  if (auto listener = delegate()) listener->locationManagerDidFailWithError(*this, error);
}

void LocationManager::deliverAuthorizationStatus(AuthorizationStatus status) {
  if (auto listener = delegate()) listener->locationManagerDidChangeAuthorizationStatus(*this, status);
}

}  // namespace plat
