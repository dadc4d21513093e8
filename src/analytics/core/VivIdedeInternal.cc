/*
 * Collects the records of the running process, keeps a copy on disk and turns them into envelope
 * files that a worker sends. Work items enter through workEvent on the main thread. Timed begins
 * wait in maps for their end, page times wait for the next session-end record, and finished
 * records go to one container per kind or, in the background or before a session, to
 * tmpContainer_. Filing a record starts a delayed save of the cache file. loadCache has to run
 * before that file is written, or its records would be lost. generateEnvelopeFile moves records
 * into an envelope, and beginPerformJob queues the sending.
 */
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
#include "analytics/storage/VivIdedeConfig.h"
#include "analytics/storage/VivIdedeUtility.h"
#include "analytics/utilities/VVANLog.h"
#include "analytics/utilities/VVANUtil.h"
#include "platform/foundation/clock/clock.h"
#include "platform/foundation/files/file_operations.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/foundation/text/text.h"
#include "platform/net/urlloading/url_loading_system.h"

namespace {

constexpr uint64_t kMinimumEnvelopeBytes = 11;
constexpr uint64_t kMaximumEnvelopeBytes = 262'144;
constexpr int64_t kMaximumEnvelopeAgeSeconds = 1'209'601;
constexpr size_t kMaximumFilesPerJob = 10;

// Plain concatenation: id "level" with second part "2" gives "level2", and without a second part
// "level(null)". Begin and end must build the key from the same two fields.
std::string pairingKey(const std::string& id, const std::optional<std::string>& second) {
  return id + second.value_or("(null)");  // a missing part reads as the formatter writes nil
}

std::string currentSessionKey() { return VivIdedeApp::sharedInstance().appid().value_or(std::string()); }

// `records` before `to`: the older go first.
template <class Record>
void prepend(VivIdedeInternal::Container<Record>& to, VivIdedeInternal::Container<Record> records) {
  // Both lists keep their inner order: a, b put before c gives a, b, c. The records are shared
  // pointers, so only pointers move.
  to.insert(to.begin(), std::make_move_iterator(records.begin()), std::make_move_iterator(records.end()));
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

// The send queue runs one operation at a time, so a worker's operation ends before the next one
// starts; the other queue runs up to two at once.
VivIdedeInternal::VivIdedeInternal() : sessionID_(VVANUtil::sessionId(currentSessionKey())) {
  sendLogQueue_.setMaxConcurrentOperationCount(1);
  otherQueue_.setMaxConcurrentOperationCount(2);
}

// Records that already carry an id keep it, and so does a queued session end, which holds its own
// copy.
void VivIdedeInternal::renewSessionID() { sessionID_ = VVANUtil::sessionId(currentSessionKey()); }

// With an empty id the record is left as it was; the callers go on to file it all the same.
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
      // Records held in tmpContainer_ join their kinds first, and loadCache then puts the older
      // ones from the file in front of them. It does nothing when the file was read before.
      loadCacheFromTempContainer();
      loadCache();
      if (!VivIdedeSession::sharedInstance().appInBackGround()) VivIdedeJob::preparePerformJob(0);
      VVANLog("session begin:%@", sessionID_);
      return;
    }
    // The item's own value is not read: seconds and session id come from queuedSessionEnd_, which
    // may have been used up before this item's turn.
    case VVDispatchSessionEnd: {
      // A failed write is tried again after the save delay.
      if (runQueuedSessionEnd()) (void)archiveCacheToFile();
      VVANLog("session end:%@", sessionID_);
      return;
    }
    case VVDispatchCountedEvent:
    case VVDispatchCrashError:
    case VVDispatchKeyedEvent: {
      // get_if gives null when the item holds another type, such as a plain value; the item is
      // then dropped.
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
      // A timed event belongs to the session in which it began: eventEnd files the begin record
      // with the id set here, even if the id was renewed before the end came.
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
  // These records keep their order of arrival in one list, without their kind. It is found again
  // from the record's type, in loadCacheFromTempContainer and waitingRecords.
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
  // A record whose type does not fit its kind was filed nowhere, so there is nothing to save or
  // send.
  if (!filed) return;
  record->outputZADav();
  recordsChanged();
  // Background records ask for no job; the next session start moves them to their containers and
  // asks for one.
  if (!background) VivIdedeJob::preparePerformJob(1);
}

// Records in tmpContainer_ and collected page items do not count: the first are not part of an
// envelope yet, the second need a session-end record to carry them.
bool VivIdedeInternal::hasJob() const {
  return !terminates_.empty() || !events_.empty() || !ekv_.empty() || !errors_.empty();
}

// ---- session ends ----

void VivIdedeInternal::queueSessionEnd(double seconds) {
  // The id is copied now because renewSessionID may run before the queued item does; the end must
  // still name the session that ended.
  queuedSessionEnd_ = QueuedSessionEnd{seconds, sessionID_};
  VVWorkDispatch::sendEvent(plat::Value(seconds), VVDispatchSessionEnd);
}

bool VivIdedeInternal::runQueuedSessionEnd() {
  if (!queuedSessionEnd_) return false;  // already run by a termination or crash
  const QueuedSessionEnd queued = std::move(*queuedSessionEnd_);
  // Emptied before the record is made, so whichever comes first, the work item or
  // handleInactivate, records this end and the other finds nothing.
  queuedSessionEnd_.reset();
  stopSession(queued.seconds, queued.sessionID);
  return true;
}

void VivIdedeInternal::handleInactivate(double seconds, bool endsSession) {
  plat::ThreadChecker::mainThread().assertOnValidThread("VivIdedeInternal::handleInactivate");
  // A waiting end goes first, with its own seconds and id, and then no second one is made from the
  // arguments. Without one, endsSession decides whether an end is recorded at all.
  if (!runQueuedSessionEnd() && endsSession) stopSession(seconds);
  (void)archiveCacheToFile();  // a failed write is tried again while the process lasts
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
    // Scaled by 1000 and cut to a whole number: 12.3456 becomes 12345.
    record->setGps_time(vvanTruncateToInt64(fix->gps_time * 1000));
  }
  // The page views gathered so far move into this record and leave pageItems_, so they are
  // reported with one session end. A page still open stays in pageItemsHash_ and goes with a later
  // one.
  if (!pageItems_.empty()) {
    plat::Value::Array& views = record->pageViews();
    views.insert(views.end(), std::make_move_iterator(pageItems_.begin()), std::make_move_iterator(pageItems_.end()));
    pageItems_.clear();
  }
  terminates_.push_back(record);
  record->outputZADav();
  recordsChanged();
}

