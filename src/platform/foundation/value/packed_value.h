#pragma once
// A value kept as one compact run of bytes, for collections that hold many
// values for a long time and read them seldom: one allocation (none for the
// smallest) in place of a tree of them, a tenth of the memory for a small
// dictionary, and nothing scattered for the processor to fetch when it goes.
//
// Unpacking gives back the value that was packed, types included: integers
// stay integers, booleans booleans, and a decimal number keeps its text.

#include <cstddef>
#include <string>

#include "platform/foundation/value/value.h"

namespace plat {

class PackedValue {
 public:
  PackedValue() = default;  // an absent value
  explicit PackedValue(const Value& value);

  Value unpack() const;
  // The bytes the packed form takes.
  size_t byteSize() const { return bytes_.size(); }
  // Asks the processor to start fetching the bytes, for code about to read
  // or destroy many packed values it has not touched for a long time.
  // The allocator's own words just before the bytes are fetched too: freeing
  // them reads those.
  void prefetch() const {
    constexpr size_t kLine = 64;
    constexpr size_t kAllocatorWords = 16;
    const char* bytes = bytes_.data();
    __builtin_prefetch(bytes - kAllocatorWords);
    for (size_t offset = 0; offset <= bytes_.size(); offset += kLine) __builtin_prefetch(bytes + offset);
  }

 private:
  std::string bytes_;
};

}  // namespace plat
