/*
 * Holds report items in two parts: pending ones in the inherited memory cache, and sending ones in
 * a dictionary with a weight recorded per entry. An item moves to the sending part through
 * addSendingCacheObject(), then either leaves through removeSendingObjectForKey() or returns to
 * the pending part through one of the transfer methods. Both parts count toward one byte limit,
 * but only pending entries are dropped to meet it. Because the sending weights are a running sum,
 * sendingPackageCache_, sendingWeights_ and sendingWeight_ must change together. For storage,
 * declaredProperties() writes out the contents and setValueForKey() puts them back, one property
 * at a time.
 */
#include "pushclient/model/PSHReportCache.h"

#include <algorithm>

#include "platform/foundation/text/format.h"
#include "pushclient/utilities/PSHDataUtilities.h"

namespace {

// Evaluated for its side effect: it registers a factory under the name that className() returns.
// Nothing reads the constant itself, hence the attribute.
[[maybe_unused]] const bool kRegistered =
    PSHSerializableClasses::add("PSHReportCache", [] { return PSHReportCache::create(); });

}  // namespace

PSHReportCache::PSHReportCache() { setClearWhenMemoryLow(false); }

std::shared_ptr<PSHReportCache> PSHReportCache::create() {
  std::shared_ptr<PSHReportCache> cache(new PSHReportCache());
  // Done here and not in the constructor, so that a shared_ptr already owns the object when
  // observation begins.
  cache->observeMemoryWarnings();
  return cache;
}

void PSHReportCache::addCacheObject(plat::Value object, std::string_view key) {
  threadChecker_.assertOnValidThread("PSHReportCache::addCacheObject");
  if (object.isAbsent() || key.empty()) return;
  insertObject(std::move(object), key);
  // The limit is checked after the insertion, so the new entry counts too, and it is the one
  // dropped when it is the only pending entry and the total is over the limit.
  calculateCacheLength();
}

void PSHReportCache::addSendingCacheObject(plat::Value object, std::string_view key) {
  threadChecker_.assertOnValidThread("PSHReportCache::addSendingCacheObject");
  if (object.isAbsent() || key.empty()) return;
  auto found = sendingPackageCache_.find(key);
  // emplace() leaves an existing entry as it is, so the old one has to go first. Otherwise the old
  // object would stay while the sum grew by the new weight.
  if (found != sendingPackageCache_.end()) eraseSending(found);
  const std::string name(key);
  const size_t weight = weightOf(name, object);
  sendingWeight_ += weight;
  sendingWeights_.emplace(name, weight);
  sendingPackageCache_.emplace(name, std::move(object));
  calculateCacheLength();
}

void PSHReportCache::transferSendingObjectToCache(std::string_view key) {
  threadChecker_.assertOnValidThread("PSHReportCache::transferSendingObjectToCache");
  auto found = sendingPackageCache_.find(key);
  if (found == sendingPackageCache_.end()) return;
  plat::Value object = found->second;
  // The object is taken out first because erasing invalidates the iterator. The erase precedes the
  // add so that the limit check in addCacheObject() does not count the entry in both parts.
  eraseSending(found);
  addCacheObject(std::move(object), key);
}

void PSHReportCache::changeSendingObjectFailedForKey(std::string_view key) { transferSendingObjectToCache(key); }

bool PSHReportCache::checkReportFlag(std::string_view key) const { return hasObjectForKey(key); }

bool PSHReportCache::hasSendingObjectForKey(std::string_view key) const {
  threadChecker_.assertOnValidThread("PSHReportCache::hasSendingObjectForKey");
  return sendingPackageCache_.find(key) != sendingPackageCache_.end();
}

void PSHReportCache::removeSendingObjectForKey(std::string_view key) {
  threadChecker_.assertOnValidThread("PSHReportCache::removeSendingObjectForKey");
  auto found = sendingPackageCache_.find(key);
  if (found != sendingPackageCache_.end()) eraseSending(found);
}

// Expects a valid iterator into sendingPackageCache_ whose key has a recorded weight. It subtracts
// that recorded weight instead of measuring the object again, so the sum falls by exactly what was
// added.
void PSHReportCache::eraseSending(plat::Value::Dictionary::iterator entry) {
  auto weight = sendingWeights_.find(entry->first);
  sendingWeight_ -= weight->second;
  sendingWeights_.erase(weight);
  sendingPackageCache_.erase(entry);
}

// Replaces the whole sending part and rebuilds the weights and their sum from nothing. The byte
// limit is not checked here.
void PSHReportCache::setSendingEntries(plat::Value::Dictionary entries) {
  sendingPackageCache_ = std::move(entries);
  sendingWeights_.clear();
  sendingWeight_ = 0;
  for (const auto& [key, object] : sendingPackageCache_) {
    const size_t weight = weightOf(key, object);
    sendingWeights_.emplace(key, weight);
    sendingWeight_ += weight;
  }
}

size_t PSHReportCache::weightOf(std::string_view key, const plat::Value& object) const {
  // For example, the key "12" with the object {"a":1} weighs 2 + 7 = 9 bytes.
  return key.size() + PSHJSONLength(object);
}

void PSHReportCache::removeCacheObjectForKey(std::string_view key) { removeObjectForKey(key); }

void PSHReportCache::resetCache() { transferSendingCacheToCache(); }