void VivIdedeInternal::buildDummySession() {
  // A made-up session of 60 seconds, stamped with the current time. Unlike stopSession it takes no
  // location and no page views, which stay for the next real session end.
  auto record = std::make_shared<VVANTerminate>(60.0);
  setEventSessionID(*record);
  record->setTs(VVANUtil::now());
  terminates_.push_back(std::move(record));
  recordsChanged();
}

// ---- timed events and pages ----

void VivIdedeInternal::eventBegin(const std::shared_ptr<VVANEvent>& begin) {
  if (!begin) return;
  Container<VVANEvent>& open = eventBeginTimes_[pairingKey(begin->event_id(), begin->label())];
  // Newest first, so begins of the same key nest: after begins A and B, the first end closes B and
  // the second closes A.
  open.insert(open.begin(), begin);
  VVANLog("eventBegin eventId=%@, label=%@", begin->event_id(), begin->label().value_or("(null)"));
}

void VivIdedeInternal::eventEnd(const std::shared_ptr<VVANEvent>& end) {
  if (!end || end->event_id().empty()) return;
  auto found = eventBeginTimes_.find(pairingKey(end->event_id(), end->label()));
  if (found == eventBeginTimes_.end() || found->second.empty()) return;
  std::shared_ptr<VVANEvent> begin = std::move(found->second.front());
  found->second.erase(found->second.begin());
  // A key stays in the map only while it has an open begin.
  if (found->second.empty()) eventBeginTimes_.erase(found);
  begin->updateDu();
  // From two hours (7,200,000 ms) on the event is dropped, and its begin is already gone from the
  // open ones. The bound equals VivIdedeEvent::kMaxDurationMs and has to change together with it.
  if (begin->du() < 7'200'000) addEvent(begin, VVDispatchCountedEvent);
}

