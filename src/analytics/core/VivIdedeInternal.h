#pragma once
// The analytics client's records of the current run, kept on the main thread:
// the containers that work items file records into, the pairing of timed
// events and page views, the session identifier, and the cache file that
// carries unsent records across launches. Also the two operation queues the
// client works on besides the main thread.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "analytics/core/VVWorkDispatch.h"
#include "analytics/records/VVANEkv.h"
#include "analytics/records/VVANError.h"
#include "analytics/records/VVANEvent.h"
#include "analytics/records/VVANTerminate.h"
#include "platform/foundation/runloop/operation_queue.h"
#include "platform/foundation/value/value.h"

class VivIdedeInternal {
 public:
  template <class Record>
  using Container = std::vector<std::shared_ptr<Record>>;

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

  // ---- session ends ----
  // A session end for the running session, run later as a work item; the
  // session's identifier is taken now, so that a session starting before
  // the item runs does not lend the record its own.
  void queueSessionEnd(double seconds);
  // At once (terminating or crashing): the queued session end when one
  // waits, else the end of the running session when `endsSession`; then the
  // containers go to the cache file.
  void handleInactivate(double seconds, bool endsSession = true);
  void stopSession(double seconds);
  void stopSession(double seconds, const std::string& sessionID);
  void buildDummySession();

  // ---- cache file ----
  // The containers to the cache file; they are emptied only once it is
  // written.
  void saveAndCleanCache();
  void removeCacheData();
  void removeSessions() { terminates_.clear(); }
  void removeInstanceMsgs();
  // Freezes the containers into an envelope file; they are emptied only when
  // it was written. False when no file was made.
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
  // Loads the cache file's records, then removes the file; a file that cannot
  // be read whole is moved aside instead (plat::files::moveUnreadableAside).
  void loadCache();
  // The cache file's content, as much of it as can be read.
  plat::Value::Dictionary loadCacheFile();
  // Writes the containers (after whatever an earlier, not yet loaded cache
  // file holds) to the cache file, atomically. True when written; true too
  // when there was nothing to write (the file is then removed).
  [[nodiscard]] bool archiveCacheToFile();
  // {"body": {...}} with a key per non-empty container (and "header" when
  // asked); absent when there is nothing to store.
  plat::Value archiveObjectsWithHeader(bool withHeader) const;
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

  void unarchiveSessions(const plat::Value::Dictionary& body);
  void unarchiveEvents(const plat::Value::Dictionary& body);
  void unarchiveErrors(const plat::Value::Dictionary& body);

  // Why a record archive of the cache file being loaded could not be read whole.
  std::optional<std::string> unreadableCacheArchive_;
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

  mutable std::mutex wrapperMutex_;  // set from the host's threads
  std::string wrapperType_;
  std::string wrapperVersion_;

  plat::OperationQueue sendLogQueue_;
  plat::OperationQueue otherQueue_;
};
