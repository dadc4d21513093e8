/*
 * Maps increasing identifiers to expiration handlers behind one mutex; a task is open exactly as
 * long as its entry is in the map.
 */
#include "platform/device/background_tasks.h"

#include <vector>

namespace plat {

BackgroundTasks& BackgroundTasks::shared() {
  static BackgroundTasks* tasks = new BackgroundTasks();  // used until the process ends
  return *tasks;
}

BackgroundTasks::Identifier BackgroundTasks::begin(std::function<void()> expirationHandler) {
  std::lock_guard lock(mutex_);
  // Numbering starts at 1, so kInvalid (0) is not handed out.
  const Identifier identifier = next_++;
  tasks_.emplace(identifier, std::move(expirationHandler));
  return identifier;
}

void BackgroundTasks::end(Identifier identifier) {
  std::lock_guard lock(mutex_);
  tasks_.erase(identifier);
}

size_t BackgroundTasks::count() const {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

bool BackgroundTasks::isOpen(Identifier identifier) const {
  std::lock_guard lock(mutex_);
  return tasks_.contains(identifier);
}

void BackgroundTasks::expireAll() {
  // Handlers usually end their task: run them outside the lock.
  std::vector<std::function<void()>> handlers;
  {
    std::lock_guard lock(mutex_);
    // Copies leave the tasks open until end(); a handler still runs if an earlier one ended its
    // task.
    for (auto& [identifier, handler] : tasks_) handlers.push_back(handler);
  }
  for (const auto& handler : handlers) {
    if (handler) handler();
  }
}

void BackgroundTasks::reset() {
  std::lock_guard lock(mutex_);
  tasks_.clear();
  // Old numbers come round again: a late end(1) would close the first new task.
  next_ = 1;
}

}  // namespace plat