void VivIdedeInternal::ekvBegin(const std::shared_ptr<VVANEkv>& begin) {
  if (!begin) return;
  Container<VVANEkv>& open = ekvBeginTimes_[pairingKey(begin->id(), begin->key())];
  open.insert(open.begin(), begin);
  VVANLog("ekvBegin ekvEvent.id=%@, ekvEvent.key=%@", begin->id(), begin->key().value_or("(null)"));
}

void VivIdedeInternal::ekvEnd(const std::shared_ptr<VVANEkv>& end) {
  // Stricter than eventEnd, which accepts a missing label: here an end with no key or an empty one
  // pairs with nothing.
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
  // Kept as received, so the item must already be an array with the page name and its seconds.
  if (!item.isArray() || item.size() < 2) return;
  pageItems_.push_back(item);
  VVANLog("pageDuration:%@", item);
}

void VivIdedeInternal::pageBegin(const plat::Value& name) {
  if (!name.isString() || name.asString().empty()) return;
  const double begin = VVANUtil::now();
  // A second begin of the same page before its end overwrites the first, so the time runs from the
  // latest begin.
  pageItemsHash_[name.asString()] = begin;
  VVANLog("pageBegin=%@, beginTime:%@", name, plat::Value(begin));
}

void VivIdedeInternal::pageEnd(const plat::Value& name) {
  if (!name.isString() || name.asString().empty() || pageItemsHash_.empty()) return;
  auto found = pageItemsHash_.find(name.asString());
  if (found == pageItemsHash_.end()) return;
  // Whole seconds, cut and not rounded: 12.7 counts as 12, and 0.9 as 0, which is not kept. The
  // begin is removed in both cases.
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
  // The order matters: the ending session's record has to be in its container before the envelope
  // is made from it, and the new session's time starts only after that.
  stopSession(session.endSessionTime());
  generateEnvelopeFile();
  session.beginSessionTime();
}

void VivIdedeInternal::profileSignIn(const plat::Value& profile) {
  if (!profile.isDictionary()) return;
  const plat::Value& provider = profile["VRProfileProvider"];
  const plat::Value& puid = profile["VRProfilePUID"];
  if (!provider.isString() || !puid.isString()) return;
  // The same provider and id as stored: the running session goes on unsplit.
  if (VivIdedeConfig::configureWithKey("VRProfileProvider") == provider &&
      VivIdedeConfig::configureWithKey("VRProfilePUID") == puid) {
    return;
  }
  // Split before storing, so the old session's envelope is made while the configuration still
  // holds the previous profile.
  splitSession();
  VivIdedeConfig::setConfigure(provider, "VRProfileProvider");
  VivIdedeConfig::setConfigure(puid, "VRProfilePUID");
}

void VivIdedeInternal::profileSignOff() {
  // The stored id alone decides whether there is a profile to sign off; without it the session is
  // not split.
  if (VivIdedeConfig::configureWithKey("VRProfilePUID").isAbsent()) return;
  splitSession();
  VivIdedeConfig::removeConfigureWithKey("VRProfileProvider");
  VivIdedeConfig::removeConfigureWithKey("VRProfilePUID");
}

// ---- containers and the cache file ----

