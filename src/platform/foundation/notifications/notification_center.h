#pragma once
// Notification centres: one part of the system announces an event by name and
// every observer of that name (and, optionally, of that sender) hears it.

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/foundation/value/value.h"

namespace plat {

// The object of a notification: who sent it (an identity observers can
// filter on) and what it carries. A sender posts itself (a web view pointer);
// a URL or a dictionary travels as a payload with no identity.
class NotificationObject {
 public:
  NotificationObject() = default;  // no object
  // The sender itself: identity and payload are the same object.
  template <typename T>
  NotificationObject(std::shared_ptr<T> sender) : identity_(sender.get()), payload_(std::move(sender)) {}
  template <typename T>
  NotificationObject(T* sender) : identity_(sender), payload_(sender) {}

  // A payload with no identity (a URL, a dictionary); only observers that do
  // not filter by object receive it.
  static NotificationObject payload(std::any value) {
    NotificationObject object;
    object.payload_ = std::move(value);
    return object;
  }

  const void* identity() const { return identity_; }
  bool hasValue() const { return payload_.has_value(); }
  const std::any& value() const { return payload_; }

  // The payload as the exact type it was posted with (a shared_ptr<T> or a
  // T* gives T*); null when it is something else.
  template <typename T>
  T* as() const {
    if (auto* shared = std::any_cast<std::shared_ptr<T>>(&payload_)) return shared->get();
    if (auto* raw = std::any_cast<T*>(&payload_)) return *raw;
    return nullptr;
  }
  template <typename T>
  std::shared_ptr<T> sharedAs() const {
    if (auto* shared = std::any_cast<std::shared_ptr<T>>(&payload_)) return *shared;
    return nullptr;
  }
  // A payload held by value (posted through payload()); null otherwise.
  template <typename T>
  const T* valueAs() const {
    return std::any_cast<T>(&payload_);
  }

 private:
  const void* identity_ = nullptr;
  std::any payload_;
};

struct Notification {
  std::string name;
  NotificationObject object;
  Value userInfo;  // a dictionary, or absent
};

class NotificationCenter;

// Keeps an observer registered while it lives; move-only. Destroying or
// resetting it removes the observer; removal is safe from inside any
// observer's callback, the removed one included.
class ObserverToken {
 public:
  ObserverToken() = default;
  ~ObserverToken() { remove(); }
  ObserverToken(ObserverToken&& other) noexcept { *this = std::move(other); }
  ObserverToken& operator=(ObserverToken&& other) noexcept;
  ObserverToken(const ObserverToken&) = delete;
  ObserverToken& operator=(const ObserverToken&) = delete;

  void remove();
  bool isRegistered() const { return id_ != 0 && !registry_.expired(); }

 private:
  friend class NotificationCenter;
  struct Registry;
  ObserverToken(std::weak_ptr<Registry> registry, uint64_t id) : registry_(std::move(registry)), id_(id) {}

  std::weak_ptr<Registry> registry_;
  uint64_t id_ = 0;
};

// Thread-safe. Posting is synchronous: observers run on the posting thread,
// in the order they were added, before post() returns. Observers added during
// a post hear the next one; observers removed during a post are not called
// afterwards. Removing an observer while another thread is calling it waits
// for that call to end, so that what the callback uses may go right after;
// so do not remove one while holding a lock its callback takes.
class NotificationCenter {
 public:
  using Callback = std::function<void(const Notification&)>;

  NotificationCenter();
  ~NotificationCenter();
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  static NotificationCenter& defaultCenter();

  // Observes notifications named `name` (every name when empty) sent by
  // `sender` (any sender when null).
  [[nodiscard]] ObserverToken addObserver(std::string name, const void* sender, Callback callback);
  [[nodiscard]] ObserverToken addObserver(std::string name, Callback callback) {
    return addObserver(std::move(name), nullptr, std::move(callback));
  }

  void post(const Notification& notification);
  void post(std::string name, NotificationObject object = {}, Value userInfo = {}) {
    post(Notification{std::move(name), std::move(object), std::move(userInfo)});
  }

 private:
  std::shared_ptr<ObserverToken::Registry> registry_;
};

}  // namespace plat
