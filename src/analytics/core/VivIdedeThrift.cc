/*
 * Assembles one log entry from recorded sessions, events, errors and stored settings, and turns it
 * into compressed bytes. Device, application and identity parts are filled at construction; toData
 * refreshes statistics, sessions, messages, imprint and control policy on that same entry before
 * serialising it, and entityData compresses the result. In the other direction, verifyResponseData
 * reads the reply and merges its imprint into the stored settings, where the next toData picks it
 * up. The entry and the identity tracking live on between envelopes under one mutex, which is not
 * recursive, so the private builders never lock it themselves.
 */
#include "analytics/core/VivIdedeThrift.h"

#include <algorithm>
#include <cctype>
#include <deque>

#include "analytics/core/VivIdedeApp.h"
#include "analytics/core/VivIdedeEnvelope.h"
#include "analytics/core/VivIdedeInternal.h"
#include "analytics/core/VivIdedeJob.h"
#include "analytics/storage/VivIdedeConfig.h"
#include "analytics/thrift/VVTBinaryProtocol.h"
#include "analytics/thrift/VVTException.h"
#include "analytics/thrift/VVTMemoryBuffer.h"
#include "analytics/utilities/VVANDeflated.h"
#include "analytics/utilities/VVANUtil.h"
#include "platform/foundation/clock/clock.h"
#include "platform/foundation/log/log.h"
#include "platform/security/crypto/crypto.h"

namespace {

constexpr const char* kNullText = "(null)";  // how a missing text reads in the imprint checksum
constexpr int32_t kMaxIdentityChanges = 19;
constexpr const char* kEmptyVendorID = "00000000-0000-0000-0000-000000000000";

int64_t milliseconds(double seconds) { return vvanTruncateToInt64(seconds * 1000); }

void logException(const VVTException& exception) {
  plat::log("Exception occurred: %@, %@", exception.what(), exception.userInfo());
}

// A write fault is logged and not passed on; the caller then gets whatever the buffer holds by
// that time.
plat::Data serialize(const VVTBase& record) {
  auto buffer = std::make_shared<VVTMemoryBuffer>();
  try {
    VVTBinaryProtocol protocol(buffer);
    record.write(protocol);
  } catch (const VVTException& exception) {
    logException(exception);
  }
  return buffer->getBuffer();
}

// Fills the record from the bytes; what was read before a fault stays.
bool deserialize(const plat::Data& data, VVTBase& record) {
  try {
    VVTBinaryProtocol protocol(std::make_shared<VVTMemoryBuffer>(data));
    record.read(protocol);
    return true;
  } catch (const VVTException& exception) {
    logException(exception);
    return false;
  }
}

// Null when nothing is stored, the value is not data or decoding fails. Each call decodes a new
// object, which updateImprint can change freely.
std::shared_ptr<VVTImprint> storedImprint() {
  const plat::Value stored = VivIdedeConfig::configureWithKey(VivIdedeThrift::kStoredImprintKey);
  if (!stored.isData()) return nullptr;
  auto imprint = std::make_shared<VVTImprint>();
  if (!deserialize(stored.asData(), *imprint)) return nullptr;
  return imprint;
}

// The identity domains tracked, in order, with their current values.
struct Domain {
  const char* name;
  std::string (*current)();
};
// The names are the keys of the stored snapshots, so renaming one would make its identity look
// new. An empty current value makes both loops over this table skip the domain; a vendor ID equal
// to kEmptyVendorID is turned into that.
const Domain kDomains[] = {
    {"mc", [] { return VVANUtil::deviceMacAddressString(); }},
    {"idfa", [] { return VVANUtil::idfa(); }},
    {"idfv", [] {
       std::string idfv = VVANUtil::idfv();
       return idfv == kEmptyVendorID ? std::string() : idfv;
     }},
    {"oid", [] { return VVANUtil::openDevIDString(); }},
};

std::string counterKey(const char* domain) { return std::string("um") + domain + "VersionNum"; }

// Text and numbers only, numbers as integers; a value of another kind yields a property with
// neither field set.
std::shared_ptr<VVTPropertyValue> propertyFrom(const plat::Value& value) {
  auto property = std::make_shared<VVTPropertyValue>();
  if (value.isString()) {
    property->setString_value(value.asString());
  } else if (value.isNumber()) {
    property->setLong_value(value.integerValue());
  }
  return property;
}

// Locale-free stand-in for a case-insensitive, locale-aware order of keys:
// case folded first, the exact text to break ties.
bool caseInsensitiveLess(const std::string& a, const std::string& b) {
  // Taking unsigned char matters: std::tolower is undefined for negative values other than EOF,
  // which bytes above 127 would be where char is signed.
  const auto fold = [](unsigned char c) { return static_cast<char>(std::tolower(c)); };
  std::string foldedA(a.size(), '\0'), foldedB(b.size(), '\0');
  std::transform(a.begin(), a.end(), foldedA.begin(), fold);
  std::transform(b.begin(), b.end(), foldedB.begin(), fold);
  return foldedA != foldedB ? foldedA < foldedB : a < b;
}

}  // namespace

