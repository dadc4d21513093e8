#pragma once
// Local checks of the tags and alias an application gives the device, with
// the result codes its callback receives, and the filter that keeps the tags
// that pass and fit the request's budget.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/foundation/value/value.h"

using PSHTagSet = std::set<std::string>;

// Result codes of a tags/alias call.
enum PSHTagAliasResultCode : int32_t {
  PSHTagAliasSuccess = 0,
  PSHTagAliasBothNil = 6001,
  PSHTagAliasTimeout = 6002,
  PSHTagAliasInvalidAlias = 6003,   // not a string, or a character outside the allowed ones
  PSHTagAliasAliasTooLong = 6004,   // more than 40 UTF-8 bytes
  PSHTagAliasInvalidTags = 6005,    // not a set, a member not a string, or a character outside the allowed ones
  PSHTagAliasTagTooLong = 6006,     // a tag of more than 40 UTF-8 bytes
  PSHTagAliasTooManyTags = 6007,    // more than 100 tags
  PSHTagAliasPacketTooLong = 6008,  // the request's packet reaches 1024 bytes
};

// ASCII letters and digits, "_", and the UTF-16 units U+4E00 to U+9FFF. The
// empty string passes.
bool PSHIsValidTagAlias(std::string_view text);

// Stateless. The typed forms take a set of strings and a string; the forms
// over the platform's dynamic value check the types too: there tags are an
// array standing for a set (the value has no set type) and absent or null
// stands for none.
class PSHTagAliasValidation {
 public:
  static constexpr size_t kMaxBytes = 40;
  static constexpr size_t kMaxTags = 100;
  // The filter stops before the tag that would bring the running sum of
  // (UTF-16 length + 2) over this.
  static constexpr size_t kTagBudget = 894;

  // 6001 when both are missing; else the tags' code, then (when 0) the alias's.
  static int32_t validateTagsAlias(const std::optional<PSHTagSet>& tags, const std::optional<std::string>& alias);
  static int32_t validateTagsAliasObjects(const plat::Value& tags, const plat::Value& alias);
  // 6007 for more than 100 members, else per member in order: 6006 for more
  // than 40 bytes, 6005 for an invalid character; 0 when all pass.
  static int32_t validateTags(const PSHTagSet& tags);
  // As above, and 6005 when the value is not an array or a member is not a string.
  static int32_t validateTagsObject(const plat::Value& tags);
  // 6004 for 41 bytes or more, 6003 for an invalid character, else 0.
  static int32_t validateAlias(std::string_view alias);
  // As above, and 6003 when the value is not a string.
  static int32_t validateAliasObject(const plat::Value& alias);

  // The members that pass (strings of at most 40 bytes of valid
  // characters), in order, at most 100, stopping at the first one that
  // would overrun kTagBudget.
  static PSHTagSet filterValidTags(const PSHTagSet& tags);
  // nullopt when the value is not an array.
  static std::optional<PSHTagSet> filterValidTagsObject(const plat::Value& tags);
};
