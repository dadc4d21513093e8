#pragma once
// The analytics client's records of the current run, kept on the main thread:
// the containers that work items file records into, the pairing of timed
// events and page views, the session identifier, and the cache file that
// keeps every record no envelope file carries yet (VVANCacheFile): changes
// reach it within a second, session ends at once. Also the two operation
// queues the client works on besides the main thread.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "analytics/core/VVANCacheFile.h"
#include "analytics/core/VVWorkDispatch.h"
#include "analytics/records/VVANEkv.h"
#include "analytics/records/VVANError.h"
#include "analytics/records/VVANEvent.h"
#include "analytics/records/VVANTerminate.h"
#include "platform/foundation/runloop/operation_queue.h"
#include "platform/foundation/runloop/timer.h"
#include "platform/foundation/value/value.h"

class VivIdedeInternal {
 public:
  template <class Record>
  using Container = VVANRecords<Record>;
  // The application version of the last crash recorded.
  static constexpr const char* kCrashedVersionKey = "VVAppVersion";
  // The longest a record waits before it is written to the cache file.
  static constexpr plat::Duration kDefaultCacheSaveDelay = std::chrono::seconds(1);

  static VivIdedeInternal& sharedInstance();

  // ---- work items (main thread) ----
  void workEvent(const VVDispatchEvent& event);

  // ---- containers (main thread) ----
  Container<VVANTerminate>& terminates() { return terminates_; }
  Container<VVANEvent>& events() { return events_; }
  Container<VVANEkv>& ekv() { return ekv_; }
  Container<VVANError>& errors() { return errors_; }
  Container<VVANBaseEvent>& tmpContainer() { return tmpContainer_; }
  std::map<std::string, Container<VVANEvent>>& eventBeginTimes() { return eventBeginTimes_; }
  std::map<std::string, Container<VVANEkv>>& ekvBeginTimes() { return ekvBeginTimes_; }
  plat::Value::Array& pageItems() { return pageItems_; }
  std::map<std::string, double>& pageItemsHash() { return pageItemsHash_; }

  const std::string& sessionID() const { return sessionID_; }
  void renewSessionID();
  // Stamps the record with the session identifier, unless there is none.
  void setEventSessionID(VVANBaseEvent& record) const;

  // Files the record in the container of its kind (kind 2 events, 3 errors,
  // 4 keyed events), or in tmpContainer while in the background or before
  // the first session. Null records are dropped.
  void addEvent(const std::shared_ptr<VVANBaseEvent>& record, int kind);
  bool hasJob() const;

  // ---- timed events (main thread) ----
  // A begin opens under its key (identifier and label, or identifier and
  // primary key); an end files the latest open begin of its key, timed until
  // now, unless it ran two hours or more. Null records change nothing.
  void eventBegin(const std::shared_ptr<VVANEvent>& begin);
  void eventEnd(const std::shared_ptr<VVANEvent>& end);
  void ekvBegin(const std::shared_ptr<VVANEkv>& begin);
  void ekvEnd(const std::shared_ptr<VVANEkv>& end);

  // After a change of the containers made from outside (a crash record
  // filed): it reaches the cache file within the save delay.
  void recordsChanged();

  // ---- session ends ----
  // A session end for the running session, run later as a work item; the
  // session's identifier is taken now, so that a session starting before
  // the item runs does not lend the record its own.
  void queueSessionEnd(double seconds);
  // At once (terminating or crashing): the queued session end when one
  // waits, else the end of the running session when `endsSession`; then the
  // cache file is written.
  void handleInactivate(double seconds, bool endsSession = true);
  void stopSession(double seconds);
  void stopSession(double seconds, const std::string& sessionID);
  void buildDummySession();

