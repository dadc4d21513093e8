#pragma once
// Sends the push client's HTTP reports: checks that the identity exists,
// gives each package a flag of its own, posts it to its address and backup,
// answers the replies, and keeps the report cache on disk at every step, so
// that a process killed mid-report loses no item and resends none that was
// answered.

#include <cstdint>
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
  // Writes the report cache to the file cache and the file to disk.
  void reportCacheChanged();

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

  plat::ThreadChecker threadChecker_;
  std::shared_ptr<PSHReportIdentity> identity_;
  std::shared_ptr<PSHFileCache> fileCache_;
  std::shared_ptr<PSHReportCache> reportCache_;
  uint64_t reportFlag_ = 0;
  std::shared_ptr<PSHBadgeNumberManager> badgeNumberManager_;
};