VivIdedeThrift& VivIdedeThrift::sharedInstance() {
  static VivIdedeThrift* thrift = new VivIdedeThrift();  // lives as long as the process
  return *thrift;
}

VivIdedeThrift::VivIdedeThrift() { build(); }

void VivIdedeThrift::resetForTesting() {
  std::lock_guard lock(mutex_);
  build();
}

void VivIdedeThrift::build() {
  // This step creates the entry that the next two write to, so it must stay first.
  buildLogEntry();
  buildActivateMsg();
  buildIdTracking();
  // The lists are set by the first build of an envelope; until then the
  // entry carries neither.
}

VVTUALogEntry VivIdedeThrift::logEntry() const {
  std::lock_guard lock(mutex_);
  return *UALogEntry_;
}

// Runs only from build, so these values are a picture of that moment: later envelopes repeat them,
// even if the carrier or the connection has changed since.
void VivIdedeThrift::buildLogEntry() {
  VivIdedeApp& app = VivIdedeApp::sharedInstance();
  auto device = std::make_shared<VVTDeviceInfo>();
  device->setDevice_id(VVANUtil::openDevIDString());
  device->setMac_address(VVANUtil::deviceMacAddressString());
  device->setModel(VVANUtil::deviceModelString());
  device->setOs(VVANUtil::osString());
  device->setOs_version(VVANUtil::osVersionString());
  device->setIs_jailbroken(VVANUtil::isDeviceJailBreak());
  device->setResolution(std::make_shared<VVTResolution>(VVANUtil::resolutionHeight(), VVANUtil::resolutionWidth()));

  auto appInfo = std::make_shared<VVTAppInfo>();
  appInfo->setKey(app.appid());
  appInfo->setVersion(VVANUtil::appVersionString(app.appVersion()));
  appInfo->setPackage_name(VVANUtil::appPackageNameString());
  appInfo->setSdk_type(1);
  appInfo->setSdk_version(VVANUtil::sdkVersionString());
  appInfo->setChannel(app.channel());

  auto misc = std::make_shared<VVTMiscInfo>();
  misc->setTime_zone(VVANUtil::timezone());
  misc->setLanguage(VVANUtil::languageString());
  misc->setCountry(VVANUtil::countryString());
  misc->setCarrier(VVANUtil::carrierString());
  misc->setDisplay_name(VVANUtil::appDisplayNameString());
  const std::string access = VVANUtil::accessString();
  misc->setAccess_type(access == "WiFi" ? 2 : access == "CellNetwork" ? 1 : 0);

  UALogEntry_ = std::make_shared<VVTUALogEntry>();
  UALogEntry_->setApp_info(std::move(appInfo));
  UALogEntry_->setDevice_info(std::move(device));
  UALogEntry_->setMisc_info(std::move(misc));
}

