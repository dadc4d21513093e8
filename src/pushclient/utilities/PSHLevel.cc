/*
 * Holds the eight shared levels and maps a name or a number to one of them. Lookups hand out the
 * function-local statics themselves, so callers do not own the result and must not delete it.
 * Unmatched input falls back to INFO, but levelWithName can return null and needs a check.
 */
#include "pushclient/utilities/PSHLevel.h"

#include "platform/foundation/text/text.h"

// Function-local statics: made once, on first use, safely from any thread.
const PSHLevel& PSHLevel::test() {
  static const PSHLevel level(250, "TEST");
  return level;
}
const PSHLevel& PSHLevel::error() {
  static const PSHLevel level(110, "ERROR");
  return level;
}
const PSHLevel& PSHLevel::force() {
  static const PSHLevel level(100, "FORCE");
  return level;
}
const PSHLevel& PSHLevel::off() {
  static const PSHLevel level(90, "OFF");
  return level;
}
const PSHLevel& PSHLevel::info() {
  static const PSHLevel level(40, "INFO");
  return level;
}
const PSHLevel& PSHLevel::warn() {
  static const PSHLevel level(30, "WARN");
  return level;
}
const PSHLevel& PSHLevel::debug() {
  static const PSHLevel level(20, "DEBUG");
  return level;
}
const PSHLevel& PSHLevel::all() {
  static const PSHLevel level(0, "ALL");
  return level;
}

const PSHLevel* PSHLevel::levelWithName(std::optional<std::string_view> name) {
  if (!name) return &info();
  // Tested apart from the loop because this level has no instance whose name could match.
  if (plat::text::equalsIgnoringCase(*name, "INTERNAL")) return internal();
  for (const PSHLevel* level : {&test(), &force(), &all(), &debug(), &info(), &warn(), &error(), &off()}) {
    if (plat::text::equalsIgnoringCase(*name, level->name())) return level;
  }
  return &info();
}

const PSHLevel& PSHLevel::levelWithInt(int32_t value) {
  // INFO is not listed, yet 40 still reaches it through the fallback. Values are not rounded to a
  // neighbour: 25 gives INFO, not DEBUG or WARN.
  for (const PSHLevel* level : {&all(), &debug(), &warn(), &off(), &force(), &error(), &test()}) {
    if (level->levelValue() == value) return *level;
  }
  return info();
}
