/*
 * Keeps the client's state in user defaults. The location and the two policies also have copies in
 * memory, which belong to the main thread and are written through by their setters; the token and
 * the report dates are read from user defaults each time. The message cache belongs to a serial
 * queue instead: saves are queued, and a reader on another thread waits behind the changes queued
 * before it. Each save writes the whole cache back, and reports take it as a list of actions.
 */
#include "pushregistration/VRPCoreData.h"

#include <cassert>
#include <type_traits>

#include "platform/foundation/defaults/user_defaults.h"
#include "platform/foundation/plist/keyed_archive.h"
#include "platform/foundation/runloop/semaphore.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "pushregistration/utilities/VArevazoProtocolData.h"
#include "pushregistration/utilities/VArevazoUtils.h"

namespace {

std::shared_ptr<plat::UserDefaults> defaults() { return plat::UserDefaults::standardUserDefaults(); }

// A keyed archive kept in user defaults, read back; absent when missing or unreadable.
plat::Value unarchiveFromDefaults(const char* key) {
  const std::optional<plat::Data> bytes = defaults()->dataForKey(key);
  if (!bytes) return plat::Value();
  plat::Error error;
  std::optional<plat::Value> value = plat::keyed_archive::unarchive(*bytes, &error);
  // An unreadable archive is logged and then treated as a missing one, so load() carries on
  // without it.
  if (!value) {
    VArevazoUtils::outLog("stored [%s] unreadable: %@", key, error.description());
    return plat::Value();
  }
  return *value;
}

// Runs `work` on the cache queue after every change queued there before it,
// and waits for it; at once when already on that queue. Nothing on the queue
// waits for another thread's work, so the wait always ends.
template <typename Work>
auto onCacheQueue(plat::DispatchQueue& queue, Work work) -> decltype(work()) {
  // Waiting from the queue itself would block the very queue that has to run the work.
  if (queue.isCurrent()) return work();
  plat::Semaphore done;
  if constexpr (std::is_void_v<decltype(work())>) {
    // The captured references stay valid because this frame does not get past wait() until the
    // work has run.
    queue.async([&] {
      work();
      done.signal();
    });
    done.wait();
  } else {
    // An optional gives the result a place before the work has made it, so its type needs no
    // default constructor.
    std::optional<decltype(work())> result;
    queue.async([&] {
      result.emplace(work());
      done.signal();
    });
    done.wait();
    return std::move(*result);
  }
}

void archiveToDefaults(const plat::Value& value, const char* key) {
  std::optional<plat::Data> bytes = plat::keyed_archive::archive(value);
  // On failure the value stored earlier under the key stays in place.
  if (!bytes) {
    VArevazoUtils::outLog("archive for [%s] failed", key);
    return;
  }
  defaults()->setObject(plat::Value(std::move(*bytes)), key);
}

}  // namespace

VRPCoreData& VRPCoreData::sharedInstance() {
  static VRPCoreData* instance = new VRPCoreData();  // lives as long as the process
  return *instance;
}

VRPCoreData::VRPCoreData()
    : msgCacheQueue_(plat::DispatchQueue::createSerial("com.vared.pushregistration.msgcache")) {
  load();
}

// Touches msgCache_ without going through its queue. That works in the constructor, where nobody
// else has the instance yet, and in resetForTesting as long as the queue is idle.
void VRPCoreData::load() {
  location_ = plat::Location::fromArchiveValue(unarchiveFromDefaults(kVArevazoUserDefaultKeyForLocation));
  reportPolicy_ = defaults()->integerForKey(kVRPReportPolicyKey);
  tagPolicy_ = defaults()->integerForKey(kVRPTagPolicyKey);
  std::optional<VVHashArray> cache = VVHashArray::fromArchiveValue(unarchiveFromDefaults(kVArevazoUserDefaultKeyForMsgs));
  // A missing or unreadable cache starts out empty.
  msgCache_ = cache ? std::move(*cache) : VVHashArray();
}

void VRPCoreData::resetForTesting() { load(); }

// ---- token ----