// The stored key marks a first launch already reported. Without it the entry gets a record with
// the present time; with it the new entry is left without one.
void VivIdedeThrift::buildActivateMsg() {
  if (!VivIdedeConfig::configureWithKey(kStoredActivateMsgKey).isAbsent()) return;
  UALogEntry_->setActivate_msg(std::make_shared<VVTActivateMsg>(milliseconds(VVANUtil::now())));
}

std::optional<int64_t> VivIdedeThrift::activateMsTime() const {
  std::lock_guard lock(mutex_);
  const std::shared_ptr<VVTActivateMsg>& activate = UALogEntry_->activate_msg();
  if (!activate) return std::nullopt;
  return activate->ts();
}

void VivIdedeThrift::setActivateMsgFlag(int64_t ms) {
  std::lock_guard lock(mutex_);
  // A time already stored is kept, and the record leaves the entry either way. Once the key
  // exists, buildActivateMsg makes no record at later starts.
  if (VivIdedeConfig::configureWithKey(kStoredActivateMsgKey).isAbsent()) {
    VivIdedeConfig::setConfigure(plat::Value(ms), kStoredActivateMsgKey);
  }
  UALogEntry_->setActivate_msg(nullptr);
}

// ---- identity tracking ----

void VivIdedeThrift::writeIdTracking() {
  // Used when no tracking data is stored: every available identity becomes a snapshot of version 1
  // and a journal without an old ID. The result is stored at once, so the next build compares
  // against it.
  const int64_t time = milliseconds(VVANUtil::now());
  idTracking_ = std::make_shared<VVTIdTracking>();
  std::map<std::string, std::shared_ptr<VVTIdSnapshot>> snapshots;
  std::vector<std::shared_ptr<VVTIdJournal>> journals;
  for (const Domain& domain : kDomains) {
    const std::string value = domain.current();
    if (value.empty()) continue;
    snapshots[domain.name] = std::make_shared<VVTIdSnapshot>(value, time, 1);
    auto journal = std::make_shared<VVTIdJournal>();
    journal->setDomain(std::string(domain.name));
    journal->setNew_id(value);
    journal->setTs(time);
    journals.push_back(std::move(journal));
  }
  idTracking_->setSnapshots(std::move(snapshots));
  idTracking_->setJournals(std::move(journals));
  idTracking_->setChecksum(std::string("checksum"));
  VivIdedeConfig::setConfigure(plat::Value(serialize(*idTracking_)), kStoredIdTrackingKey);
}

void VivIdedeThrift::buildIdTracking() {
  const plat::Value stored = VivIdedeConfig::configureWithKey(kStoredIdTrackingKey);
  if (!stored.isData()) {
    writeIdTracking();
  } else {
    idTracking_ = std::make_shared<VVTIdTracking>();
    (void)deserialize(stored.asData(), *idTracking_);
    const int64_t time = milliseconds(VVANUtil::now());
    std::vector<std::shared_ptr<VVTIdJournal>> journals;
    std::map<std::string, std::shared_ptr<VVTIdSnapshot>> snapshots =
        idTracking_->snapshots().value_or(std::map<std::string, std::shared_ptr<VVTIdSnapshot>>{});
    for (const Domain& domain : kDomains) {
      const plat::Value storedCounter = VivIdedeConfig::configureWithKey(counterKey(domain.name));
      int64_t counter = storedCounter.integerValue();
      // A counter of 0 counts as 1. Each change adds one, so the 19th change stores 20 and from
      // then on the domain is skipped: its snapshot stays as it is and no change is reported.
      if (counter == 0) counter = 1;
      if (counter > kMaxIdentityChanges) continue;
      const std::string value = domain.current();
      if (value.empty()) continue;
      auto found = snapshots.find(domain.name);
      auto journal = std::make_shared<VVTIdJournal>();
      journal->setDomain(std::string(domain.name));
      journal->setNew_id(value);
      journal->setTs(time);
      if (found != snapshots.end() && found->second) {
        VVTIdSnapshot& snapshot = *found->second;
        if (snapshot.identity() == value) continue;
        journal->setOld_id(snapshot.identity());
        snapshot.setIdentity(value);
        snapshot.setVersion(snapshot.version() + 1);
        snapshot.setTs(time);
        VivIdedeConfig::setConfigure(plat::Value(counter + 1), counterKey(domain.name));
      } else {
        // An identity without a snapshot starts at the counter's version and does not use up a
        // change.
        snapshots[domain.name] = std::make_shared<VVTIdSnapshot>(value, time, static_cast<int32_t>(counter));
      }
      journals.push_back(std::move(journal));
    }
    // Changes found by this comparison are not written to the settings yet; saveIdTracking does
    // that after an accepted upload. Until then a later build compares with the old snapshot and
    // finds the change again.
    idTracking_->setSnapshots(std::move(snapshots));
    idTracking_->setJournals(std::move(journals));
    idTracking_->setChecksum(std::string("checksum"));
  }
  UALogEntry_->setId_tracking(idTracking_);
}