void PSHReportCache::transferSendingCacheToCache() {
  threadChecker_.assertOnValidThread("PSHReportCache::transferSendingCacheToCache");
  // The sending part is emptied and its sum zeroed before anything is inserted, so no entry is
  // counted twice when the limit is checked.
  plat::Value::Dictionary sending = std::exchange(sendingPackageCache_, {});
  sendingWeights_.clear();
  sendingWeight_ = 0;
  for (auto& [key, object] : sending) {
    // Only a dictionary (one item) or an array (a package's items) goes back; an entry of another
    // type is discarded here.
    if (!object.isDictionary() && !object.isArray()) continue;
    // Inserted directly and not through addCacheObject(), so that the limit is checked once, after
    // the whole batch is in.
    insertObject(std::move(object), key);
  }
  calculateCacheLength();
}

void PSHReportCache::calculateCacheLength() {
  if (cacheLength() <= kMaxCacheBytes) return;
  const int64_t pending = count();
  // With 250 pending entries 25 are dropped, with 100 it is 10, and with 99 just one. This is a
  // single pass that does not repeat until the total fits; the next call measures again.
  const int64_t dropped = pending >= 100 ? pending / 10 : 1;
  for (int64_t i = 0; i < dropped; ++i) removeFirstObject();
}

void PSHReportCache::PSHEnumerateObjectsUsingBlock(
    const std::function<void(const std::string& key, const plat::Value& object, bool& stop)>& block) const {
  threadChecker_.assertOnValidThread("PSHReportCache::PSHEnumerateObjectsUsingBlock");
  // A copy of the keys: the block may change the cache.
  const std::vector<std::string> keys = cacheKeys();
  bool stop = false;
  for (const std::string& key : keys) {
    // Looked up afresh on each round: a key that an earlier block call removed is skipped, and a
    // replaced object is seen in its new form. Keys added meanwhile are not visited.
    const plat::Value object = objectForKey(key);
    if (object.isAbsent()) continue;
    block(key, object, stop);
    if (stop) break;
  }
}

std::string PSHReportCache::description() const { return plat::format("%lu", sendingPackageCache_.size()); }

std::shared_ptr<PSHReportCache> PSHReportCache::copy() const {
  std::shared_ptr<PSHReportCache> copy = create();
  copy->setMaxCacheCount(maxCacheCount());
  copy->setClearWhenMemoryLow(clearWhenMemoryLow());
  // Inserted without a limit check, so that copying drops nothing through calculateCacheLength().
  forEachEntry([&](const std::string& key, const plat::Value& object) { copy->insertObject(object, key); });
  copy->sendingPackageCache_ = sendingPackageCache_;
  copy->sendingWeights_ = sendingWeights_;
  copy->sendingWeight_ = sendingWeight_;
  return copy;
}

void PSHReportCache::handleNotification(const plat::Notification& notification) { (void)notification; }

std::vector<std::pair<std::string, PSHObject>> PSHReportCache::declaredProperties() const {
  // The keys are stored as an array of their own to record the pending order. The property names
  // below must match the ones setValueForKey() compares.
  plat::Value::Array keys;
  keys.reserve(static_cast<size_t>(count()));
  forEachEntry([&](const std::string& key, const plat::Value&) { keys.emplace_back(key); });
  return {
      {"cacheKeys", PSHObject(plat::Value(std::move(keys)))},
      {"cacheObjects", PSHObject(plat::Value(cacheObjects()))},
      {"sendingPackageCache", PSHObject(plat::Value(sendingPackageCache_))},
  };
}

// Accepts the three properties in whatever order they arrive. If "cacheKeys" comes first, the
// order is remembered and applied once "cacheObjects" has filled the cache; if it comes second,
// the entries already present are rearranged. Unknown names and values of the wrong type change
// nothing.
void PSHReportCache::setValueForKey(std::string_view key, const PSHObject& value) {
  std::optional<plat::Value> plain = value.toValue();
  if (!plain) return;
  if (key == "sendingPackageCache" && plain->isDictionary()) {
    setSendingEntries(plain->asDictionary());
    return;
  } else if (key == "cacheKeys" && plain->isArray()) {
    decodedKeyOrder_.clear();
    for (const plat::Value& name : plain->asArray()) {
      if (name.isString()) decodedKeyOrder_.push_back(name.asString());
    }
  } else if (key == "cacheObjects" && plain->isDictionary()) {
    removeAllObjects();
    for (const auto& [entryKey, object] : plain->asDictionary()) insertObject(object, entryKey);
  } else {
    return;
  }
  // Restore the recorded order among the pending entries: the named keys
  // first, in their order, then any others.
  if (decodedKeyOrder_.empty() || count() == 0) return;
  // The entries are taken out before the cache is cleared, then inserted again in the wanted
  // order. With the order "7", "3" and entries "3", "7" and "9", the result is "7", "3", "9".
  plat::Value::Dictionary entries = cacheObjects();
  removeAllObjects();
  for (const std::string& name : decodedKeyOrder_) {
    auto found = entries.find(name);
    if (found == entries.end()) continue;
    insertObject(std::move(found->second), name);
    // Erased so that a name repeated in the order is not inserted again from a moved-out object,
    // and so that the last loop sees only the entries not named.
    entries.erase(found);
  }
  for (auto& [entryKey, object] : entries) insertObject(std::move(object), entryKey);
}
