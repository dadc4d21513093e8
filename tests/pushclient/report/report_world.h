#pragma once
// The push client's report path in one test: a push client thread with a
// file cache and a report sender, a fake report service, all on one virtual
// clock over an in-memory network.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "fakeservices/fake_report_server.h"
#include "platform/foundation/clock/clock.h"
#include "platform/foundation/clock/random.h"
#include "platform/net/reachability/reachability.h"
#include "platform/net/socket/in_memory_network.h"
#include "pushclient/model/PSHFileCache.h"
#include "pushclient/report/PSHReportIdentity.h"
#include "pushclient/report/PSHReportSender.h"
#include "pushclient/support/push_thread.h"
#include "support/device_fixture.h"

namespace pshtest {

inline constexpr uint32_t kReportUid = 123456;
inline constexpr const char* kReportPassword = "secret";
inline constexpr const char* kReportAppKey = "0123456789abcdef01234567";

// Lives on the push thread; the test changes it through onPush.
class TestReportIdentity : public PSHReportIdentity {
 public:
  std::optional<std::string> appkey() const override { return appkeyValue; }
  uint32_t uid() const override { return uidValue; }
  std::optional<std::string> password() const override { return passwordValue; }
  std::optional<std::string> channel() const override { return std::string("test-channel"); }
  int32_t currentNetworkStatus() const override { return networkStatus; }
  std::string defaultAddress(uint64_t reportType) const override { return reportType >= 10 ? userURL : reportURL; }
  std::string backUpAddress(uint64_t reportType) const override {
    return reportType >= 10 ? userBackupURL : backupURL;
  }

  std::optional<std::string> appkeyValue = kReportAppKey;
  uint32_t uidValue = kReportUid;
  std::optional<std::string> passwordValue = kReportPassword;
  int32_t networkStatus = 2;
  std::string reportURL;
  std::string backupURL;
  std::string userURL;
  std::string userBackupURL;
};

class ReportWorld {
 public:
  ReportWorld() {
    // Reports read the time of day from the process-wide clock.
    plat::Clock::setShared(clock_);
    identity_->reportURL = server_.reportURL();
    identity_->userURL = server_.userURL();
    start();
  }
  ~ReportWorld() {
    stop();
    plat::Clock::setShared(previousSharedClock_);
  }

  // Makes the file cache and the sender on the push thread, as a launch does.
  void start() {
    push_.call([&] {
      fileCache_ = PSHFileCache::create("VEDUZIDIV");
      sender_ = PSHReportSender::create(identity_, fileCache_, random_);
    });
  }
  // Lets the push thread's objects go, as the process ending would.
  void stop() {
    push_.call([&] {
      sender_.reset();
      fileCache_.reset();
    });
  }

  template <typename Work>
  auto onPush(Work work) {
    return push_.call(work);
  }
  // Runs the push thread until `count` reports arrived (and their replies were handled).
  bool waitForReports(size_t count, plat::Duration timeout = std::chrono::seconds(60)) {
    const bool arrived = push_.runUntil([&] { return server_.reports().size() >= count; }, timeout);
    // A load in flight holds virtual time, so this second passes only once the replies were handled.
    runFor(1);
    return arrived;
  }
  // Lets virtual time pass on the push thread.
  void runFor(double seconds) {
    push_.runUntil([] { return false; }, plat::durationFromSeconds(seconds));
  }

  // The pending and sending items, counted item by item (on the push thread).
  size_t pendingItems() {
    return onPush([&] {
      size_t n = 0;
      sender_->reportCache()->PSHEnumerateObjectsUsingBlock([&](const std::string&, const plat::Value& v, bool&) {
        n += v.isArray() ? v.size() : 1;
      });
      return n;
    });
  }
  size_t sendingItems() {
    return onPush([&] {
      size_t n = 0;
      for (const auto& [key, v] : sender_->reportCache()->sendingPackageCache()) n += v.isArray() ? v.size() : 1;
      return n;
    });
  }

  double now() const { return clock_->secondsSince1970(); }
  // Sets the time of day, as the user may; timers keep their monotonic time.
  void setTimeOfDay(double secondsSince1970) { clock_->setSecondsSince1970(secondsSince1970); }
  const hbtest::TempDevice& device() const { return device_; }
  fakeservices::FakeReportServer& server() { return server_; }
  TestReportIdentity& identity() { return *identity_; }
  const std::shared_ptr<PSHReportSender>& sender() const { return sender_; }
  const std::shared_ptr<PSHFileCache>& fileCache() const { return fileCache_; }

 private:
  std::shared_ptr<plat::Clock> previousSharedClock_ = plat::Clock::shared();
  hbtest::TempDevice device_;
  plat::InMemoryNetwork network_;
  std::shared_ptr<plat::VirtualClock> clock_ = std::make_shared<plat::VirtualClock>();
  plat::Random random_{42};
  fakeservices::FakeReportServer server_{kReportUid, kReportPassword, clock_};
  std::shared_ptr<TestReportIdentity> identity_ = std::make_shared<TestReportIdentity>();
  PushThread push_{clock_};
  std::shared_ptr<PSHFileCache> fileCache_;
  std::shared_ptr<PSHReportSender> sender_;
};

}  // namespace pshtest
