/*
 * Queues the payloads of posted notifications by name: the observer block appends under the mutex
 * on whichever thread posts, and take() pops the oldest under the same mutex.
 */
#include "scenario/scenario_notification_record.h"

ScenarioNotificationRecord::ScenarioNotificationRecord() {
  observer_ = plat::NotificationCenter::defaultCenter().addObserver("", [this](const plat::Notification& notification) {
    std::lock_guard lock(mutex_);
    std::deque<plat::Value>& kept = kept_[notification.name];
    // Making room before the push holds the deque at 64: the 65th arrival drops the first.
    if (kept.size() == kKeptPerName) kept.pop_front();
    // A dictionary may also travel as the object ("VAredPluginReceiveNofication").
    const plat::Value* payload = notification.object.valueAs<plat::Value>();
    kept.push_back(!notification.userInfo && payload ? *payload : notification.userInfo);
  });
}

std::optional<plat::Value> ScenarioNotificationRecord::take(const std::string& name) {
  std::lock_guard lock(mutex_);
  auto found = kept_.find(name);
  if (found == kept_.end() || found->second.empty()) return std::nullopt;
  plat::Value userInfo = std::move(found->second.front());
  found->second.pop_front();
  return userInfo;
}
