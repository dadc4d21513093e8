#pragma once
// The report items of the push client that the report service has not yet
// confirmed: the pending part waits to be sent (the next report takes it
// along), the sending part waits for the reply to the package that carries
// it. Kept across launches in the file cache.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/foundation/value/value.h"
#include "pushclient/model/PSHMemoryCache.h"
#include "pushclient/utilities/PSHObject.h"

// Keys are report flags in decimal text. A value is one content item (a
// dictionary) or the items of one package (an array of dictionaries), so
// that every item of a package leaves or comes back with it. The pending
// part is the memory cache's entries, oldest first, with no count limit:
// items are dropped only when the whole cache outgrows kMaxCacheBytes. A
// memory warning leaves it alone. Adding and removing an entry take
// logarithmic time, whatever the number of entries.
class PSHReportCache : public PSHMemoryCache, public PSHSerializable {
 public:
  static constexpr size_t kMaxCacheBytes = 52'428'800;

  static std::shared_ptr<PSHReportCache> create();

  // Pending entries.
  int64_t count() const { return cachedCount(); }
  // An absent object is ignored; a known key gets the new object.
  void addCacheObject(plat::Value object, std::string_view key);
  // Replaces whatever the sending part holds under the key.
  void addSendingCacheObject(plat::Value object, std::string_view key);
  // Moves the sending entry (when there is one) to the pending part.
  void transferSendingObjectToCache(std::string_view key);
  void changeSendingObjectFailedForKey(std::string_view key);
  // True when the pending part has the key.
  bool checkReportFlag(std::string_view key) const;
  bool hasSendingObjectForKey(std::string_view key) const;
  void removeSendingObjectForKey(std::string_view key);
  void removeCacheObjectForKey(std::string_view key);
  // Every sending entry goes back to the pending part.
  void resetCache();
  void transferSendingCacheToCache();
  // What the byte limit counts: every entry's key and compact JSON, in both
  // parts; kept as the entries change.
  size_t cacheLength() const { return totalWeight() + sendingWeight_; }
  // Past kMaxCacheBytes (the entries' compact JSON), drops a tenth of the
  // pending entries (the oldest) when there are 100 or more, else the oldest one.
  void calculateCacheLength();
  // The pending entries, oldest first, until the block sets its stop flag.
  void PSHEnumerateObjectsUsingBlock(
      const std::function<void(const std::string& key, const plat::Value& object, bool& stop)>& block) const;

  const plat::Value::Dictionary& sendingPackageCache() const { return sendingPackageCache_; }
  // The number of sending entries.
  std::string description() const;
  std::shared_ptr<PSHReportCache> copy() const;

  // A memory warning never empties the pending items.
  void handleNotification(const plat::Notification& notification) override;

  // PSHSerializable: both parts and the pending order.
  std::string className() const override { return "PSHReportCache"; }
  std::vector<std::pair<std::string, PSHObject>> declaredProperties() const override;
  void setValueForKey(std::string_view key, const PSHObject& value) override;

 protected:
  // An entry weighs its key and its compact JSON.
  size_t weightOf(std::string_view key, const plat::Value& object) const override;

 private:
  PSHReportCache();
  void eraseSending(plat::Value::Dictionary::iterator entry);
  void setSendingEntries(plat::Value::Dictionary entries);

  plat::Value::Dictionary sendingPackageCache_;
  // The sending entries' weights, and their sum, kept as they change.
  std::map<std::string, size_t, std::less<>> sendingWeights_;
  size_t sendingWeight_ = 0;
  // Decoding may see the pending order before or after the entries.
  std::vector<std::string> decodedKeyOrder_;
};
