#include "analytics/core/VivIdedeInternal.h"

#include <algorithm>
#include <filesystem>

#include "analytics/core/VVANBackgroundRequests.h"
#include "analytics/core/VVANWorker.h"
#include "analytics/core/VivIdedeApp.h"
#include "analytics/core/VivIdedeEnvelope.h"
#include "analytics/core/VivIdedeJob.h"
#include "analytics/core/VivIdedeLocation.h"
#include "analytics/core/VivIdedeSession.h"
#include "analytics/core/VivIdedeThrift.h"
#include "analytics/records/VVANRecordArchive.h"
#include "analytics/storage/VivIdedeConfig.h"
#include "analytics/storage/VivIdedeUtility.h"
#include "analytics/utilities/VVANLog.h"
#include "analytics/utilities/VVANUtil.h"
#include "platform/foundation/clock/clock.h"
#include "platform/foundation/files/unreadable_file.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/plist/plist.h"
#include "platform/foundation/text/format.h"
#include "platform/foundation/text/text.h"
#include "platform/net/urlloading/url_loading_system.h"

namespace {

// Archives shorter than this hold nothing worth reading.
constexpr size_t kMinimumArchiveBytes = 11;

constexpr uint64_t kMinimumEnvelopeBytes = 11;
constexpr uint64_t kMaximumEnvelopeBytes = 262'144;
constexpr int64_t kMaximumEnvelopeAgeSeconds = 1'209'601;
constexpr size_t kMaximumFilesPerJob = 10;

constexpr const char* kTerminateKey = "terminate";
constexpr const char* kEventKey = "event";
constexpr const char* kErrorKey = "error";
constexpr const char* kEkvKey = "ekv";

std::string pairingKey(const std::string& id, const std::optional<std::string>& second) {
  return id + second.value_or("(null)");  // a missing part reads as the formatter writes nil
}

std::string currentSessionKey() { return VivIdedeApp::sharedInstance().appid().value_or(std::string()); }

// The records of one cache-file key, of the one class it holds; nullopt when
// the entry is missing, too short or holds no records at all. An archive that
// cannot be read whole gives the records that can be, and says why in
// `unreadable`: the file is then kept aside rather than deleted or replaced.
template <class Record>
std::optional<VivIdedeInternal::Container<Record>> recordsUnder(const plat::Value::Dictionary& body, const char* key,
                                                               std::optional<std::string>& unreadable) {
  auto found = body.find(key);
  if (found == body.end() || !found->second.isData() || found->second.asData().size() < kMinimumArchiveBytes) {
    return std::nullopt;
  }
  std::string fault;
  std::optional<VVANRecordArchive::Records> records =
      VVANRecordArchive::unarchiveRecords(found->second.asData(), &fault);
  if (!fault.empty()) unreadable = plat::format("the %@ records cannot be read whole: %@", key, fault);
  if (!records) return std::nullopt;
  VivIdedeInternal::Container<Record> typed;
  typed.reserve(records->size());
  for (auto& record : *records) {
    if (auto cast = std::dynamic_pointer_cast<Record>(record)) typed.push_back(std::move(cast));
  }
  return typed;
}

// The archive of the records; those that cannot be stored (text that is not
// UTF-8) are left out one by one rather than losing the whole container.
template <class Record>
std::optional<plat::Data> archiveContainer(const VivIdedeInternal::Container<Record>& records) {
  if (std::optional<plat::Data> data = VVANRecordArchive::archivedDataWithRecords(records)) return data;
  VivIdedeInternal::Container<Record> storable;
  for (const auto& record : records) {
    if (VVANRecordArchive::archivedDataWithRecords(VivIdedeInternal::Container<Record>{record})) {
      storable.push_back(record);
    } else {
      plat::log("ZADAV: (ERROR) a record that cannot be stored was dropped");
    }
  }
  if (storable.empty()) return std::nullopt;
  return VVANRecordArchive::archivedDataWithRecords(storable);
}

template <class Record>
void appendTo(VivIdedeInternal::Container<Record>& to, VivIdedeInternal::Container<Record> from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

template <class Record>
void putArchive(plat::Value::Dictionary& body, const char* key, const VivIdedeInternal::Container<Record>& records) {
  if (records.empty()) return;
  if (std::optional<plat::Data> data = archiveContainer(records)) body[key] = plat::Value(std::move(*data));
}

}  // namespace

VivIdedeInternal& VivIdedeInternal::sharedInstance() {
  // Lives as long as the process; its queues stop in an exit handler, as the
  // worker pool and the URL loader do.
  static VivIdedeInternal* internal = [] {
    auto* made = new VivIdedeInternal();
    // The static objects that the queues' jobs reach are made first: exit
    // handlers and static destructors run in the reverse order of their
    // making, so these are destroyed only after the queues have stopped.
    (void)VivIdedeConfig::configureWithKey(VivIdedeJob::kLastPostKey);
    (void)VVANWorker::uploadURLs();
    (void)plat::UrlLoadingSystem::shared();
    VVANBackgroundRequests::stopAtExit(made->sendLogQueue_);
    VVANBackgroundRequests::stopAtExit(made->otherQueue_);
    return made;
  }();
  return *internal;
}

VivIdedeInternal::VivIdedeInternal() : sessionID_(VVANUtil::sessionId(currentSessionKey())) {
  sendLogQueue_.setMaxConcurrentOperationCount(1);
  otherQueue_.setMaxConcurrentOperationCount(2);
}

void VivIdedeInternal::renewSessionID() { sessionID_ = VVANUtil::sessionId(currentSessionKey()); }

void VivIdedeInternal::setEventSessionID(VVANBaseEvent& record) const {
  if (sessionID_.empty()) {
    VVANLog("WARNING: session id is empty");
    return;
  }
  record.setSession_id(sessionID_);
}

void VivIdedeInternal::workEvent(const VVDispatchEvent& event) {
  plat::ThreadChecker::mainThread().assertOnValidThread("VivIdedeInternal::workEvent");
  switch (event.eEventType) {
    case VVDispatchSessionStart: {
      loadCacheFromTempContainer();
      loadCache();
      if (!VivIdedeSession::sharedInstance().appInBackGround()) VivIdedeJob::preparePerformJob(0);
      VVANLog("session begin:%@", sessionID_);
      return;
    }
    case VVDispatchSessionEnd: {
      if (runQueuedSessionEnd()) saveAndCleanCache();
      VVANLog("session end:%@", sessionID_);
      return;
    }
    case VVDispatchCountedEvent:
    case VVDispatchCrashError:
    case VVDispatchKeyedEvent: {
      const auto* held = std::get_if<std::shared_ptr<VVANBaseEvent>>(&event.object);
      if (!held || !*held) return;
      setEventSessionID(**held);
      addEvent(*held, event.eEventType);
      return;
    }
    case VVDispatchEventBegin:
    case VVDispatchEventEnd: {
      std::shared_ptr<VVANEvent> record = event.record<VVANEvent>();
      if (!record) return;
      setEventSessionID(*record);
      event.eEventType == VVDispatchEventBegin ? eventBegin(record) : eventEnd(record);
      return;
    }
    case VVDispatchEkvBegin:
    case VVDispatchEkvEnd: {
      std::shared_ptr<VVANEkv> record = event.record<VVANEkv>();
      if (!record) return;
      setEventSessionID(*record);
      event.eEventType == VVDispatchEkvBegin ? ekvBegin(record) : ekvEnd(record);
      return;
    }
    case VVDispatchPageDuration:
      pageDuration(event.value());
      return;
    case VVDispatchPageBegin:
      pageBegin(event.value());
      return;
    case VVDispatchPageEnd:
      pageEnd(event.value());
      return;
    case VVDispatchProfileSignIn:
      profileSignIn(event.value());
      return;
    case VVDispatchProfileSignOff:
      profileSignOff();
      return;
    default:
      VVANLog("WARNING: unkown event type");
      return;
  }
}

void VivIdedeInternal::addEvent(const std::shared_ptr<VVANBaseEvent>& record, int kind) {
  if (!record) return;
  const VivIdedeSession& session = VivIdedeSession::sharedInstance();
  const bool background = session.appInBackGround();
  bool filed = false;
  if (background || session.sessionStatus() == 0) {
    tmpContainer_.push_back(record);
    filed = true;
  } else if (kind == VVDispatchSessionEnd) {
    if (auto terminate = std::dynamic_pointer_cast<VVANTerminate>(record)) terminates_.push_back(terminate), filed = true;
  } else if (kind == VVDispatchCountedEvent) {
    if (auto counted = std::dynamic_pointer_cast<VVANEvent>(record)) events_.push_back(counted), filed = true;
  } else if (kind == VVDispatchCrashError) {
    if (auto error = std::dynamic_pointer_cast<VVANError>(record)) errors_.push_back(error), filed = true;
  } else if (kind == VVDispatchKeyedEvent) {
    if (auto keyed = std::dynamic_pointer_cast<VVANEkv>(record)) ekv_.push_back(keyed), filed = true;
  }
  if (!filed) return;
  record->outputZADav();
  if (!background) VivIdedeJob::preparePerformJob(1);
}

bool VivIdedeInternal::hasJob() const {
  return !terminates_.empty() || !events_.empty() || !ekv_.empty() || !errors_.empty();
}

// ---- session ends ----

void VivIdedeInternal::queueSessionEnd(double seconds) {
  queuedSessionEnd_ = QueuedSessionEnd{seconds, sessionID_};
  VVWorkDispatch::sendEvent(plat::Value(seconds), VVDispatchSessionEnd);
}

bool VivIdedeInternal::runQueuedSessionEnd() {
  if (!queuedSessionEnd_) return false;  // already run by a termination or crash
  const QueuedSessionEnd queued = std::move(*queuedSessionEnd_);
  queuedSessionEnd_.reset();
  stopSession(queued.seconds, queued.sessionID);
  return true;
}

void VivIdedeInternal::handleInactivate(double seconds, bool endsSession) {
  plat::ThreadChecker::mainThread().assertOnValidThread("VivIdedeInternal::handleInactivate");
  if (!runQueuedSessionEnd() && endsSession) stopSession(seconds);
  saveAndCleanCache();
}

void VivIdedeInternal::stopSession(double seconds) { stopSession(seconds, sessionID_); }

void VivIdedeInternal::stopSession(double seconds, const std::string& sessionID) {
  auto record = std::make_shared<VVANTerminate>(seconds);
  if (sessionID.empty()) {
    VVANLog("WARNING: session id is empty");
  } else {
    record->setSession_id(sessionID);
  }
  if (std::optional<VivIdedeLocation::Fix> fix = VivIdedeLocation::sharedInstance().takeLocation()) {
    record->setLatitude(fix->latitude);
    record->setLongitude(fix->longitude);
    record->setGps_time(vvanTruncateToInt64(fix->gps_time * 1000));
  }
  if (!pageItems_.empty()) {
    plat::Value::Array& views = record->pageViews();
    views.insert(views.end(), std::make_move_iterator(pageItems_.begin()), std::make_move_iterator(pageItems_.end()));
    pageItems_.clear();
  }
  terminates_.push_back(record);
  record->outputZADav();
}

void VivIdedeInternal::buildDummySession() {
  auto record = std::make_shared<VVANTerminate>(60.0);
  setEventSessionID(*record);
  record->setTs(VVANUtil::now());
  terminates_.push_back(std::move(record));
}

// ---- timed events and pages ----

void VivIdedeInternal::eventBegin(const std::shared_ptr<VVANEvent>& begin) {
  if (!begin) return;
  Container<VVANEvent>& open = eventBeginTimes_[pairingKey(begin->event_id(), begin->label())];
  open.insert(open.begin(), begin);
  VVANLog("eventBegin eventId=%@, label=%@", begin->event_id(), begin->label().value_or("(null)"));
}

void VivIdedeInternal::eventEnd(const std::shared_ptr<VVANEvent>& end) {
  if (!end || end->event_id().empty()) return;
  auto found = eventBeginTimes_.find(pairingKey(end->event_id(), end->label()));
  if (found == eventBeginTimes_.end() || found->second.empty()) return;
  std::shared_ptr<VVANEvent> begin = std::move(found->second.front());
  found->second.erase(found->second.begin());
  if (found->second.empty()) eventBeginTimes_.erase(found);
  begin->updateDu();
  if (begin->du() < 7'200'000) addEvent(begin, VVDispatchCountedEvent);
}

void VivIdedeInternal::ekvBegin(const std::shared_ptr<VVANEkv>& begin) {
  if (!begin) return;
  Container<VVANEkv>& open = ekvBeginTimes_[pairingKey(begin->id(), begin->key())];
  open.insert(open.begin(), begin);
  VVANLog("ekvBegin ekvEvent.id=%@, ekvEvent.key=%@", begin->id(), begin->key().value_or("(null)"));
}

void VivIdedeInternal::ekvEnd(const std::shared_ptr<VVANEkv>& end) {
  if (!end || end->id().empty() || !end->key() || end->key()->empty()) return;
  auto found = ekvBeginTimes_.find(pairingKey(end->id(), end->key()));
  if (found == ekvBeginTimes_.end() || found->second.empty()) return;
  std::shared_ptr<VVANEkv> begin = std::move(found->second.front());
  found->second.erase(found->second.begin());
  if (found->second.empty()) ekvBeginTimes_.erase(found);
  begin->updateDu();
  if (begin->du() < 7'200'000) addEvent(begin, VVDispatchKeyedEvent);
}

void VivIdedeInternal::pageDuration(const plat::Value& item) {
  if (!item.isArray() || item.size() < 2) return;
  pageItems_.push_back(item);
  VVANLog("pageDuration:%@", item);
}

void VivIdedeInternal::pageBegin(const plat::Value& name) {
  if (!name.isString() || name.asString().empty()) return;
  const double begin = VVANUtil::now();
  pageItemsHash_[name.asString()] = begin;
  VVANLog("pageBegin=%@, beginTime:%@", name, plat::Value(begin));
}

void VivIdedeInternal::pageEnd(const plat::Value& name) {
  if (!name.isString() || name.asString().empty() || pageItemsHash_.empty()) return;
  auto found = pageItemsHash_.find(name.asString());
  if (found == pageItemsHash_.end()) return;
  const int64_t seconds = vvanTruncateToInt64(VVANUtil::now() - found->second);
  pageItemsHash_.erase(found);
  if (seconds >= 1) pageItems_.push_back(plat::Value::array({name, plat::Value(seconds)}));
}

// ---- profile ----

void VivIdedeInternal::splitSession() {
  VivIdedeSession& session = VivIdedeSession::sharedInstance();
  // Only a running session is split: an ended one has had its record, and
  // the next activation starts a new one anyway.
  if (session.sessionStatus() != 1) return;
  stopSession(session.endSessionTime());
  generateEnvelopeFile();
  session.beginSessionTime();
}

void VivIdedeInternal::profileSignIn(const plat::Value& profile) {
  if (!profile.isDictionary()) return;
  const plat::Value& provider = profile["VRProfileProvider"];
  const plat::Value& puid = profile["VRProfilePUID"];
  if (!provider.isString() || !puid.isString()) return;
  if (VivIdedeConfig::configureWithKey("VRProfileProvider") == provider &&
      VivIdedeConfig::configureWithKey("VRProfilePUID") == puid) {
    return;
  }
  splitSession();
  VivIdedeConfig::setConfigure(provider, "VRProfileProvider");
  VivIdedeConfig::setConfigure(puid, "VRProfilePUID");
}

void VivIdedeInternal::profileSignOff() {
  if (VivIdedeConfig::configureWithKey("VRProfilePUID").isAbsent()) return;
  splitSession();
  VivIdedeConfig::removeConfigureWithKey("VRProfileProvider");
  VivIdedeConfig::removeConfigureWithKey("VRProfilePUID");
}

// ---- containers and the cache file ----

void VivIdedeInternal::saveAndCleanCache() {
  if (!hasJob()) return;
  // Emptied only once written: a failed write keeps the records for the
  // next session end or envelope.
  if (archiveCacheToFile()) removeCacheData();
}

void VivIdedeInternal::removeCacheData() {
  terminates_.clear();
  events_.clear();
  errors_.clear();
  ekv_.clear();
  ekvBeginTimes_.clear();
  eventBeginTimes_.clear();
}

void VivIdedeInternal::removeInstanceMsgs() {
  ekv_.clear();
  events_.clear();
  errors_.clear();
}

bool VivIdedeInternal::generateEnvelopeFile() {
  // Emptied only when the file was written: otherwise the records wait for
  // the next envelope or the cache file.
  if (!VivIdedeEnvelope::sharedInstance().makeEnvelopeData()) return false;
  removeCacheData();
  return true;
}

void VivIdedeInternal::validateEnvelopeFiles(std::vector<std::string>& paths) {
  std::erase_if(paths, [](const std::string& path) {
    const std::optional<double> age = VivIdedeUtility::ageOfItem(path);
    std::error_code error;
    const std::optional<uint64_t> size = std::filesystem::file_size(path, error);
    if (!age || error) return true;
    if (*size >= kMinimumEnvelopeBytes && *size < kMaximumEnvelopeBytes &&
        static_cast<int64_t>(*age) < kMaximumEnvelopeAgeSeconds) {
      return false;
    }
    VivIdedeUtility::removeFile(path);
    return true;
  });
  VivIdedeUtility::sortFileWithCreatedTime(paths);
}

void VivIdedeInternal::beginPerformJob() {
  std::vector<std::string> files = VivIdedeUtility::envelopeFiles();
  validateEnvelopeFiles(files);
  if (files.empty() && (hasJob() || VivIdedeConfig::configureWithKey(VivIdedeThrift::kStoredActivateMsgKey).isAbsent())) {
    generateEnvelopeFile();
    files = VivIdedeUtility::envelopeFiles();
    validateEnvelopeFiles(files);
  }
  if (files.empty()) return;
  while (files.size() > kMaximumFilesPerJob) {
    VivIdedeUtility::removeFile(files.front());
    files.erase(files.begin());
  }
  VVANLog("prepare to post log data");
  VivIdedeJob::sharedInstance().setJobRunning(true);
  sendLogQueue_.addOperation([worker = std::make_shared<VVANWorker>(std::move(files))] { worker->main(); });
}

void VivIdedeInternal::loadCacheFromTempContainer() {
  for (auto& record : tmpContainer_) {
    if (auto counted = std::dynamic_pointer_cast<VVANEvent>(record)) {
      events_.push_back(std::move(counted));
    } else if (auto keyed = std::dynamic_pointer_cast<VVANEkv>(record)) {
      ekv_.push_back(std::move(keyed));
    } else if (auto error = std::dynamic_pointer_cast<VVANError>(record)) {
      errors_.push_back(std::move(error));
    }
  }
  tmpContainer_.clear();
}

plat::Value::Dictionary VivIdedeInternal::loadCacheFile() {
  const std::string path = VivIdedeUtility::cacheFilePath();
  if (!VivIdedeUtility::isExistAtPath(path)) return {};
  // A file that cannot be read whole is moved aside, never deleted, and gives
  // what can be read of it.
  return plat::plist::readStoredDictionary(path).value_or(plat::Value::Dictionary{});
}

void VivIdedeInternal::loadCache() {
  unreadableCacheArchive_.reset();
  plat::Value::Dictionary content = loadCacheFile();
  auto body = content.find("body");
  if (body != content.end() && body->second.isDictionary() && !body->second.empty()) {
    const plat::Value::Dictionary& entries = body->second.asDictionary();
    unarchiveSessions(entries);
    unarchiveEvents(entries);
    unarchiveErrors(entries);
  }
  // The records are in memory from here on. A file with a record archive
  // that could not be read whole is kept aside for what it still holds.
  const std::string path = VivIdedeUtility::cacheFilePath();
  if (!unreadableCacheArchive_) {
    VivIdedeUtility::removeFile(path);
  } else if (VivIdedeUtility::isExistAtPath(path)) {
    (void)plat::files::moveUnreadableAside(path, *unreadableCacheArchive_);  // logged; kept in place if it fails
  }
}

void VivIdedeInternal::unarchiveSessions(const plat::Value::Dictionary& body) {
  if (auto records = recordsUnder<VVANTerminate>(body, kTerminateKey, unreadableCacheArchive_)) {
    appendTo(terminates_, std::move(*records));
  }
}

void VivIdedeInternal::unarchiveEvents(const plat::Value::Dictionary& body) {
  if (auto records = recordsUnder<VVANEvent>(body, kEventKey, unreadableCacheArchive_)) {
    appendTo(events_, std::move(*records));
  }
  if (auto records = recordsUnder<VVANEkv>(body, kEkvKey, unreadableCacheArchive_)) appendTo(ekv_, std::move(*records));
}

void VivIdedeInternal::unarchiveErrors(const plat::Value::Dictionary& body) {
  const plat::Value crashedVersion = VivIdedeConfig::configureWithKey("VVAppVersion");
  if (crashedVersion.isAbsent()) {
    errors_.clear();
    return;
  }
  const std::string current = VVANUtil::appVersionString(VivIdedeApp::sharedInstance().appVersion());
  if (!crashedVersion.isString() || plat::text::toLower(crashedVersion.asString()) != plat::text::toLower(current)) {
    return;
  }
  auto records = recordsUnder<VVANError>(body, kErrorKey, unreadableCacheArchive_);
  if (!records || records->empty()) return;
  records->front()->outputZADav();
  appendTo(errors_, std::move(*records));
}

plat::Value VivIdedeInternal::archiveObjectsWithHeader(bool withHeader) const {
  plat::Value::Dictionary body;
  putArchive(body, kTerminateKey, terminates_);
  putArchive(body, kEventKey, events_);
  putArchive(body, kErrorKey, errors_);
  putArchive(body, kEkvKey, ekv_);
  if (body.empty()) return plat::Value();
  plat::Value::Dictionary content{{"body", plat::Value(std::move(body))}};
  if (withHeader) content["header"] = plat::Value(header());
  return plat::Value(std::move(content));
}

bool VivIdedeInternal::archiveCacheToFile() {
  const std::string path = VivIdedeUtility::cacheFilePath();
  // A cache file still on disk has not been loaded yet (loading removes it):
  // its records go first, so that a session end before the next session
  // start (a crash, a termination) does not overwrite them.
  // One that cannot be read whole is moved aside rather than written over;
  // what can be read of it goes first all the same.
  plat::Value::Dictionary unloaded;
  if (VivIdedeUtility::isExistAtPath(path)) {
    plat::Value content(plat::plist::readStoredDictionary(path).value_or(plat::Value::Dictionary{}));
    if (content["body"].isDictionary()) unloaded = content["body"].asDictionary();
  }
  std::optional<std::string> unreadable;
  plat::Value::Dictionary body;
  const auto merge = [&](const char* key, const auto& container) {
    using Record = typename std::decay_t<decltype(container)>::value_type::element_type;
    Container<Record> records = recordsUnder<Record>(unloaded, key, unreadable).value_or(Container<Record>{});
    records.insert(records.end(), container.begin(), container.end());
    putArchive(body, key, records);
  };
  merge(kTerminateKey, terminates_);
  merge(kEventKey, events_);
  merge(kErrorKey, errors_);
  merge(kEkvKey, ekv_);
  if (unreadable && VivIdedeUtility::isExistAtPath(path) && !plat::files::moveUnreadableAside(path, *unreadable)) {
    return false;
  }
  if (body.empty()) {
    VivIdedeUtility::removeFile(path);
    return true;
  }
  plat::Error error;
  if (!plat::plist::writeFile(path, plat::Value(plat::Value::Dictionary{{"body", plat::Value(std::move(body))}}),
                              plat::plist::Format::Binary, &error)) {
    VVANLog("cache file not written: %@", error.description());
    return false;
  }
  return true;
}

plat::Value::Dictionary VivIdedeInternal::header() const {
  VivIdedeApp& app = VivIdedeApp::sharedInstance();
  plat::Value::Dictionary header;
  const auto put = [&](const char* key, std::string value) { header[key] = plat::Value(std::move(value)); };
  const auto putUnlessEmpty = [&](const char* key, std::string value) {
    if (!value.empty()) put(key, std::move(value));
  };
  put("appkey", app.appid().value_or(std::string()));
  put("channel", app.channel());
  put("sdk_type", VVANUtil::sdkTypeString());
  put("os", VVANUtil::osString());
  put("os_version", VVANUtil::osVersionString());
  put("sdk_version", VVANUtil::sdkVersionString());
  put("app_version", VVANUtil::appVersionString(app.appVersion()));
  put("sv", VVANUtil::appShortVersionString());
  put("device_model", VVANUtil::deviceModelString());
  putUnlessEmpty("mc", VVANUtil::deviceMacAddressString());
  put("device_id", VVANUtil::openDevIDString());
  putUnlessEmpty("idfa", VVANUtil::idfa());
  const std::string idfv = VVANUtil::idfv();
  if (idfv != "00000000-0000-0000-0000-000000000000") putUnlessEmpty("idfv", idfv);
  put("resolution", VVANUtil::resolutionString());
  put("access", VVANUtil::accessString());
  put("is_jailbroken", VVANUtil::deviceJailBreakString());
  put("carrier", VVANUtil::carrierString());
  put("country", VVANUtil::countryString());
  put("timezone", VVANUtil::timezoneString());
  put("language", VVANUtil::languageString());
  put("package_name", VVANUtil::appPackageNameString());
  put("display_name", VVANUtil::appDisplayNameString());
  std::lock_guard lock(wrapperMutex_);
  putUnlessEmpty("wrapper_type", wrapperType_);
  putUnlessEmpty("wrapper_version", wrapperVersion_);
  return header;
}

void VivIdedeInternal::setWrapperType(std::string type) {
  std::lock_guard lock(wrapperMutex_);
  wrapperType_ = std::move(type);
}

void VivIdedeInternal::setWrapperVersion(std::string version) {
  std::lock_guard lock(wrapperMutex_);
  wrapperVersion_ = std::move(version);
}

void VivIdedeInternal::resetForTesting() {
  removeCacheData();
  tmpContainer_.clear();
  pageItems_.clear();
  pageItemsHash_.clear();
  queuedSessionEnd_.reset();
  renewSessionID();
  sendLogQueue_.waitUntilAllOperationsAreFinished();
  otherQueue_.waitUntilAllOperationsAreFinished();
  std::lock_guard lock(wrapperMutex_);
  wrapperType_.clear();
  wrapperVersion_.clear();
}