void VivIdedeThrift::saveIdTracking() {
  std::lock_guard lock(mutex_);
  if (!idTracking_->snapshots() || idTracking_->snapshots()->empty()) return;
  // The reported changes are emptied before storing; the snapshots stay as the base for the next
  // comparison.
  idTracking_->setJournals(std::vector<std::shared_ptr<VVTIdJournal>>{});
  VivIdedeConfig::setConfigure(plat::Value(serialize(*idTracking_)), kStoredIdTrackingKey);
}

// ---- the log entry of one envelope ----

std::optional<plat::Data> VivIdedeThrift::toData() {
  plat::Data bytes;
  {
    // The lock covers building and serialising together, so a reply on the upload worker cannot
    // change the entry halfway. The block ends before the calls below into other objects, which
    // therefore run without it.
    std::lock_guard lock(mutex_);
    buildClientStats();
    buildSessionsAndInstantMessages();
    buildImprint();
    buildControlPolicy();
    bytes = serialize(*UALogEntry_);
  }
  // The limit itself is already too much: 4194304 bytes are dropped, 4194303 pass. The cached
  // records go too, since otherwise they would be built into the next log again.
  if (bytes.size() >= kMaxPlainBytes) {
    VivIdedeInternal::sharedInstance().removeCacheData();
    return std::nullopt;
  }
  VivIdedeEnvelope::sharedInstance().setLength(static_cast<int32_t>(bytes.size()));
  return bytes;
}

std::optional<plat::Data> VivIdedeThrift::entityData() {
  std::optional<plat::Data> plain = toData();
  if (!plain) return std::nullopt;
  std::optional<plat::Data> compressed = VVANDeflated::deflatedData(*plain);
  if (!compressed) return std::nullopt;
  // Whole kilobytes by integer division: 209919 bytes give 204 and pass, 209920 give 205 and are
  // dropped.
  if (compressed->size() / 1024 >= kMaxCompressedKilobytes) {
    VivIdedeInternal::sharedInstance().removeCacheData();
    return std::nullopt;
  }
  return compressed;
}

void VivIdedeThrift::buildClientStats() {
  auto stats = std::make_shared<VVTClientStats>();
  const auto put = [](const char* key, auto setter) {
    const plat::Value stored = VivIdedeConfig::configureWithKey(key);
    if (!stored.isAbsent()) setter(static_cast<int32_t>(stored.integerValue()));
  };
  put("vvSuccessfulRequests", [&](int32_t v) { stats->setSuccessful_requests(v); });
  put("vvFailedRequests", [&](int32_t v) { stats->setFailed_requests(v); });
  put("vvLastRequestSpentMS", [&](int32_t v) { stats->setLast_request_spent_ms(v); });
  UALogEntry_->setClient_stats(std::move(stats));
}