void VivIdedeInternal::recordsChanged() {
  plat::ThreadChecker::mainThread().assertOnValidThread("VivIdedeInternal::recordsChanged");
  // Coalesced: the first change starts the wait, later ones ride along.
  if (cacheSaveTimer_.isRunning()) return;
  cacheSaveTimer_.start(cacheSaveDelay_, [this] { (void)archiveCacheToFile(); });  // a failure starts it again
}

bool VivIdedeInternal::archiveCacheToFile() {
  plat::ThreadChecker::mainThread().assertOnValidThread("VivIdedeInternal::archiveCacheToFile");
  loadCache();  // the file's records must not be written over
  // Stopped before the write, because recordsChanged does nothing while the timer runs, and a
  // failed write needs it to start a new wait.
  cacheSaveTimer_.stop();
  // Another try for envelopes that could not be renamed before. Those that fail again are back in
  // unfinishedEnvelopes_ and go into the file, from which the next launch can finish them.
  finishEnvelopes(std::move(unfinishedEnvelopes_));
  if (VVANCacheFile::write(VivIdedeUtility::cacheFilePath(), waitingRecords(true), unfinishedEnvelopes_)) return true;
  // Nothing is lost while the process lives: the next try comes with the
  // next change or after the delay.
  recordsChanged();
  return false;
}

VVANCachedRecords VivIdedeInternal::waitingRecords(bool withContainers) const {
  VVANCachedRecords records;
  // The braces fill the fields by position, so the order here must follow that of the struct. Only
  // the pointers are copied; the containers keep their records, whatever becomes of the write.
  if (withContainers) records = {terminates_, events_, errors_, ekv_};
  // Records made in the background or before the first session are filed
  // under their kinds: the next launch files them there anyway.
  for (const auto& record : tmpContainer_) {
    if (auto counted = std::dynamic_pointer_cast<VVANEvent>(record)) {
      records.events.push_back(std::move(counted));
    } else if (auto keyed = std::dynamic_pointer_cast<VVANEkv>(record)) {
      records.ekv.push_back(std::move(keyed));
    } else if (auto error = std::dynamic_pointer_cast<VVANError>(record)) {
      records.errors.push_back(std::move(error));
    }
  }
  return records;
}

// The open begins go as well, so an end that comes later finds no partner and is ignored.
// tmpContainer_ and the page items are left alone, since they are not part of the envelope just
// made.
void VivIdedeInternal::clearContainers() {
  terminates_.clear();
  events_.clear();
  errors_.clear();
  ekv_.clear();
  ekvBeginTimes_.clear();
  eventBeginTimes_.clear();
}

void VivIdedeInternal::removeCacheData() {
  clearContainers();
  // The cache file keeps its old content until the delayed save rewrites it.
  recordsChanged();
}

void VivIdedeInternal::removeSessions() {
  terminates_.clear();
  recordsChanged();
}

void VivIdedeInternal::removeInstanceMsgs() {
  ekv_.clear();
  events_.clear();
  errors_.clear();
  recordsChanged();
}

