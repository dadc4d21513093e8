#pragma once
// The device's location services, as the host and tests drive them: whether
// they are on, what the user allowed this application and answers when
// asked, and where the device is: fixes and failures handed in one at a time
// or replayed from a track on the main loop's clock. Every updating
// LocationManager hears them, on a later turn of the main loop.
//
// Main thread only. The state is the device's, shared by every manager;
// resetToDefaults() (tests) puts it back: services on, permission not yet
// asked, the user allowing when asked, no position known, no track playing.

#include <filesystem>
#include <optional>

#include "platform/foundation/clock/clock.h"
#include "platform/foundation/value/error.h"
#include "platform/location/location.h"
#include "platform/location/location_manager.h"
#include "platform/location/location_track.h"

namespace plat {

class LocationServices {
 public:
  // How the user answers the permission prompt.
  enum class PromptAnswer { Allow, Deny, Ignore };
  // The prompt stays up this long before the user answers.
  static constexpr Duration kPromptAnswerDelay = std::chrono::milliseconds(500);

  static void resetToDefaults();

  // Turning services off (or taking the permission away) fails every
  // updating manager with kCLErrorDenied; every manager's delegate hears the
  // status change.
  static void setLocationServicesEnabled(bool enabled);
  static bool locationServicesEnabled();
  // The user changes this application's permission in the settings.
  static void setAuthorizationStatus(AuthorizationStatus status);
  static AuthorizationStatus authorizationStatus();
  static void setPromptAnswer(PromptAnswer answer);

  // The device finds itself here: every updating, allowed manager hears it
  // (through its distance filter). The fix is kept as the device's position.
  static void deliverLocation(const Location& fix);
  // The hardware fails (an error of kCLErrorDomain): every updating manager
  // hears it.
  static void deliverError(const Error& error);
  // The position the device last found; none before the first fix.
  static std::optional<Location> currentLocation();

  // Replays the track from now on the main loop's clock, each fix stamped
  // with the time it is delivered; replaces a track already playing.
  static void playTrack(LocationTrack track);
  // The same from a GPX or CSV file; false, with *error, when it cannot be
  // read.
  static bool playTrackFile(const std::filesystem::path& path, Error* error = nullptr);
  static void stopTrack();
  static bool isPlayingTrack();

 private:
  friend class LocationManager;
  struct State;
  static State& state();
  static void registerManager(const std::shared_ptr<LocationManager>& manager);
  // The user is asked for `wanted` (AuthorizedAlways or AuthorizedWhenInUse).
  static void prompt(AuthorizationStatus wanted);
  // Tells every manager about a change of the effective status.
  static void statusChanged(AuthorizationStatus before);
  static void playNextPoint(uint64_t generation);
  static bool isAllowed();
};

}  // namespace plat