void VivIdedeThrift::buildSessionsAndInstantMessages() {
  VivIdedeInternal& internal = VivIdedeInternal::sharedInstance();
  // Level 0 builds the instant messages; any other level removes them. Level 2 also replaces the
  // sessions by a dummy one, level 3 removes them, and a level such as 1 keeps them.
  const int32_t defcon = VivIdedeJob::sharedInstance().defcon();
  if (defcon == 0) {
    buildInstantMessages();
  } else {
    internal.removeInstanceMsgs();
    // A list sent before goes out empty; one never sent stays out.
    if (UALogEntry_->instant_msgsIsSet()) {
      UALogEntry_->setInstant_msgs(std::vector<std::shared_ptr<VVTInstantMsg>>{});
    }
    if (defcon == 3) internal.removeSessions();
    if (defcon == 2) {
      internal.removeSessions();
      internal.buildDummySession();
    }
  }
  // Must come last: it reads the terminate records that the removals above may have changed.
  buildSessions();
}

void VivIdedeThrift::buildSessions() {
  std::vector<std::shared_ptr<VVTSession>> sessions;
  for (const auto& terminate : VivIdedeInternal::sharedInstance().terminates()) {
    auto session = std::make_shared<VVTSession>();
    session->setId(terminate->session_id());
    session->setEnd_time(milliseconds(terminate->ts()));
    // The record's time is the end of the session, so the start is worked out from it: an end at
    // 1000.5 with a duration of 20 seconds gives a start of 980500, an end of 1000500 and a
    // duration of 20000 milliseconds.
    session->setStart_time(milliseconds(terminate->ts() - terminate->duration()));
    session->setDuration(milliseconds(terminate->duration()));
    if (!terminate->pageViews().empty()) {
      std::vector<std::shared_ptr<VVTPage>> pages;
      for (const plat::Value& view : terminate->pageViews()) {
        // A view is a pair of name and seconds. A shorter one or a non-array is logged and
        // skipped, so the indexing below stays in range and the other pages still go out.
        if (!view.isArray() || view.size() < 2) {
          plat::log("Exception occurred: %@, %@", "NSRangeException: a page view without its seconds", view);
          continue;
        }
        const plat::Value& name = view[size_t{0}];
        pages.push_back(std::make_shared<VVTPage>(name.isString() ? VVTString(name.asString()) : VVTString(),
                                                  view[size_t{1}].integerValue() * 1000));
      }
      session->setPages(std::move(pages));
    }
    if (terminate->hasGPSInfo()) {
      session->setLocations(std::vector{
          std::make_shared<VVTLocation>(terminate->latitude(), terminate->longitude(), terminate->gps_time())});
    }
    sessions.push_back(std::move(session));
  }
  UALogEntry_->setSessions(std::move(sessions));
}

