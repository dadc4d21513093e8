/*
 * Keeps the device's location state and turns each change of it into work posted to the main loop
 * for every live manager. Settings, the answer to a prompt, single fixes and the points of a track
 * all come in here, and a track point takes the same deliver methods as one handed in directly.
 * Managers are held weakly and looked up again when the posted work runs. One timer moves a track
 * along and another answers the prompt. The state has no lock, so calls belong on the main thread.
 */
#include "platform/location/location_services.h"

#include <utility>
#include <vector>

#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/runloop/thread_checker.h"

namespace plat {

struct LocationServices::State {
  bool enabled = true;
  AuthorizationStatus status = AuthorizationStatus::NotDetermined;
  PromptAnswer answer = PromptAnswer::Allow;
  // Outlives the track that set it and a loss of permission; a manager that starts or is allowed
  // later begins with it.
  std::optional<Location> position;
  std::vector<std::weak_ptr<LocationManager>> managers;
  // The track playing: its points, the next one, and when it started on the
  // main loop's clock. A new track or a stop bumps the generation, so that a
  // timer of the one before does nothing.
  LocationTrack track;
  size_t next = 0;
  MonotonicTime start;
  uint64_t generation = 0;
  TimerHandle timer;
  TimerHandle promptTimer;
};

namespace {

// Takes the status as given; whether services are on is checked apart, in isAllowed().
bool isAuthorized(AuthorizationStatus status) {
  return status == AuthorizationStatus::AuthorizedAlways || status == AuthorizationStatus::AuthorizedWhenInUse;
}

// The live managers, for one delivery: taken as a copy, since a delegate may
// make or drop managers while it hears the news.
std::vector<std::shared_ptr<LocationManager>> liveManagers(std::vector<std::weak_ptr<LocationManager>>& all) {
  // Managers do not unregister themselves, so expired entries are dropped here, at each delivery.
  std::erase_if(all, [](const std::weak_ptr<LocationManager>& entry) { return entry.expired(); });
  std::vector<std::shared_ptr<LocationManager>> live;
  for (const auto& entry : all) {
    if (auto manager = entry.lock()) live.push_back(std::move(manager));
  }
  return live;
}

}  // namespace

LocationServices::State& LocationServices::state() {
  // The device's own, for the life of the process.
  static State* const state = new State();
  return *state;
}

void LocationServices::resetToDefaults() {
  assertMainThread("LocationServices::resetToDefaults");
  stopTrack();
  State& s = state();
  s.promptTimer.cancel();
  // Set directly, without statusChanged(): a reset tells no delegate, and the managers stay
  // registered.
  s.enabled = true;
  s.status = AuthorizationStatus::NotDetermined;
  s.answer = PromptAnswer::Allow;
  s.position.reset();
}

void LocationServices::registerManager(const std::shared_ptr<LocationManager>& manager) {
  state().managers.push_back(manager);
}

bool LocationServices::locationServicesEnabled() { return state().enabled; }
AuthorizationStatus LocationServices::authorizationStatus() { return state().status; }
bool LocationServices::isAllowed() { return state().enabled && isAuthorized(state().status); }
std::optional<Location> LocationServices::currentLocation() { return state().position; }

void LocationServices::setLocationServicesEnabled(bool enabled) {
  assertMainThread("LocationServices::setLocationServicesEnabled");
  // The effective status is compared, not the switch: with permission already Denied, turning
  // services off changes nothing a manager can see, and nothing is posted.
  const AuthorizationStatus before = LocationManager::authorizationStatus();
  state().enabled = enabled;
  statusChanged(before);
}

void LocationServices::setAuthorizationStatus(AuthorizationStatus status) {
  assertMainThread("LocationServices::setAuthorizationStatus");
  const AuthorizationStatus before = LocationManager::authorizationStatus();
  state().status = status;
  // A prompt still up is answered by the change.
  state().promptTimer.cancel();
  statusChanged(before);
}

void LocationServices::setPromptAnswer(PromptAnswer answer) { state().answer = answer; }

void LocationServices::prompt(AuthorizationStatus wanted) {
  State& s = state();
  // The later request is dropped and the first one decides: asking for Always while a when-in-use
  // prompt is up can still only bring AuthorizedWhenInUse.
  if (s.promptTimer.isActive()) return;  // one prompt at a time
  s.promptTimer = RunLoop::main().addTimer(kPromptAnswerDelay, [wanted] {
    // The answer is read when the timer fires, so setPromptAnswer() still counts while the prompt
    // is up.
    State& current = state();
    if (current.status != AuthorizationStatus::NotDetermined) return;
    switch (current.answer) {
      case PromptAnswer::Allow: setAuthorizationStatus(wanted); break;
      case PromptAnswer::Deny: setAuthorizationStatus(AuthorizationStatus::Denied); break;
      // The status stays NotDetermined and no delegate hears anything.
      case PromptAnswer::Ignore: break;
    }
  });
}

void LocationServices::statusChanged(AuthorizationStatus before) {
  const AuthorizationStatus now = LocationManager::authorizationStatus();
  if (now == before) return;
  const bool allowed = isAllowed();
  const std::optional<Location> position = state().position;
  for (const auto& manager : liveManagers(state().managers)) {
    std::weak_ptr<LocationManager> weak = manager;
    // A change between the two authorized statuses is neither a loss nor a gain, so the delegate
    // hears just the new status.
    const bool lost = isAuthorized(before) && !allowed;
    const bool gained = !isAuthorized(before) && allowed;
    RunLoop::main().post([weak, now, lost, gained, position] {
      auto live = weak.lock();
      if (!live) return;
      // Updates that lost their permission fail; those that were waiting for it
      // begin.
      if (lost) live->deliverError(Error{kCLErrorDomain, kCLErrorDenied, {}});
      live->deliverAuthorizationStatus(now);
      // Comes after the status, so that a delegate knows it is allowed before the first fix
      // arrives. A manager that is not updating drops it.
      if (gained && position) live->deliverLocation(*position);
    });
  }
}

void LocationServices::deliverLocation(const Location& fix) {
  assertMainThread("LocationServices::deliverLocation");
  // Kept even when no manager may hear it; permission is checked later, in each manager's own
  // deliverLocation().
  state().position = fix;
  for (const auto& manager : liveManagers(state().managers)) {
    RunLoop::main().post([weak = std::weak_ptr<LocationManager>(manager), fix] {
      if (auto live = weak.lock()) live->deliverLocation(fix);
    });
  }
}

void LocationServices::deliverError(const Error& error) {
  assertMainThread("LocationServices::deliverError");
  for (const auto& manager : liveManagers(state().managers)) {
    RunLoop::main().post([weak = std::weak_ptr<LocationManager>(manager), error] {
      if (auto live = weak.lock()) live->deliverError(error);
    });
  }
}

void LocationServices::playTrack(LocationTrack track) {
  assertMainThread("LocationServices::playTrack");
  // Must come before the generation is read below, since it raises it; the old number would make
  // the new track's first call return at once.
  stopTrack();
  State& s = state();
  s.track = std::move(track);
  s.next = 0;
  s.start = RunLoop::main().now();
  playNextPoint(s.generation);
}

bool LocationServices::playTrackFile(const std::filesystem::path& path, Error* error) {
  std::optional<LocationTrack> track = LocationTrack::fromFile(path, error);
  if (!track) return false;
  playTrack(std::move(*track));
  return true;
}

void LocationServices::stopTrack() {
  State& s = state();
  // Raised and not put back to 0, even by resetToDefaults(), so that an old timer's number cannot
  // match again.
  ++s.generation;
  s.timer.cancel();
  s.track.points.clear();
  s.next = 0;
}

bool LocationServices::isPlayingTrack() { return state().next < state().track.points.size(); }

void LocationServices::playNextPoint(uint64_t generation) {
  State& s = state();
  if (generation != s.generation) return;
  RunLoop& loop = RunLoop::main();
  // Handles every point that is due, then sets the timer for the next. With offsets 0, 0 and 2.5,
  // the first two are posted at once and the timer is set for 2.5 seconds after the start.
  while (s.next < s.track.points.size()) {
    const LocationTrackPoint& point = s.track.points[s.next];
    // Counted from the start and not from the point before, so that delays of the timer do not add
    // up.
    const MonotonicTime due = s.start + durationFromSeconds(point.offsetSeconds);
    if (due > loop.now()) {
      s.timer = loop.addTimerAt(due, [generation] { playNextPoint(generation); });
      return;
    }
    // Moved on before the delivery, so isPlayingTrack() is already false while the last point
    // still waits in the main loop.
    ++s.next;
    if (const Location* fix = std::get_if<Location>(&point.event)) {
      // The stamp goes on a copy; the point in the track stays as it was read.
      Location stamped = *fix;
      stamped.timestamp = loop.clock()->now();
      deliverLocation(stamped);
    } else {
      deliverError(std::get<Error>(point.event));
    }
    // A delivery only posts work, so the track is still this one.
  }
}

}  // namespace plat
