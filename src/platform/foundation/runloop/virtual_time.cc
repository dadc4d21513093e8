#include "platform/foundation/runloop/virtual_time.h"

#include <atomic>

#include "platform/foundation/runloop/bind_weak.h"

namespace plat::detail {

namespace {

std::atomic<int64_t> queueActivityCount{0};

// Worlds by clock. Leaked on purpose: queue workers may end work during exit.
struct WorldRegistry {
  std::mutex mutex;
  std::map<VirtualClock*, std::weak_ptr<VirtualTimeWorld>> worlds;
};
WorldRegistry& registry() {
  static auto* instance = new WorldRegistry();
  return *instance;
}

// Set while a world moves its own clock, so that it does not react to its own move.
thread_local VirtualTimeWorld* worldAdvancingOnThisThread = nullptr;

bool anyReady(std::vector<pollfd> fds) {
  if (fds.empty()) return false;
  for (auto& fd : fds) fd.revents = 0;
  return ::poll(fds.data(), fds.size(), 0) > 0;
}

}  // namespace

QueueActivity::QueueActivity() { queueActivityCount.fetch_add(1); }

QueueActivity::~QueueActivity() {
  if (queueActivityCount.fetch_sub(1) == 1) VirtualTimeWorld::reconsiderAll();
}

bool QueueActivity::any() { return queueActivityCount.load() > 0; }

std::shared_ptr<VirtualTimeWorld> VirtualTimeWorld::forClock(const std::shared_ptr<VirtualClock>& clock) {
  auto& reg = registry();
  std::lock_guard lock(reg.mutex);
  auto& slot = reg.worlds[clock.get()];
  if (auto world = slot.lock()) return world;
  auto world = std::make_shared<VirtualTimeWorld>(clock);
  world->observerId_ = clock->addObserver(bindWeak(std::weak_ptr(world), &VirtualTimeWorld::onClockMoved));
  slot = world;
  return world;
}

void VirtualTimeWorld::reconsiderAll() {
  std::vector<std::shared_ptr<VirtualTimeWorld>> worlds;
  {
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    for (auto& [clock, weak] : reg.worlds) {
      if (auto world = weak.lock()) worlds.push_back(std::move(world));
    }
  }
  for (auto& world : worlds) {
    std::lock_guard lock(world->mutex_);
    world->advanceIfAllIdleLocked();
  }
}

VirtualTimeWorld::VirtualTimeWorld(std::shared_ptr<VirtualClock> clock) : clock_(std::move(clock)) {}

VirtualTimeWorld::~VirtualTimeWorld() {
  clock_->removeObserver(observerId_);
  auto& reg = registry();
  std::lock_guard lock(reg.mutex);
  auto it = reg.worlds.find(clock_.get());
  // A new world for the same clock may already have taken the slot.
  if (it != reg.worlds.end() && it->second.expired()) reg.worlds.erase(it);
}

void VirtualTimeWorld::attach(VirtualTimeMember* member) {
  std::lock_guard lock(mutex_);
  members_[member];
}

void VirtualTimeWorld::detach(VirtualTimeMember* member) {
  std::lock_guard lock(mutex_);
  members_.erase(member);
  // The members left may all have been waiting on this one.
  advanceIfAllIdleLocked();
}

void VirtualTimeWorld::beginWait(VirtualTimeMember* member, std::optional<MonotonicTime> target,
                                 std::vector<pollfd> fds) {
  std::lock_guard lock(mutex_);
  auto it = members_.find(member);
  if (it == members_.end()) return;
  it->second.waiting = true;
  it->second.target = target;
  it->second.fds = std::move(fds);
  advanceIfAllIdleLocked();
}

void VirtualTimeWorld::endWait(VirtualTimeMember* member) {
  std::lock_guard lock(mutex_);
  auto it = members_.find(member);
  if (it == members_.end()) return;
  it->second.waiting = false;
  it->second.target.reset();
  it->second.fds.clear();
}

// Time may pass only when nothing in the world can happen without it.
void VirtualTimeWorld::advanceIfAllIdleLocked() {
  if (members_.empty() || QueueActivity::any()) return;
  const MonotonicTime now = clock_->monotonicNow();
  std::optional<MonotonicTime> earliest;
  for (auto& [member, state] : members_) {
    if (!state.waiting) return;
    if (state.target && *state.target <= now) return;
    if (member->hasQueuedWork()) return;
    if (anyReady(state.fds)) return;
    if (state.target && (!earliest || *state.target < *earliest)) earliest = state.target;
  }
  if (!earliest) return;
  worldAdvancingOnThisThread = this;
  clock_->advanceTo(*earliest);
  worldAdvancingOnThisThread = nullptr;
  wakeWaitingLocked();
}

void VirtualTimeWorld::wakeWaitingLocked() {
  for (auto& [member, state] : members_) {
    if (state.waiting) member->wake();
  }
}

// Someone else (a test) moved the clock: waiting loops may have timers due.
void VirtualTimeWorld::onClockMoved() {
  if (worldAdvancingOnThisThread == this) return;
  std::lock_guard lock(mutex_);
  wakeWaitingLocked();
}

}  // namespace plat::detail