void VivIdedeThrift::buildInstantMessages() {
  // The lists of each message are gathered here and set once at the end:
  // appending to a record's list in place would copy it for every event.
  struct Pending {
    std::shared_ptr<VVTInstantMsg> message;
    std::optional<std::vector<std::shared_ptr<VVTEvent>>> events;
    std::optional<std::vector<std::shared_ptr<VVTEvent>>> gameEvents;
  };
  // A deque, because messageFor hands out references into it: push_back keeps them valid, where a
  // growing vector would move the elements.
  std::deque<Pending> pending;
  // The last message of the session, made (and appended) when there is none.
  const auto messageFor = [&](const std::optional<std::string>& sessionID) -> Pending& {
    for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
      if (it->message->id() == sessionID) return *it;
    }
    auto message = std::make_shared<VVTInstantMsg>();
    message->setId(sessionID);
    pending.push_back(Pending{std::move(message), std::nullopt, std::nullopt});
    return pending.back();
  };
  const auto append = [](std::optional<std::vector<std::shared_ptr<VVTEvent>>>& list,
                         std::shared_ptr<VVTEvent> event) {
    if (!list) list.emplace();
    list->push_back(std::move(event));
  };

  VivIdedeInternal& internal = VivIdedeInternal::sharedInstance();
  for (const auto& record : internal.events()) {
    auto event = std::make_shared<VVTEvent>();
    event->setName(record->event_id());
    auto label = std::make_shared<VVTPropertyValue>();
    label->setString_value(record->label().value_or(std::string()));
    event->setProperties(std::map<std::string, std::shared_ptr<VVTPropertyValue>>{{record->event_id(), label}});
    event->setDuration(record->du());
    event->setAcc(static_cast<int32_t>(record->acc()));
    event->setTs(milliseconds(record->ts()));
    append(messageFor(record->session_id()).events, std::move(event));
  }
  for (const auto& record : internal.errors()) {
    // Each error gets a message of its own, even when its session has one. With two events, one
    // error and one ekv record in the same session, the first message holds the two events and the
    // second the error and the ekv event, as messageFor searches from the back.
    auto message = std::make_shared<VVTInstantMsg>();
    message->setId(record->session_id());
    auto error = std::make_shared<VVTError>();
    error->setTs(milliseconds(record->ts()));
    error->setContext(record->context());
    message->setErrors(std::vector{std::move(error)});
    pending.push_back(Pending{std::move(message), std::nullopt, std::nullopt});
  }
  for (const auto& record : internal.ekv()) {
    auto event = std::make_shared<VVTEvent>();
    event->setName(record->id());
    std::map<std::string, std::shared_ptr<VVTPropertyValue>> properties;
    for (const auto& [key, value] : record->values()) properties[key] = propertyFrom(value);
    event->setProperties(std::move(properties));
    event->setDuration(record->du());
    event->setTs(milliseconds(record->ts()));
    Pending& message = messageFor(record->session_id());
    // Game events travel in their own list rather than being lost.
    if (record->type() == "ekv") {
      append(message.events, std::move(event));
    } else {
      if (!message.events) message.events.emplace();
      append(message.gameEvents, std::move(event));
    }
  }
  std::vector<std::shared_ptr<VVTInstantMsg>> messages;
  messages.reserve(pending.size());
  for (Pending& entry : pending) {
    if (entry.events) entry.message->setEvents(std::move(*entry.events));
    if (entry.gameEvents) entry.message->setGame_events(std::move(*entry.gameEvents));
    messages.push_back(std::move(entry.message));
  }
  UALogEntry_->setInstant_msgs(std::move(messages));
}

void VivIdedeThrift::buildImprint() {
  std::shared_ptr<VVTImprint> imprint = storedImprint();
  // Read again for each envelope, so an imprint merged from the last reply is included. One that
  // is missing or fails its checksum leaves the entry's imprint as it was.
  if (imprint && validateImprintChecksum(imprint.get())) UALogEntry_->setImprint(std::move(imprint));
}

void VivIdedeThrift::buildControlPolicy() {
  VivIdedeJob& job = VivIdedeJob::sharedInstance();
  // Returning here leaves a policy set earlier in place; clearControlPolicy is what removes it.
  if (job.defcon() != 0 || job.latency() < 1) return;
  const plat::Value last = VivIdedeConfig::configureWithKey("lastPostInterval");
  // Truncated to whole seconds before scaling: 12.7 seconds since the last post give 12000
  // milliseconds. Without a stored time the interval is 0.
  const int64_t interval = last.isNumber() ? vvanTruncateToInt64(VVANUtil::now() - last.doubleValue()) * 1000 : 0;
  UALogEntry_->setControl_policy(std::make_shared<VVTControlPolicy>(std::make_shared<VVTLatent>(job.latency(), interval)));
}

void VivIdedeThrift::clearControlPolicy() {
  std::lock_guard lock(mutex_);
  UALogEntry_->setControl_policy(nullptr);
}

std::shared_ptr<VVTUALogEntry> VivIdedeThrift::fromData(const plat::Data& data) {
  auto entry = std::make_shared<VVTUALogEntry>();
  (void)deserialize(data, *entry);
  return entry;
}