void VRPCoreData::setToken(const std::optional<plat::Data>& token) {
  // An absent token leaves the stored one alone; clearAllData is what removes it.
  if (!token) return;
  defaults()->setObject(plat::Value(*token), kVArevazoUserDefaultKeyForDeviceToken);
}

std::optional<plat::Data> VRPCoreData::token() const {
  return defaults()->dataForKey(kVArevazoUserDefaultKeyForDeviceToken);
}

// ---- location ----

void VRPCoreData::setLocation(const std::optional<plat::Location>& location) {
  plat::assertMainThread("VRPCoreData::setLocation");
  location_ = location;
  if (location) {
    archiveToDefaults(location->archiveValue(), kVArevazoUserDefaultKeyForLocation);
  } else {
    defaults()->removeObjectForKey(kVArevazoUserDefaultKeyForLocation);
  }
}

const std::optional<plat::Location>& VRPCoreData::location() const {
  plat::assertMainThread("VRPCoreData::location");
  return location_;
}

void VRPCoreData::clearLocation() {
  plat::assertMainThread("VRPCoreData::clearLocation");
  if (!location_) return;
  location_.reset();
  defaults()->removeObjectForKey(kVArevazoUserDefaultKeyForLocation);
}

// ---- policies ----

void VRPCoreData::setReportPolicy(int64_t policy) {
  plat::assertMainThread("VRPCoreData::setReportPolicy");
  // The copy in memory answers this, so a repeated policy costs no write.
  if (policy == reportPolicy_) return;
  reportPolicy_ = policy;
  defaults()->setObject(plat::Value(policy), kVRPReportPolicyKey);
}

int64_t VRPCoreData::reportPolicy() const {
  plat::assertMainThread("VRPCoreData::reportPolicy");
  return reportPolicy_;
}

void VRPCoreData::setTagPolicy(int64_t policy) {
  plat::assertMainThread("VRPCoreData::setTagPolicy");
  if (policy == tagPolicy_) return;
  tagPolicy_ = policy;
  defaults()->setObject(plat::Value(policy), kVRPTagPolicyKey);
}

int64_t VRPCoreData::tagPolicy() const {
  plat::assertMainThread("VRPCoreData::tagPolicy");
  return tagPolicy_;
}

// ---- report dates ----

bool VRPCoreData::launchDailySended() const {
  const std::optional<std::string> stamped = defaults()->stringForKey(kVArevazoUserDefaultKeyForLatestDate);
  // Only equality counts: a missing stamp or one of any other date, earlier or later, means not
  // yet reported today.
  if (!stamped || *stamped != VArevazoProtocolData::dateString()) return false;
  VArevazoUtils::outLog("Today has already being reported for register!");
  return true;
}

void VRPCoreData::updateRegisterSendedDate() {
  defaults()->setObject(plat::Value(VArevazoProtocolData::dateString()), kVArevazoUserDefaultKeyForLatestDate);
}

void VRPCoreData::updateLocationSendedDate() {
  defaults()->setObject(plat::Value(VArevazoProtocolData::dateString()), kVArevazoUserDefaultKeyForLatestLocDate);
}

void VRPCoreData::clearRegisterSendedDate() { defaults()->removeObjectForKey(kVArevazoUserDefaultKeyForLatestDate); }

// ---- the message cache ----

void VRPCoreData::saveMsgId(const std::string& msgId, std::optional<double> ts, std::optional<double> duration) {
  // The id is the cache key and the time goes into the record, so a click lacking either cannot be
  // stored.
  if (msgId.empty() || !ts) {
    VArevazoUtils::outLog("error:saveCacheMessage:msgId or ts error!");
    return;
  }
  // The id is copied into the block because the caller's string may be gone when it runs; the
  // instance itself lives as long as the process.
  msgCacheQueue_->async([this, msgId, ts = *ts, duration] { saveMsgIdOnQueue(msgId, ts, duration); });
}

