#pragma once
// Reports the application's icon badge to the user service: only the newest
// value is in flight, a failed one is retried after 40, 100, 200 and 300
// seconds, and a value not confirmed is sent again at the next activation.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/foundation/runloop/thread_checker.h"
#include "platform/foundation/runloop/timer.h"
#include "pushclient/report/PSHReportRequest.h"
#include "pushclient/report/PSHReportResponse.h"

class PSHBadgeNumberManager;

// Type 11: plain JSON, never cached, signed like the other reports.
class PSHBadgeNumberReportRequest : public PSHReportRequest {
 public:
  PSHBadgeNumberReportRequest(std::weak_ptr<PSHReportSender> sender, std::weak_ptr<PSHBadgeNumberManager> manager);

  void setBadgeNumber(uint32_t badge) { badgeCount_ = badge; }
  int64_t badgeCount() const { return badgeCount_; }
  std::optional<plat::Data> packetData() override;
  std::optional<plat::UrlRequest> generateReportRequest() override;
  bool cacheRequestRequired() const override { return false; }
  bool startDelaySend(const std::shared_ptr<PSHReportPackage>& package) override;
  // A superseded request stays locked, so its failure is dropped and its
  // reply never touches the current request's lock.
  bool isSendRequestLock() const override;
  void setIsSendRequestLock(bool lock) override;
  void setResponseBlock() override;

 private:
  std::weak_ptr<PSHBadgeNumberManager> manager_;
  int64_t badgeCount_ = 0;
};

class PSHBadgeNumberReportResponse : public PSHReportResponse {
 public:
  using PSHReportResponse::PSHReportResponse;
  void handleReceipt() override;
  // The reply body as JSON, absent when it is none.
  plat::Value distributeDictionary() const;
};

// Lives on the push client thread, owned by the report session.
class PSHBadgeNumberManager : public std::enable_shared_from_this<PSHBadgeNumberManager> {
 public:
  static constexpr const char* kBadgeKey = "vared_user_default_badge_number";
  static constexpr std::array<double, 4> kPSHBadgeResendDelays = {40, 100, 200, 300};

  explicit PSHBadgeNumberManager(std::weak_ptr<PSHReportSender> sender);

  void setBadge(int64_t value);
  void becomeActive();
  void willInactive();
  void startDelaySendBadge(const PSHBadgeNumberReportRequest& request);
  // Unless `keep`, the pending value and its request are forgotten; the retry stops either way.
  void stopDelayTimer(bool keep);
  // The same, only when `request` is the current one.
  void stopDelayTimer(bool keep, const PSHReportRequest& request);

  const std::optional<int64_t>& badgeValue() const { return badgeValue_; }
  const std::shared_ptr<PSHBadgeNumberReportRequest>& badgeReport() const { return badgeReport_; }
  bool isSendingLock() const { return isSendingLock_; }
  void setIsSendingLock(bool lock) { isSendingLock_ = lock; }

 private:
  void doSendReport();

  plat::ThreadChecker threadChecker_;
  std::weak_ptr<PSHReportSender> sender_;
  std::optional<int64_t> badgeValue_;
  std::shared_ptr<PSHBadgeNumberReportRequest> badgeReport_;
  bool isSendingLock_ = false;
  plat::Timer delaySendTimer_;
  uint64_t delaySendIntervalIndex_ = 0;
};
