#pragma once
// Decides when each HTTP report is made and keeps what must survive between
// launches: the app-use session (start and leave times), the report cache,
// the collected location and crash data, and the times of the periodic
// device, crash and location checks.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/clock/random.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/foundation/runloop/timer.h"
#include "pushclient/model/PSHFileCache.h"
#include "pushclient/model/PSHPageFlow.h"
#include "pushclient/network/PSHNetworkService.h"
#include "pushclient/report/PSHBadgeNumberManager.h"
#include "pushclient/report/PSHLocationInfo.h"
#include "pushclient/report/PSHReportSender.h"

// Lives on the push client thread; made once with the network service.
class PSHHttpSession : public PSHNetworkReportSession,
                       public PSHPageFlowReporter,
                       public std::enable_shared_from_this<PSHHttpSession> {
 public:
  static constexpr double kSessionContinueSeconds = 30.0;
  static constexpr double kDeviceCheckSeconds = 86400;
  static constexpr double kCrashCheckSeconds = 86400;
  static constexpr double kLocationCheckSeconds = 7200;

  // Restores the stored state from `fileCache`.
  static std::shared_ptr<PSHHttpSession> create(std::shared_ptr<PSHReportIdentity> identity,
                                                std::shared_ptr<PSHFileCache> fileCache, plat::Random& random);
  // The process's session: its state in the shared file cache ("VEDUZIDIV",
  // started here when it is not yet), its first report flag from the shared
  // random source. Made on the push client thread.
  static std::shared_ptr<PSHHttpSession> create(std::shared_ptr<PSHReportIdentity> identity);
  void setPageFlowSession(std::weak_ptr<PSHPageFlowSession> pageFlow) { pageFlow_ = std::move(pageFlow); }

  void trySetupSession() override;
  void setupSession(double now);
  void closeSession();
  // The app became active at `now`: a return within 30 seconds continues
  // the session; a later one (or a clock set back) ends it and starts another.
  void prepareActive(double now);
  // The app leaves the foreground at `time`: everything is stored.
  void reportInactive(double time);
  // Writes the file cache, with the report cache as it is now, to disk.
  void serialize();

  void reportLaunch() override;
  // The terminate report of the session that ran from `sessionStartTime` to
  // `sessionCloseTime` with the pages of `actives`.
  void reportActiveWithActive(const PSHPageFlow& actives, double sessionStartTime, double sessionCloseTime);
  // The same for this session's own start and close times.
  void reportActive(const PSHPageFlow& actives) override;
  void reportDeviceInfo();
  void reportCrashLog();
  void reportLocation();
  // Message id 0 is sent as the empty text.
  void reportMsgStatus(int64_t code, int64_t messageId);
  void locationInfoChangeViaNetworkState(int32_t networkStatus) override;

  // Sending (the sender does the work). A report that needs the identity
  // while there is none waits in the report cache for the first report
  // made once it exists.
  void sendHttpReport(const std::shared_ptr<PSHReportRequest>& request) { sender_->sendHttpReport(request); }
  void doSendHttpReport(const std::shared_ptr<PSHReportRequest>& request) { sender_->doSendHttpReport(request); }
  // Where a report type goes: the fixed address, and the backup the address
  // service named (or the stored one); nullopt when the type has none.
  std::optional<std::string> getDefaultAddress(uint64_t reportType) const;
  std::optional<std::string> getBackUpAddress(uint64_t reportType) const;

  const std::shared_ptr<PSHReportSender>& sender() const { return sender_; }
  const std::shared_ptr<PSHBadgeNumberManager>& badgeNumberManager() const { return sender_->badgeNumberManager(); }
  const std::shared_ptr<PSHReportCache>& reportCache() const { return sender_->reportCache(); }
  const std::shared_ptr<PSHFileCache>& fileCache() const { return fileCache_; }
  const std::shared_ptr<PSHReportIdentity>& identity() const { return identity_; }
  const std::shared_ptr<PSHLocationInfo>& locationInfo() const { return locationInfo_; }
  // Crash records waiting to be reported, each an array.
  PSHObject::Set& logSet() { return logSet_; }
  bool isSetup() const { return isSetup_; }
  double startTime() const { return startTime_; }
  double closeTime() const { return closeTime_; }

 private:
  struct Check {
    Check(const char* checkKey, double checkInterval) : key(checkKey), interval(checkInterval) {}
    const char* key;
    double interval;
    double last = 0;
    plat::Timer timer;
  };

  PSHHttpSession(std::shared_ptr<PSHReportIdentity> identity, std::shared_ptr<PSHFileCache> fileCache);
  void resumeSession();
  void startChecks();
  void stopChecks();
  void startCheck(Check& check, void (PSHHttpSession::*report)(), bool reportWhenNew);
  void onCheck(Check& check, void (PSHHttpSession::*report)(), bool reportWhenNew);
  void storeCheckTimes();
  double storedSeconds(const char* key) const;

  plat::ThreadChecker threadChecker_;
  std::shared_ptr<PSHReportIdentity> identity_;
  std::shared_ptr<PSHFileCache> fileCache_;
  std::shared_ptr<PSHReportSender> sender_;
  std::weak_ptr<PSHPageFlowSession> pageFlow_;
  std::shared_ptr<PSHLocationInfo> locationInfo_;
  PSHObject::Set logSet_;
  bool isSetup_ = false;
  double startTime_ = 0;
  double closeTime_ = 0;
  Check deviceCheck_{"__PSHCheckTime", kDeviceCheckSeconds};
  Check crashCheck_{"__PSHCrashTimer", kCrashCheckSeconds};
  Check locationCheck_{"__PSHLocationTimer", kLocationCheckSeconds};
};