void VRPCoreData::saveMsgIdOnQueue(const std::string& msgId, double ts, std::optional<double> duration) {
  assert(msgCacheQueue_->isCurrent());
  if (duration && *duration > 0) {
    // A stay longer than kMaxStaySeconds is recorded as kOverlongStaySeconds instead of its true
    // length, while one of exactly the maximum is kept. Zero, negative and absent durations do not
    // get here and count as plain clicks.
    const plat::Value stay =
        *duration > kMaxStaySeconds ? plat::Value(kOverlongStaySeconds) : plat::Value(*duration);
    msgCache_.addObject(plat::Value::dictionary({{"msg_id", msgId}, {"duration", stay}, {"ts", ts}}), msgId);
  } else if (msgCache_.objectForKey(msgId)["duration"].isAbsent()) {
    // A plain click never replaces the stay recorded for the same message.
    msgCache_.addObject(plat::Value::dictionary({{"msg_id", msgId}, {"ts", ts}}), msgId);
  }
  while (msgCache_.count() > kMaxCachedMessages) msgCache_.removeObjectAtIndex(0);
  // Written after the trimming from the front, so the archive made here holds at most
  // kMaxCachedMessages records.
  writeCache();
}

std::optional<plat::Value::Array> VRPCoreData::cacheMsgsArrayExceptMsgId(
    const std::optional<std::string>& exceptMsgId) const {
  // Off the queue, the method calls itself again on it, so saves this thread has already queued
  // are included.
  if (!msgCacheQueue_->isCurrent()) {
    return onCacheQueue(*msgCacheQueue_, [&] { return cacheMsgsArrayExceptMsgId(exceptMsgId); });
  }
  // An empty cache gives no array at all, while one whose records are all left out below gives an
  // empty array.
  if (msgCache_.count() == 0) return std::nullopt;
  plat::Value::Array actions;
  // The test comes before the decrement, so three records are visited as 2, 1, 0 and the body
  // never sees the unsigned index wrap.
  for (size_t index = msgCache_.count(); index-- > 0;) {
    const plat::Value& record = msgCache_.objectAtIndex(index);
    const plat::Value& duration = record["duration"];
    const bool isStay = duration.isNumber() && duration.doubleValue() != 0;
    // Only a plain click is left out for the excepted id; a stay of that same message still goes
    // in, because its duration would otherwise be lost from the list.
    if (!isStay && exceptMsgId && record["msg_id"] == plat::Value(*exceptMsgId)) continue;
    // Clicks and stays share one action type; the duration added below is what tells them apart.
    plat::Value action = plat::Value::dictionary({{"msg_id", record["msg_id"]}, {"action_type", 1}, {"ts", record["ts"]}});
    if (isStay) action.set("duration", duration);
    actions.push_back(std::move(action));
  }
  return actions;
}

void VRPCoreData::clearCacheMsgs() {
  if (!msgCacheQueue_->isCurrent()) return onCacheQueue(*msgCacheQueue_, [this] { clearCacheMsgs(); });
  // Memory and storage are emptied in one step on the queue, so a save queued later starts from an
  // empty cache.
  msgCache_.removeAllObjects();
  defaults()->removeObjectForKey(kVArevazoUserDefaultKeyForMsgs);
}

const VVHashArray& VRPCoreData::msgCache() const {
  // The empty job only waits for the changes queued so far. The caller then reads the reference
  // off the queue, so it must not be used while another change may run.
  if (!msgCacheQueue_->isCurrent()) onCacheQueue(*msgCacheQueue_, [] {});
  return msgCache_;
}

void VRPCoreData::writeCache() { archiveToDefaults(msgCache_.archiveValue(), kVArevazoUserDefaultKeyForMsgs); }

// ---- everything ----

void VRPCoreData::clearAllData() {
  // Queued without waiting: a save queued earlier is wiped too, and one queued later survives.
  msgCacheQueue_->async([this] { clearCacheMsgs(); });
  // Asserts the main thread, which binds clearAllData to that thread as well.
  clearLocation();
  clearRegisterSendedDate();
  defaults()->removeObjectForKey(kVArevazoUserDefaultKeyForLatestLocDate);
  defaults()->removeObjectForKey(kVRPReportPolicyKey);
  defaults()->removeObjectForKey(kVRPTagPolicyKey);
  defaults()->removeObjectForKey(kVArevazoUserDefaultKeyForDeviceToken);
}

void VRPCoreData::sync() {
  if (!defaults()->synchronize()) VArevazoUtils::outLog("user defaults not synchronized");
}
