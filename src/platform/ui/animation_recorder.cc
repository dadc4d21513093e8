/*
 * Makes animated changes at once, logs them, and puts each completion off to a timer. run() opens
 * a record and pushes its id on active_ while the body runs; noteChange(), called meanwhile,
 * writes to the innermost open record. complete() then finds the pending entry and the record by
 * that same id.
 */
#include "platform/ui/animation_recorder.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/runloop/thread_checker.h"

namespace plat {

AnimationRecorder& AnimationRecorder::shared() {
  static AnimationRecorder* recorder = new AnimationRecorder();  // lives as long as the main loop
  return *recorder;
}

const AnimationRecord* AnimationRecorder::last(const std::string& kind) const {
  for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
    if (kind.empty() || it->kind == kind) return &*it;
  }
  return nullptr;
}

AnimationRecord* AnimationRecorder::find(uint64_t id) {
  for (AnimationRecord& record : records_) {
    if (record.id == id) return &record;
  }
  return nullptr;
}

uint64_t AnimationRecorder::run(const std::string& kind, double duration, double delay, AnimationOptions options,
                                const std::function<void()>& body, std::function<void(bool)> completion) {
  ThreadChecker::mainThread().assertOnValidThread("AnimationRecorder::run");
  // Negative, infinite and NaN times count as 0, so neither a NaN nor a negative wait reaches the
  // timer.
  if (!std::isfinite(duration) || duration < 0) duration = 0;
  if (!std::isfinite(delay) || delay < 0) delay = 0;
  const uint64_t id = nextId_++;
  // Read once, so a body that switches animations on or off still leaves active_ balanced.
  const bool animated = animationsEnabled();
  if (animated) {
    records_.push_back(AnimationRecord{id, kind, duration, delay, options, {}, false});
    if (records_.size() > kMaxRecords) records_.pop_front();
    active_.push_back(id);
  }
  if (body) body();
  if (animated) active_.pop_back();

  // Without animation the changes are simply made; the completion still
  // comes on a later turn, never inside the caller.
  const double wait = animated ? delay + duration : 0;
  // Queued even without a record. With delay 0.5 and duration 0.25 the wait is 0.75; with
  // animations off it is 0.
  Pending& pending = pending_.emplace_back(Pending{id, Timer(), std::move(completion)});
  pending.timer.start(durationFromSeconds(wait), [this, id] { complete(id); });
  return id;
}

void AnimationRecorder::noteChange(View& view, const char* property) {
  if (!isRecording()) return;
  AnimationRecord* record = find(active_.back());
  // The record may be gone already, for instance when the body called clearRecords().
  if (!record) return;
  for (const AnimatedChange& change : record->changes) {
    if (change.property == property && change.view.lock().get() == &view) return;
  }
  std::weak_ptr<View> weak;
  try {
    weak = view.shared_from_this();
  } catch (const std::bad_weak_ptr&) {
    return;  // a view not held by shared_ptr cannot be followed
  }
  record->changes.push_back(AnimatedChange{weak, property});
}

void AnimationRecorder::complete(uint64_t id) {
  auto found = std::find_if(pending_.begin(), pending_.end(), [id](const Pending& p) { return p.id == id; });
  if (found == pending_.end()) return;
  // Moved out and erased before the call, because the completion may call run() and so change
  // pending_.
  std::function<void(bool)> completion = std::move(found->completion);
  pending_.erase(found);
  if (AnimationRecord* record = find(id)) record->completed = true;
  if (completion) completion(true);
}

void AnimationRecorder::completeAllNow() {
  // Tested afresh each round, so animations started by a completion are finished too.
  while (!pending_.empty()) {
    pending_.front().timer.stop();
    complete(pending_.front().id);
  }
}

void AnimationRecorder::reset() {
  // nextId_ is left alone, so ids are not reused after a reset.
  pending_.clear();
  records_.clear();
  active_.clear();
  enabled_ = true;
  enabledDepth_ = 0;
}

}  // namespace plat