bool VivIdedeInternal::generateEnvelopeFile() {
  // Must come first: the write below replaces the cache file, and records still unread in it would
  // be lost. They also belong in this envelope, ahead of the newer ones.
  loadCache();
  VivIdedeEnvelope& envelope = VivIdedeEnvelope::sharedInstance();
  std::optional<VVANPendingEnvelope> pending = envelope.makeEnvelopeData();
  if (!pending) return false;
  // The commit: once the cache file no longer holds the records, the
  // envelope file is the one place they are in. Until then a launch finds
  // them in the cache file and removes the hidden envelope.
  const std::string path = VivIdedeUtility::cacheFilePath();
  // The four containers are left out because the new envelope holds their records. Those in
  // tmpContainer_ are not in it and must stay in the file.
  const VVANCachedRecords waiting = waitingRecords(false);
  // A copy, so that on a failed write unfinishedEnvelopes_ still lists the earlier ones and only
  // the new file is discarded.
  std::vector<VVANPendingEnvelope> envelopes = unfinishedEnvelopes_;
  envelopes.push_back(*pending);
  if (!VVANCacheFile::write(path, waiting, envelopes)) {
    VivIdedeEnvelope::discardEnvelopeFile(*pending);
    return false;
  }
  clearContainers();
  cacheSaveTimer_.stop();  // what was waiting went into that write
  finishEnvelopes(std::move(envelopes));
  // A commit with nothing else to keep need not outlive its envelope (a
  // finished one left named is harmless: its hidden name is never reused).
  if (waiting.empty() && unfinishedEnvelopes_.empty()) VivIdedeUtility::removeFile(path);
  // True means the commit was written, not that the file has its own name yet: a failed rename
  // leaves it in unfinishedEnvelopes_ for the next try. On false the containers are as they were.
  return true;
}

// Takes the list by value: callers may move unfinishedEnvelopes_ itself in, and clearing the
// member then loses nothing. What cannot be renamed goes back into it.
void VivIdedeInternal::finishEnvelopes(std::vector<VVANPendingEnvelope> envelopes) {
  unfinishedEnvelopes_.clear();
  for (VVANPendingEnvelope& pending : envelopes) {
    if (!VivIdedeEnvelope::sharedInstance().finishEnvelopeFile(pending)) unfinishedEnvelopes_.push_back(std::move(pending));
  }
}

