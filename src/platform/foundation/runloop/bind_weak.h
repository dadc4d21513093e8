#pragma once
// Callbacks that may outlive the object they call back (posted tasks, timers,
// socket handlers, observers) hold it weakly through this one helper: once the
// object is gone, the call does nothing.

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace plat {

namespace detail {

// Calls `method` on the live target with the bound arguments, then the call's
// own arguments when the method takes them (an observer or a control action
// that only needs the signal drops them).
template <typename Self, typename Base, typename Method, typename... Bound>
class WeakCall {
 public:
  WeakCall(std::weak_ptr<Base> target, Method method, Bound... bound)
      : target_(std::move(target)), method_(method), bound_(std::move(bound)...) {}

  template <typename... Args>
  void operator()(Args&&... args) const {
    // Held for the whole call: the method may drop its object's last owner.
    std::shared_ptr<Base> strong = target_.lock();
    if (!strong) return;
    Self* self = static_cast<Self*>(strong.get());
    std::apply(
        [&](const Bound&... bound) {
          if constexpr (std::is_invocable_v<Method, Self*, const Bound&..., Args&&...>) {
            std::invoke(method_, self, bound..., std::forward<Args>(args)...);
          } else {
            static_assert(std::is_invocable_v<Method, Self*, const Bound&...>,
                          "bindWeak: the method takes neither the bound arguments nor those plus the call's");
            std::invoke(method_, self, bound...);
          }
        },
        bound_);
  }

 private:
  std::weak_ptr<Base> target_;
  Method method_;
  std::tuple<Bound...> bound_;
};

}  // namespace detail

// A callable that runs `self->method(bound..., callArguments...)` while `self`
// is alive and does nothing after it has died; what the method returns is
// dropped. `self` must be owned by a std::shared_ptr (it derives from
// std::enable_shared_from_this, here or in a base class); the bound
// arguments are copied. Typical uses:
//   RunLoop::main().post(bindWeak(this, &HBCommandQueue::executePending));
//   handlers.readable = bindWeak(this, &PSHTcpSocket::onReadable);
// The callable does not check threads: post it to the target's own loop.
template <typename Self, typename Method, typename... Bound>
auto bindWeak(Self* self, Method method, Bound... bound) {
  auto target = self->weak_from_this();
  using Base = typename decltype(target)::element_type;
  return detail::WeakCall<Self, Base, Method, std::decay_t<Bound>...>(std::move(target), method, std::move(bound)...);
}

// The same for a target held by a weak pointer.
template <typename Target, typename Method, typename... Bound>
auto bindWeak(std::weak_ptr<Target> target, Method method, Bound... bound) {
  return detail::WeakCall<Target, Target, Method, std::decay_t<Bound>...>(std::move(target), method,
                                                                         std::move(bound)...);
}

}  // namespace plat
