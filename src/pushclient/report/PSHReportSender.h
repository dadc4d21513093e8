#pragma once
// Sends the push client's HTTP reports: checks that the identity exists,
// gives each package a flag of its own, posts it to its address and backup,
// answers the replies, and keeps the report cache on disk, written once per
// turn of the push loop, so that a process killed mid-report loses no item
// that reached the disk and resends none whose answer did.

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/foundation/clock/random.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "pushclient/model/PSHFileCache.h"
#include "pushclient/model/PSHReportCache.h"
#include "pushclient/report/PSHReportIdentity.h"
#include "pushclient/report/PSHReportRequest.h"
#include "pushclient/report/PSHReportResponse.h"

class PSHBadgeNumberManager;

// Lives on the push client thread.
class PSHReportSender : public PSHHttpRequestDelegate, public std::enable_shared_from_this<PSHReportSender> {
 public:
  static constexpr const char* kHistoryCacheKey = "__PSHHistroyCache";

  // Restores the report cache from `fileCache`; items that were being sent
  // when the process last ended go back to the pending part. `random` gives
  // the first report flag.
  static std::shared_ptr<PSHReportSender> create(std::shared_ptr<PSHReportIdentity> identity,
                                                 std::shared_ptr<PSHFileCache> fileCache, plat::Random& random);
  // A write still due is done before the sender goes.
  ~PSHReportSender() override;

  // A request that needs an identity while there is none ("appkey or uid
  // missing") keeps its item in the pending part, for the first report
  // after the identity exists; otherwise its packages are posted.
  void sendHttpReport(const std::shared_ptr<PSHReportRequest>& request);
  void doSendHttpReport(const std::shared_ptr<PSHReportRequest>& request);
  bool startDelaySend(const std::shared_ptr<PSHReportRequest>& request,
                      const std::shared_ptr<PSHReportPackage>& package);
  // A scheduled resend: posts the same package again, unless its items have
  // meanwhile gone back to the pending part (they then go as history) or
  // were answered.
  void resendPackage(const std::shared_ptr<PSHReportRequest>& request,
                     const std::shared_ptr<PSHReportPackage>& package);
  // The report cache changed: it is written to the file cache and the file
  // to disk once this turn of the push loop is over, in one atomic write
  // however many changes the turn made.
  void reportCacheChanged();
  // Writes the report cache and the file now (a write still due is then
  // not needed). False when the file could not be written.
  [[nodiscard]] bool writeReportCache();
  // Called after each write of the report cache that reached the disk: for
  // whoever must know what a process killed from then on keeps.
  void setReportCacheWriteObserver(std::function<void()> observer) { writeObserver_ = std::move(observer); }

  void didReceivedHttpFeedback(const std::shared_ptr<PSHHttpResponse>& response) override;
  void didNotReceivedFromRequest(const std::shared_ptr<PSHReportRequest>& request, uint64_t reportFlag,
                                 const plat::Error& error) override;

  const PSHReportIdentity& identity() const { return *identity_; }
  const std::shared_ptr<PSHReportCache>& reportCache() const { return reportCache_; }
  const std::shared_ptr<PSHFileCache>& fileCache() const { return fileCache_; }
  uint64_t reportFlag() const { return reportFlag_; }
  // The badge manager that badge replies report to; set by the report session.
  const std::shared_ptr<PSHBadgeNumberManager>& badgeNumberManager() const { return badgeNumberManager_; }
  void setBadgeNumberManager(std::shared_ptr<PSHBadgeNumberManager> manager) {
    badgeNumberManager_ = std::move(manager);
  }

 private:
  PSHReportSender(std::shared_ptr<PSHReportIdentity> identity, std::shared_ptr<PSHFileCache> fileCache);
  uint64_t nextReportFlag();
  void keepUntilIdentified(const std::shared_ptr<PSHReportRequest>& request);
  void post(const std::shared_ptr<PSHReportRequest>& request, const std::shared_ptr<PSHReportPackage>& package);
  void writeDueReportCache();

  plat::ThreadChecker threadChecker_;
  std::shared_ptr<PSHReportIdentity> identity_;
  std::shared_ptr<PSHFileCache> fileCache_;
  std::shared_ptr<PSHReportCache> reportCache_;
  uint64_t reportFlag_ = 0;
  std::shared_ptr<PSHBadgeNumberManager> badgeNumberManager_;
  bool writeDue_ = false;
  std::function<void()> writeObserver_;
};
