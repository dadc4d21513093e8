#pragma once
// Observing one property of an object by its key path: the observer hears
// every change with the new value in a change dictionary, as the platform
// reports property changes.

#include <functional>
#include <string>

#include "platform/foundation/value/value.h"

namespace plat {

// Bit mask of what an observation asks for.
using KeyValueObservingOptions = unsigned;
// The change dictionary carries the new value.
inline constexpr KeyValueObservingOptions kKeyValueObservingOptionNew = 0x01;
// The observer hears the current value once, before the call that adds it returns.
inline constexpr KeyValueObservingOptions kKeyValueObservingOptionInitial = 0x04;

// Keys of the change dictionary.
inline constexpr const char* kKeyValueChangeKindKey = "kind";
inline constexpr const char* kKeyValueChangeNewKey = "new";
// The kind of every change reported here: the property was set.
inline constexpr int64_t kKeyValueChangeSetting = 1;

// Called with the key path and the change dictionary, on the thread that made the change.
using KeyValueObserver = std::function<void(const std::string& keyPath, const Value& change)>;

}  // namespace plat
