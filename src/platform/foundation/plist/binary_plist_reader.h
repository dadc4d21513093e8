#pragma once
// Reads a binary property list into a plat::Value, checking its structure as
// it goes: every offset, length and reference against the bytes, cycles,
// nesting past kMaxNestingDepth, and shared objects that would expand the
// value far beyond the list's size.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/value/value.h"

namespace plat::plist::detail {

enum class BinaryReadMode {
  // Any fault fails the whole read.
  Strict,
  // A container keeps the members that read: an array loses an element that
  // cannot be read, a dictionary the entries whose key or value cannot. A
  // fault in the trailer or the top object, or sharing that expands too far,
  // still fails the whole read.
  Salvage,
};

struct BinaryReadResult {
  std::optional<Value> value;  // nullopt when nothing could be read
  bool complete = false;       // nothing was left out
  std::string fault;           // the first fault met, when not complete
};

[[nodiscard]] BinaryReadResult readBinaryPlist(const uint8_t* bytes, size_t size, BinaryReadMode mode);

}  // namespace plat::plist::detail
