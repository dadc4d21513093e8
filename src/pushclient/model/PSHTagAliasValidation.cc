/*
 * Checks tags and aliases against limits on count, length and characters, and reports the first
 * failure as a result code. The typed and the dynamic-value entry points share the same per-tag
 * and alias checks, the latter adding tests of type. The filter functions apply the same per-tag
 * check, but skip bad members instead of failing and also keep the result within a size budget.
 */
#include "pushclient/model/PSHTagAliasValidation.h"

#include <vector>

#include "platform/foundation/text/text.h"

namespace {

bool isValidUnit(char16_t unit) {
  if (unit >= u'0' && unit <= u'9') return true;
  if (unit >= u'a' && unit <= u'z') return true;
  if (unit >= u'A' && unit <= u'Z') return true;
  if (unit == u'_') return true;
  // The test sees UTF-16 units, so a character beyond U+FFFF arrives as two surrogates, which lie
  // outside this range and fail.
  return unit >= 0x4E00 && unit <= 0x9FFF;
}

// One tag's code: 6006 for too many bytes, 6005 for a bad character.
int32_t validateTag(std::string_view tag) {
  // The limit counts UTF-8 bytes, not characters: 13 characters from the U+4E00 range take 39
  // bytes and pass, while 14 take 42 and fail. Length is tested first, so a long tag that also has
  // a bad character yields 6006.
  if (tag.size() > PSHTagAliasValidation::kMaxBytes) return PSHTagAliasTagTooLong;
  if (!PSHIsValidTagAlias(tag)) return PSHTagAliasInvalidTags;
  return PSHTagAliasSuccess;
}

bool isNone(const plat::Value& value) { return value.isAbsent() || value.isNull(); }

// Keeps the valid members in order (`textOf` gives a member's text, or null)
// until the count or the budget is used up.
template <typename Members, typename TextOf>
void filterInto(const Members& members, PSHTagSet& kept, TextOf textOf) {
  size_t budget = 0;
  for (const auto& member : members) {
    if (kept.size() >= PSHTagAliasValidation::kMaxTags) return;
    const std::string* tag = textOf(member);
    // Skipped members, including ones already kept, use up none of the budget.
    if (!tag || validateTag(*tag) != PSHTagAliasSuccess || kept.count(*tag)) continue;
    budget += plat::text::utf16Length(*tag) + 2;
    // A 40-letter ASCII tag costs 42, so 21 of them (882) fit and the 22nd (924) ends the filter.
    // Shorter tags after that point are not tried.
    if (budget > PSHTagAliasValidation::kTagBudget) return;
    kept.insert(*tag);
  }
}

}  // namespace

bool PSHIsValidTagAlias(std::string_view text) {
  for (char16_t unit : plat::text::toUtf16(text)) {
    if (!isValidUnit(unit)) return false;
  }
  return true;
}

int32_t PSHTagAliasValidation::validateTagsAlias(const std::optional<PSHTagSet>& tags,
                                                 const std::optional<std::string>& alias) {
  // Only missing values count as none: an empty tag set without an alias passes with 0.
  if (!tags && !alias) return PSHTagAliasBothNil;
  if (tags) {
    const int32_t code = validateTags(*tags);
    // A failing tag code is returned without looking at the alias. Past this block an alias is
    // certain to exist, which the dereference below relies on.
    if (code != PSHTagAliasSuccess || !alias) return code;
  }
  return validateAlias(std::string_view(*alias));
}

int32_t PSHTagAliasValidation::validateTagsAliasObjects(const plat::Value& tags, const plat::Value& alias) {
  if (isNone(tags) && isNone(alias)) return PSHTagAliasBothNil;
  if (!isNone(tags)) {
    const int32_t code = validateTagsObject(tags);
    if (code != PSHTagAliasSuccess || isNone(alias)) return code;
  }
  return validateAliasObject(alias);
}

int32_t PSHTagAliasValidation::validateTags(const PSHTagSet& tags) {
  if (tags.size() > kMaxTags) return PSHTagAliasTooManyTags;
  // The set iterates in sorted order, so with several bad tags the first in that order decides the
  // code, not the one the caller listed first.
  for (const std::string& tag : tags) {
    const int32_t code = validateTag(tag);
    if (code != PSHTagAliasSuccess) return code;
  }
  return PSHTagAliasSuccess;
}

int32_t PSHTagAliasValidation::validateTagsObject(const plat::Value& tags) {
  if (!tags.isArray()) return PSHTagAliasInvalidTags;
  // A set holds each member once.
  std::vector<const plat::Value*> members;
  PSHTagSet seen;
  for (const plat::Value& member : tags.asArray()) {
    // Repeated strings are left out before the count, so 101 elements with one repeat make 100
    // members and pass. Members that are not strings are all kept, so that they count here and are
    // refused below.
    if (member.isString() && !seen.insert(member.asString()).second) continue;
    members.push_back(&member);
  }
  // The count comes before the type check: 101 members give 6007 even when one of them is not a
  // string.
  if (members.size() > kMaxTags) return PSHTagAliasTooManyTags;
  for (const plat::Value* member : members) {
    if (!member->isString()) return PSHTagAliasInvalidTags;
    const int32_t code = validateTag(member->asString());
    if (code != PSHTagAliasSuccess) return code;
  }
  return PSHTagAliasSuccess;
}

int32_t PSHTagAliasValidation::validateAlias(std::string_view alias) {
  if (alias.size() > kMaxBytes) return PSHTagAliasAliasTooLong;
  if (!PSHIsValidTagAlias(alias)) return PSHTagAliasInvalidAlias;
  return PSHTagAliasSuccess;
}

int32_t PSHTagAliasValidation::validateAliasObject(const plat::Value& alias) {
  if (!alias.isString()) return PSHTagAliasInvalidAlias;
  return validateAlias(std::string_view(alias.asString()));
}

PSHTagSet PSHTagAliasValidation::filterValidTags(const PSHTagSet& tags) {
  PSHTagSet kept;
  // The lambda takes the tag by reference because it returns its address; a by-value parameter
  // would leave the pointer dangling.
  filterInto(tags, kept, [](const std::string& tag) { return &tag; });
  return kept;
}

std::optional<PSHTagSet> PSHTagAliasValidation::filterValidTagsObject(const plat::Value& tags) {
  if (!tags.isArray()) return std::nullopt;
  PSHTagSet kept;
  // Members are weighed in array order, so that order decides which tags fit the budget, although
  // the returned set is sorted.
  filterInto(tags.asArray(), kept,
             [](const plat::Value& member) { return member.isString() ? &member.asString() : nullptr; });
  return kept;
}