  // ---- cache file ----
  // Writes every record waiting (the containers and tmpContainer) to the
  // cache file now. False when it could not be written: it is tried again
  // after the save delay.
  [[nodiscard]] bool archiveCacheToFile();
  // Whether a change has not reached the cache file yet.
  bool hasUnsavedRecords() const { return cacheSaveTimer_.isRunning(); }
  // The longest a change waits before it is written; tests shorten it.
  void setCacheSaveDelay(plat::Duration delay) { cacheSaveDelay_ = delay; }
  void removeCacheData();
  void removeSessions();
  void removeInstanceMsgs();
  // Freezes the containers into an envelope file and commits it with the
  // cache file that no longer holds them; they are emptied only then. False
  // when no file was made (the records wait for the next one).
  bool generateEnvelopeFile();
  void loadCacheFromTempContainer();

  // ---- sending ----
  // Main thread: lists the envelope files (making one when there are none
  // and records wait, or the first of an installation is due), keeps the
  // ten newest and queues an upload job for them.
  void beginPerformJob();
  // Drops missing files; deletes files of under 11 bytes, of 256 KiB or
  // more, or older than 14 days; sorts the rest oldest first.
  static void validateEnvelopeFiles(std::vector<std::string>& paths);
  // Once per run, before the containers are first saved or sent: the records
  // of the cache file go in front of those recorded since, and envelopes a
  // killed run committed but left hidden are finished. The file stays: it
  // is rewritten, not deleted, as records go into envelopes.
  void loadCache();
  // Whether the application runs the version whose crash was last recorded
  // ("VVAppVersion", compared ignoring case): crash records are kept only
  // then.
  static bool isCrashedVersionRunning();
  plat::Value::Dictionary header() const;

  // ---- settings the host gives (any thread) ----
  void setWrapperType(std::string type);
  void setWrapperVersion(std::string version);

  plat::OperationQueue& sendLogQueue() { return sendLogQueue_; }
  plat::OperationQueue& otherQueue() { return otherQueue_; }

  void resetForTesting();

 private:
  VivIdedeInternal();

  void pageDuration(const plat::Value& item);
  void pageBegin(const plat::Value& name);
  void pageEnd(const plat::Value& name);
  void profileSignIn(const plat::Value& profile);
  void profileSignOff();
  // Ends the running session and starts the next at once.
  void splitSession();
  bool runQueuedSessionEnd();

  void clearContainers();
  // What the cache file must hold: the containers and tmpContainer, by kind.
  VVANCachedRecords waitingRecords(bool withContainers) const;
  // Renames the envelopes whose commit was written but not finished.
  void finishEnvelopes(std::vector<VVANPendingEnvelope> envelopes);
  // The records read from the cache file join the containers.
  void restoreRecords(VVANCachedRecords records);

  Container<VVANTerminate> terminates_;
  Container<VVANEvent> events_;
  Container<VVANEkv> ekv_;
  Container<VVANError> errors_;
  Container<VVANBaseEvent> tmpContainer_;
  // Open begins per key, the most recent first.
  std::map<std::string, Container<VVANEvent>> eventBeginTimes_;
  std::map<std::string, Container<VVANEkv>> ekvBeginTimes_;
  plat::Value::Array pageItems_;
  std::map<std::string, double> pageItemsHash_;
  std::string sessionID_;
  struct QueuedSessionEnd {
    double seconds;
    std::string sessionID;
  };
  std::optional<QueuedSessionEnd> queuedSessionEnd_;

  bool cacheLoaded_ = false;
  plat::Timer cacheSaveTimer_;  // runs while a change waits to be written
  plat::Duration cacheSaveDelay_ = kDefaultCacheSaveDelay;
  // Committed envelopes still under their hidden names (a rename failed):
  // every cache write names them until they are finished.
  std::vector<VVANPendingEnvelope> unfinishedEnvelopes_;

  mutable std::mutex wrapperMutex_;  // set from the host's threads
  std::string wrapperType_;
  std::string wrapperVersion_;

  plat::OperationQueue sendLogQueue_;
  plat::OperationQueue otherQueue_;
};
