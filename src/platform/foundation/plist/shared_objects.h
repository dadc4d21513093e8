#pragma once
// Reading a graph whose objects may be shared (a binary list's objects, a
// keyed archive's) into a plat::Value tree, where every reference to a shared
// object becomes a copy. A few kilobytes of objects that each refer to the
// next one twice would expand to 2^n values: the graph is first surveyed
// without making any, and read only when it expands to no more values than
// an honest input of its size could hold. Then each object is decoded once.

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/foundation/value/value.h"

namespace plat::plist::detail {

class SharedObjects {
 public:
  // Appends the objects that `object` refers to, each once per reference, to `children`.
  using ChildLister = std::function<void(uint64_t object, std::vector<uint64_t>& children)>;

  // Walks the `count` objects reachable from `top`, counting how often each
  // is referenced and how many values they expand to. nullopt when that is
  // more than the bound: a million values, or as many as the input has bytes
  // when that is more. A reference back to an object on the path (a cycle,
  // which the reader refuses) counts nothing; a top out of range surveys
  // nothing.
  [[nodiscard]] static std::optional<SharedObjects> survey(uint64_t top, uint64_t count, const ChildLister& children,
                                                           uint64_t inputBytes);

  // Counts values about to be made: a decoded one, or the copies of a shared
  // one. False once they would pass a multiple of the bound, which no input
  // the survey let through reaches.
  [[nodiscard]] bool spend(uint64_t values);

  // After object `index` was decoded into `value`, holding `size` values with
  // itself: kept for its later references, if it has any. False when the
  // copy kept would pass the bound.
  [[nodiscard]] bool decoded(uint64_t index, const Value& value, uint64_t size);

  // A later reference to a decoded object: a copy, or for its last reference
  // the kept value itself; its size is added to `size`. nullopt when the copy
  // would pass the bound (exhausted() tells) or the object was not kept.
  [[nodiscard]] std::optional<Value> reuse(uint64_t index, uint64_t& size);

  bool exhausted() const { return exhausted_; }

 private:
  SharedObjects(std::vector<uint32_t> references, uint64_t valueLimit)
      : references_(std::move(references)), valueLimit_(valueLimit) {}

  struct Kept {
    Value value;
    uint64_t size = 0;
    uint32_t usesLeft = 0;
  };

  std::vector<uint32_t> references_;
  std::unordered_map<uint64_t, Kept> kept_;
  uint64_t valueLimit_;
  uint64_t made_ = 0;
  bool exhausted_ = false;
};

}  // namespace plat::plist::detail
