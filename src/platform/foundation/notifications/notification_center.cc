#include "platform/foundation/notifications/notification_center.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace plat {

namespace {
struct Observer {
  uint64_t id;
  std::string name;
  const void* sender;
  NotificationCenter::Callback callback;
  // Guarded by the registry's mutex.
  bool removed = false;
  std::vector<std::thread::id> callingThreads;  // one entry per call under way
};
}  // namespace

struct ObserverToken::Registry {
  std::mutex mutex;
  std::condition_variable callEnded;
  uint64_t nextId = 1;
  // In registration order. Held by shared_ptr so that a post already under
  // way keeps the callback alive while it calls it.
  std::vector<std::shared_ptr<Observer>> observers;

  void remove(uint64_t id) {
    std::shared_ptr<Observer> removed;  // released outside the lock: its captures may do anything
    std::unique_lock lock(mutex);
    auto it = std::find_if(observers.begin(), observers.end(), [id](const auto& o) { return o->id == id; });
    if (it == observers.end()) return;
    removed = std::move(*it);
    observers.erase(it);
    removed->removed = true;
    // Calls on this thread (the callback removing itself) are not waited for.
    const auto self = std::this_thread::get_id();
    callEnded.wait(lock, [&] {
      return std::all_of(removed->callingThreads.begin(), removed->callingThreads.end(),
                         [&](std::thread::id caller) { return caller == self; });
    });
    lock.unlock();
  }

  // Calls `observer` unless it was removed meanwhile.
  void call(Observer& observer, const Notification& notification) {
    const auto self = std::this_thread::get_id();
    {
      std::lock_guard lock(mutex);
      if (observer.removed) return;
      observer.callingThreads.push_back(self);
    }
    struct CallEnd {
      Registry& registry;
      Observer& observer;
      std::thread::id self;
      ~CallEnd() {
        {
          std::lock_guard lock(registry.mutex);
          auto& callers = observer.callingThreads;
          callers.erase(std::find(callers.begin(), callers.end(), self));
        }
        registry.callEnded.notify_all();
      }
    } end{*this, observer, self};
    observer.callback(notification);
  }
};

ObserverToken& ObserverToken::operator=(ObserverToken&& other) noexcept {
  if (this == &other) return *this;
  remove();
  registry_ = std::move(other.registry_);
  id_ = std::exchange(other.id_, 0);
  return *this;
}

void ObserverToken::remove() {
  if (id_ == 0) return;
  if (auto registry = registry_.lock()) registry->remove(id_);
  registry_.reset();
  id_ = 0;
}

NotificationCenter::NotificationCenter() : registry_(std::make_shared<ObserverToken::Registry>()) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
  // Leaked on purpose: tokens in other statics may outlive any destruction order.
  static auto* center = new NotificationCenter();
  return *center;
}

ObserverToken NotificationCenter::addObserver(std::string name, const void* sender, Callback callback) {
  auto observer = std::make_shared<Observer>();
  observer->name = std::move(name);
  observer->sender = sender;
  observer->callback = std::move(callback);
  std::lock_guard lock(registry_->mutex);
  observer->id = registry_->nextId++;
  registry_->observers.push_back(observer);
  return ObserverToken(registry_, observer->id);
}

void NotificationCenter::post(const Notification& notification) {
  std::vector<std::shared_ptr<Observer>> matching;
  {
    std::lock_guard lock(registry_->mutex);
    for (const auto& observer : registry_->observers) {
      if (!observer->name.empty() && observer->name != notification.name) continue;
      if (observer->sender && observer->sender != notification.object.identity()) continue;
      matching.push_back(observer);
    }
  }
  for (const auto& observer : matching) registry_->call(*observer, notification);
}

}  // namespace plat