// ---- replies and the imprint ----

bool VivIdedeThrift::verifyResponseData(const plat::Data& data) {
  // A reply is accepted only when its code was read and is 1, so one whose code cannot be read is
  // a refusal. An imprint that fails its checksum is ignored without changing that answer.
  VVTResponse response;
  (void)deserialize(data, response);
  if (!response.resp_codeIsSet() || response.resp_code() != 1) return false;
  if (response.imprint() && validateImprintChecksum(response.imprint().get())) {
    std::lock_guard lock(mutex_);
    updateImprint(*response.imprint());
  }
  return true;
}

void VivIdedeThrift::updateImprint(const VVTImprint& incoming) {
  std::shared_ptr<VVTImprint> merged = storedImprint();
  if (!merged) {
    merged = std::make_shared<VVTImprint>();
    merged->setProperty(std::map<std::string, std::shared_ptr<VVTImprintValue>>{});
  }
  // Merges rather than replaces: stored keys missing from the reply survive, and for a key in both
  // the incoming value wins, even a null one. With A and B stored and B and C incoming, the result
  // holds A, the new B and C.
  std::map<std::string, std::shared_ptr<VVTImprintValue>> properties =
      merged->property().value_or(std::map<std::string, std::shared_ptr<VVTImprintValue>>{});
  for (const auto& [key, value] : *incoming.property()) {
    if (key == "defcon" && value) {
      // The job learns the new level at once, without waiting for the next envelope.
      VivIdedeJob::sharedInstance().updateDefcon(value->value() ? plat::Value(*value->value()) : plat::Value());
    }
    properties[key] = value;
  }
  merged->setProperty(std::move(properties));
  merged->setVersion(incoming.version());
  // Computed over the merged set, since the incoming checksum covers only what the reply carried;
  // without this buildImprint would refuse the stored imprint. It must follow setProperty and
  // setVersion, whose values it reads.
  merged->setChecksum(generateImprintChecksum(*merged));
  VivIdedeConfig::setConfigure(plat::Value(serialize(*merged)), kStoredImprintKey);
}

// MD5 in hex over one joined text: for each key in sorted order the key, value, time and guid,
// then the version once. Key a with value 1, time 5, no guid and version 2 gives "a15(null)2".
// Order and placeholder are part of the format: changing them would make imprints already stored
// fail validation.
std::string VivIdedeThrift::generateImprintChecksum(const VVTImprint& imprint) {
  std::string text;
  if (imprint.property()) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : *imprint.property()) keys.push_back(key);
    std::sort(keys.begin(), keys.end(), caseInsensitiveLess);
    for (const std::string& key : keys) {
      const std::shared_ptr<VVTImprintValue>& value = imprint.property()->at(key);
      text += key;
      text += value && value->value() ? *value->value() : kNullText;
      text += std::to_string(value ? value->ts() : 0);
      text += value && value->guid() ? *value->guid() : kNullText;
    }
  }
  text += std::to_string(imprint.version());
  const plat::crypto::Md5Digest digest = plat::crypto::md5(text);
  return VVANUtil::bytesToHexString(digest.data(), static_cast<int64_t>(digest.size()));
}

bool VivIdedeThrift::validateImprintChecksum(const VVTImprint* imprint) {
  // An imprint without properties is invalid whatever its checksum, so a true result lets
  // updateImprint dereference the property map without testing it.
  if (!imprint || !imprint->property()) return false;
  return imprint->checksum() == generateImprintChecksum(*imprint);
}

// Gives nullopt when no imprint can be read, the key is unknown or its property is null.
std::optional<std::string> VivIdedeThrift::imprintPropertyValueWithKey(const std::string& key) {
  std::shared_ptr<VVTImprint> imprint = storedImprint();
  if (!imprint || !imprint->property()) return std::nullopt;
  auto found = imprint->property()->find(key);
  if (found == imprint->property()->end() || !found->second) return std::nullopt;
  return found->second->value();
}
