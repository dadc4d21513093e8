/*
 * Keeps elements in a vector and mirrors their positions in two maps, key to index and index to
 * key. The three must agree at all times: each index below the count has one key, and that key
 * maps back to the index. Adding extends all three, and removing closes the gap in the vector and
 * then renumbers the maps. The archive form writes all three out, and reading it back checks their
 * agreement before trusting the maps.
 */
#include "pushregistration/VVHashArray.h"

#include "platform/foundation/text/format.h"
#include "pushregistration/utilities/VArevazoUtils.h"

namespace {

constexpr const char* kArrayKey = "arrayForObjects";
constexpr const char* kKeyToIndexKey = "dictForKeyID";
constexpr const char* kIndexToKeyKey = "dictForIdKey";

}  // namespace

void VVHashArray::addObject(const plat::Value& object, const std::string& key) {
  if (object.isAbsent() || key.empty()) {
    VArevazoUtils::outLog("VVHashArray object or key nil");
    return;
  }
  auto found = dictForKeyID_.find(key);
  if (found != dictForKeyID_.end()) {
    VArevazoUtils::outLog("replace Object at [%@]", found->second);
    // The position doesn't change, so neither map needs an update.
    arrayForObjects_[found->second] = object;
    return;
  }
  const size_t index = arrayForObjects_.size();
  VArevazoUtils::outLog("    add Object at [%ld]", index);
  arrayForObjects_.push_back(object);
  dictForKeyID_[key] = index;
  dictForIdKey_[index] = key;
}

// The reference points into the vector, so a later add or removal can leave it dangling; copy the
// value if it has to outlive one.
const plat::Value& VVHashArray::objectForKey(const std::string& key) const {
  auto found = dictForKeyID_.find(key);
  return found == dictForKeyID_.end() ? plat::absentValue() : arrayForObjects_[found->second];
}

const plat::Value& VVHashArray::objectAtIndex(size_t index) const {
  return index < arrayForObjects_.size() ? arrayForObjects_[index] : plat::absentValue();
}

void VVHashArray::removeObjectForKey(const std::string& key) {
  auto found = dictForKeyID_.find(key);
  if (found == dictForKeyID_.end()) return;
  removeObjectAtIndex(found->second);
}

void VVHashArray::removeObjectAtIndex(size_t index) {
  if (index >= arrayForObjects_.size()) return;
  // The key is looked up through the index map, so this must run before that entry is erased on
  // the next line. The range check above keeps at() from throwing as long as the maps agree.
  dictForKeyID_.erase(dictForIdKey_.at(index));
  dictForIdKey_.erase(index);
  arrayForObjects_.erase(arrayForObjects_.begin() + static_cast<std::ptrdiff_t>(index));
  updateObjectIndexAfterRemove(index);
}

// Expects the vector to be shortened already. With a, b, c at 0, 1, 2 and b removed, count is 2:
// at j = 1 the key c is found under 2 and is rewritten to 1 in both maps.
void VVHashArray::updateObjectIndexAfterRemove(size_t index) {
  const size_t count = arrayForObjects_.size();
  if (index > count) {
    VArevazoUtils::outLog("updateObjectIndexAfterRemove index error index is over arrayForObjects count");
    return;
  }
  for (size_t j = index; j < count; ++j) {
    // Called on maps that were not left by a removal, index j + 1 may have no key.
    auto next = dictForIdKey_.find(j + 1);
    if (next == dictForIdKey_.end()) continue;
    std::string key = next->second;
    dictForKeyID_[key] = j;
    dictForIdKey_[j] = std::move(key);
  }
  // The last key was copied down, not moved out of its slot, so its old entry at the new count is
  // left over. After removing the last element there is nothing here to erase.
  dictForIdKey_.erase(count);
}

void VVHashArray::removeAllObjects() {
  arrayForObjects_.clear();
  dictForKeyID_.clear();
  dictForIdKey_.clear();
}

plat::Value VVHashArray::archiveValue() const {
  plat::Value::Dictionary keyToIndex;
  plat::Value::Dictionary indexToKey;
  for (const auto& [key, index] : dictForKeyID_) keyToIndex.emplace(key, plat::Value(index));
  // Dictionary keys are texts, so the index is written in decimal; fromArchiveValue builds the
  // same text to look it up.
  for (const auto& [index, key] : dictForIdKey_) indexToKey.emplace(std::to_string(index), plat::Value(key));
  plat::Value archived;
  archived.set(kArrayKey, plat::Value(plat::Value::Array(arrayForObjects_.begin(), arrayForObjects_.end())));
  archived.set(kKeyToIndexKey, plat::Value(std::move(keyToIndex)));
  archived.set(kIndexToKeyKey, plat::Value(std::move(indexToKey)));
  return archived;
}

std::optional<VVHashArray> VVHashArray::fromArchiveValue(const plat::Value& archived) {
  const plat::Value& elements = archived[kArrayKey];
  if (!elements.isArray()) return std::nullopt;
  VVHashArray cache;
  cache.arrayForObjects_ = elements.asArray();
  const size_t count = cache.arrayForObjects_.size();
  // Equal sizes rule out surplus entries, and the loop then follows index to key and back. Two
  // indexes can't share a key, since that key maps back to only one of them.
  bool consistent = archived[kIndexToKeyKey].size() == count && archived[kKeyToIndexKey].size() == count;
  for (size_t index = 0; consistent && index < count; ++index) {
    const plat::Value& key = archived[kIndexToKeyKey][std::to_string(index)];
    consistent = key.isString() && !key.asString().empty() && archived[kKeyToIndexKey][key.asString()].isInt() &&
                 archived[kKeyToIndexKey][key.asString()].asInt() == static_cast<int64_t>(index);
    if (consistent) {
      cache.dictForIdKey_[index] = key.asString();
      cache.dictForKeyID_[key.asString()] = index;
    }
  }
  if (consistent) return cache;

  // Rebuild the keys from the records themselves; a record without an id, or
  // a second one for the same id, cannot be addressed and is dropped.
  VArevazoUtils::outLog("VVHashArray archive keys do not match its records; rebuilt from msg_id");
  // Starts from an empty object because the loop above may have filled part of the cache's maps.
  // Records with ids 7, 7, none and 9 come out as 7 at index 0 and 9 at index 1; the first 7 is
  // the one kept.
  VVHashArray rebuilt;
  for (const plat::Value& record : cache.arrayForObjects_) {
    const std::string key = VArevazoUtils::getStringFromDictionary(record, "msg_id");
    if (!key.empty() && rebuilt.objectForKey(key).isAbsent()) rebuilt.addObject(record, key);
  }
  return rebuilt;
}

std::string VVHashArray::description() const {
  const plat::Value archived = archiveValue();
  return plat::format("[%@][%@][%@]", archived[kArrayKey], archived[kKeyToIndexKey], archived[kIndexToKeyKey]);
}
