#pragma once
// The animation recorder: nothing on screen moves over time here. An
// animation applies its final values at once and is recorded, so that tests
// can see what was animated, how long for, and when the completion came, on
// the main loop's clock.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/runloop/timer.h"
#include "platform/ui/view.h"

namespace plat {

// View property changes made inside an animation block.
struct AnimatedChange {
  std::weak_ptr<View> view;
  std::string property;  // "frame", "bounds", "center", "transform", "alpha", "backgroundColor"
};

struct AnimationRecord {
  uint64_t id = 0;
  // "view" for View::animate, "transition" for View::transitionWithView; "present", "dismiss", "push", "pop" for
  // view-controller transitions.
  std::string kind;
  double duration = 0;
  double delay = 0;
  AnimationOptions options = 0;
  std::vector<AnimatedChange> changes;
  bool completed = false;
};

// Main thread only.
class AnimationRecorder {
 public:
  // How long an animated view-controller transition takes.
  static constexpr double kTransitionDuration = 0.35;
  // Records kept; older ones are forgotten (their completions still come).
  static constexpr size_t kMaxRecords = 256;

  static AnimationRecorder& shared();

  // Oldest first.
  const std::deque<AnimationRecord>& records() const { return records_; }
  // The record of the last animation of `kind` (any kind when empty); null when none.
  const AnimationRecord* last(const std::string& kind = {}) const;
  void clearRecords() { records_.clear(); }
  // Completions scheduled and not yet run.
  size_t pendingCount() const { return pending_.size(); }
  // Runs every pending completion now, in the order they were due.
  void completeAllNow();
  // Drops the records and cancels pending completions without running them
  // (for test fixtures; the main loop outlives each test).
  void reset();

  // Records an animation of `kind` and runs `body` while recording; then
  // schedules `completion` after delay + duration on the main loop's clock
  // (on the next turn when that is 0). Returns the record's id.
  uint64_t run(const std::string& kind, double duration, double delay, AnimationOptions options,
               const std::function<void()>& body, std::function<void(bool)> completion);

  // While a block runs: whether changes are being recorded, and recording one.
  bool isRecording() const { return !active_.empty() && enabledDepth_ == 0 && enabled_; }
  void noteChange(View& view, const char* property);

  bool animationsEnabled() const { return enabled_ && enabledDepth_ == 0; }
  void setAnimationsEnabled(bool enabled) { enabled_ = enabled; }
  // performWithoutAnimation nests.
  void beginWithoutAnimation() { ++enabledDepth_; }
  void endWithoutAnimation() { --enabledDepth_; }

 private:
  AnimationRecorder() = default;
  struct Pending {
    uint64_t id;
    Timer timer;
    std::function<void(bool)> completion;
  };
  void complete(uint64_t id);
  AnimationRecord* find(uint64_t id);

  std::deque<AnimationRecord> records_;
  std::vector<uint64_t> active_;  // ids of the blocks running, innermost last
  std::vector<Pending> pending_;
  uint64_t nextId_ = 1;
  bool enabled_ = true;
  int enabledDepth_ = 0;
};

}  // namespace plat