void VivIdedeInternal::validateEnvelopeFiles(std::vector<std::string>& paths) {
  std::erase_if(paths, [](const std::string& path) {
    const std::optional<double> age = VivIdedeUtility::ageOfItem(path);
    std::error_code error;
    const std::optional<uint64_t> size = std::filesystem::file_size(path, error);
    // A file whose age or size cannot be read only leaves the list; it stays on disk for a later
    // pass.
    if (!age || error) return true;
    // The lower size bound is inclusive and the upper one exclusive: 11 bytes pass, 262,144 do
    // not. The age is cut to whole seconds, so 1,209,600.9 (just over 14 days) still passes and
    // 1,209,601 does not. A file outside these bounds is deleted.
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
  loadCache();  // envelopes a killed run left unfinished are sent too
  std::vector<std::string> files = VivIdedeUtility::envelopeFiles();
  validateEnvelopeFiles(files);
  // Envelopes already on disk go first, and new records wait in their containers until none is
  // left. While no activation message is stored, an envelope is made even without any records.
  if (files.empty() && (hasJob() || VivIdedeConfig::configureWithKey(VivIdedeThrift::kStoredActivateMsgKey).isAbsent())) {
    generateEnvelopeFile();
    files = VivIdedeUtility::envelopeFiles();
    validateEnvelopeFiles(files);
  }
  if (files.empty()) return;
  // At most ten files go to one worker; the surplus is deleted from the front of the sorted list.
  // With 12 files the first two are removed from disk.
  while (files.size() > kMaximumFilesPerJob) {
    VivIdedeUtility::removeFile(files.front());
    files.erase(files.begin());
  }
  VVANLog("prepare to post log data");
  // Set before the operation is queued, so the job already counts as running when the worker
  // starts.
  VivIdedeJob::sharedInstance().setJobRunning(true);
  // The operation shares ownership of the worker and keeps it alive until its main has returned.
  sendLogQueue_.addOperation([worker = std::make_shared<VVANWorker>(std::move(files))] { worker->main(); });
}

void VivIdedeInternal::loadCacheFromTempContainer() {
  // Session ends are not looked for here: stopSession and buildDummySession put them straight into
  // terminates_.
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

void VivIdedeInternal::loadCache() {
  if (cacheLoaded_) return;
  // Set before the read, so the file is read once per process even when reading fails; a second
  // read would put its records in twice.
  cacheLoaded_ = true;
  const std::string path = VivIdedeUtility::cacheFilePath();
  // Asked separately from the read, to tell a missing file, which needs no rescue, from one that
  // is there but gives no contents.
  const bool exists = VivIdedeUtility::isExistAtPath(path);
  std::optional<VVANCacheFile::Contents> contents = VVANCacheFile::read(path);
  plat::files::removeLeftoverTemporaries(path);
  if (exists && !contents) {
    // The file's records are out of reach: an envelope left hidden, whether
    // or not it was committed, now holds the only copy of its records.
    finishEnvelopes(VivIdedeEnvelope::hiddenEnvelopeFiles());
  } else if (contents) {
    finishEnvelopes(std::move(contents->envelopes));
  }
  // Other hidden envelope files hold records the cache file still has: their
  // process died before the commit.
  std::vector<std::string> keep;
  // Envelopes that are committed but not renamed yet still have hidden names. They must survive
  // the clean-up below, as they hold the only copy of their records.
  for (const VVANPendingEnvelope& pending : unfinishedEnvelopes_) keep.push_back(pending.hiddenPath);
  VivIdedeUtility::removeHiddenItems(VivIdedeUtility::rurivDirectory(), keep);
  if (contents) restoreRecords(std::move(contents->records));
}

void VivIdedeInternal::restoreRecords(VVANCachedRecords records) {
  prepend(terminates_, std::move(records.terminates));
  prepend(events_, std::move(records.events));
  prepend(ekv_, std::move(records.ekv));
  // Errors from the file come back only while the running version is the one stored as crashed.
  // With no such version stored, the errors already in memory are cleared too; with a different
  // one, only the file's errors are dropped.
  if (VivIdedeConfig::configureWithKey(kCrashedVersionKey).isAbsent()) {
    errors_.clear();
  } else if (isCrashedVersionRunning() && !records.errors.empty()) {
    records.errors.front()->outputZADav();
    prepend(errors_, std::move(records.errors));
  }
}

bool VivIdedeInternal::isCrashedVersionRunning() {
  const plat::Value crashedVersion = VivIdedeConfig::configureWithKey(kCrashedVersionKey);
  const std::string current = VVANUtil::appVersionString(VivIdedeApp::sharedInstance().appVersion());
  // Compared without regard to case, so "1.0B" and "1.0b" count as the same version. A stored
  // value that is not a string matches nothing.
  return crashedVersion.isString() && plat::text::toLower(crashedVersion.asString()) == plat::text::toLower(current);
}

plat::Value::Dictionary VivIdedeInternal::header() const {
  VivIdedeApp& app = VivIdedeApp::sharedInstance();
  plat::Value::Dictionary header;
  const auto put = [&](const char* key, std::string value) { header[key] = plat::Value(std::move(value)); };
  // Keys written with put are present even when their value is empty; those written with this one
  // are left out instead.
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
  // An identifier of zeros alone is treated like an empty one, and the key is left out.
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
  // Guards the two wrapper strings, which their setters change under the same mutex. They are
  // passed by value, so the members are copied and not moved from.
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
  clearContainers();
  cacheSaveTimer_.stop();
  cacheSaveDelay_ = kDefaultCacheSaveDelay;
  // Lets the next loadCache read the file again, as after a launch. The file itself is not touched
  // here.
  cacheLoaded_ = false;
  unfinishedEnvelopes_.clear();
  tmpContainer_.clear();
  pageItems_.clear();
  pageItemsHash_.clear();
  queuedSessionEnd_.reset();
  renewSessionID();
  sendLogQueue_.waitUntilAllOperationsAreFinished();
  otherQueue_.waitUntilAllOperationsAreFinished();
  // Taken only after both queues have run dry, so an operation that needs this mutex can still
  // finish.
  std::lock_guard lock(wrapperMutex_);
  wrapperType_.clear();
  wrapperVersion_.clear();
}
