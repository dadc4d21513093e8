#pragma once
// The whole push client as the application starts it: a test bundle whose
// "PushConfig.plist" names the fake address service, core server and report
// service on the loopback address, the facade's own client thread, and the
// main loop that receives the five public notifications. Everything runs on
// one virtual clock over an in-memory network; the test thread is the main
// thread.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "fakeservices/fake_address_service.h"
#include "fakeservices/fake_push_core_server.h"
#include "fakeservices/fake_report_server.h"
#include "platform/foundation/notifications/notification_center.h"
#include "platform/foundation/plist/plist.h"
#include "platform/net/reachability/reachability.h"
#include "platform/net/socket/in_memory_network.h"
#include "pushclient/DADedoduz.h"
#include "pushclient/utilities/PSHNotifications.h"
#include "support/test_environment.h"

namespace pshtest {

inline constexpr const char* kClientWorldAppKey = "0123456789abcdef01234567";

// A public notification as the main thread received it.
struct ClientNotification {
  std::string name;
  plat::Value userInfo;
  bool onMainThread = false;
};

class ClientWorld {
 public:
  static constexpr plat::Duration kLongestWait = std::chrono::seconds(900);

  // `config` adds to (or replaces) the keys of the bundle's PushConfig.plist.
  ClientWorld() : ClientWorld(plat::Value::Dictionary{}) {}
  explicit ClientWorld(plat::Value::Dictionary config) {
    plat::NetworkReachability::setTestStatus(plat::NetworkStatus::ReachableViaWiFi);
    core_.wakeOnActivity(plat::RunLoop::main().shared_from_this());
    addressService_.setDefaultAction(
        fakeservices::FakeAddressAction::replyWithAddresses({coreAddress(), coreAddress(), "127.0.0.1:9"}));
    plat::Value::Dictionary pushConfig = {
        {"APP_KEY", kClientWorldAppKey},
        {"CHANNEL", "test-channel"},
        {"APS_FOR_PRODUCTION", "0"},
        {"ADDRESS_SERVICE_HOSTS", plat::Value::array({"localhost", "localhost", "localhost", "localhost"})},
        {"ADDRESS_SERVICE_FALLBACK_IP", "127.0.0.1"},
        {"ADDRESS_SERVICE_PORT", static_cast<int64_t>(addressService_.port())},
        {"ADDRESS_SERVICE_RETRY_PORT", static_cast<int64_t>(addressService_.port())},
        {"DEFAULT_CONNECTION_ADDRESS", coreAddress()},
        {"REPORT_URL", reports_.reportURL()},
        {"ATTRIBUTE_REPORT_URL", reports_.userURL()},
    };
    for (auto& [key, value] : config) pushConfig[key] = value;
    writePlist("PushConfig.plist", plat::Value(std::move(pushConfig)));
    for (const char* name : {kPSHNetworkDidSetupNotification, kPSHNetworkDidCloseNotification,
                             kPSHNetworkDidRegisterNotification, kPSHNetworkDidLoginNotification,
                             kPSHNetworkDidReceiveMessageNotification}) {
      observers_.push_back(plat::NotificationCenter::defaultCenter().addObserver(
          name, [this](const plat::Notification& note) {
            notifications_.push_back({note.name, note.userInfo, plat::RunLoop::isMainThread()});
          }));
    }
  }

  ~ClientWorld() {
    DADedoduz::sharedService().resetForTesting();
    observers_.clear();
    env_.runUntilIdle();
    plat::NetworkReachability::setTestFlags(std::nullopt);
  }

  void writePlist(const std::string& name, const plat::Value& value) {
    const std::optional<plat::Data> bytes = plat::plist::write(value, plat::plist::Format::Xml);
    ASSERT_TRUE(bytes);
    env_.device().writeBundleFile(name, std::string(bytes->begin(), bytes->end()));
  }

  std::string coreAddress() const { return "127.0.0.1:" + std::to_string(core_.port()); }

  // Runs `work` on the push client thread (after every call handed over
  // before it) and returns its result; the main loop runs meanwhile.
  template <typename Work>
  auto onClient(Work work) -> std::invoke_result_t<Work, PSHClient&> {
    using Result = std::invoke_result_t<Work, PSHClient&>;
    bool done = false;
    if constexpr (std::is_void_v<Result>) {
      DADedoduz::sharedService().performOnClientThread([&](PSHClient& client) {
        work(client);
        plat::RunLoop::main().post([&] { done = true; });
      });
      waitOnMain(done);
    } else {
      std::optional<Result> result;
      DADedoduz::sharedService().performOnClientThread([&](PSHClient& client) {
        result.emplace(work(client));
        plat::RunLoop::main().post([&] { done = true; });
      });
      waitOnMain(done);
      return result ? std::move(*result) : Result{};
    }
  }

  bool runUntil(const std::function<bool()>& condition, plat::Duration timeout = kLongestWait) {
    return env_.runUntil(condition, timeout);
  }
  void runFor(double seconds) { env_.fastForwardBySeconds(seconds); }

  size_t count(const std::string& name) const {
    size_t n = 0;
    for (const auto& note : notifications_) n += note.name == name;
    return n;
  }
  std::vector<std::string> notificationNames() const {
    std::vector<std::string> names;
    for (const auto& note : notifications_) names.push_back(note.name);
    return names;
  }
  const std::vector<ClientNotification>& notifications() const { return notifications_; }

  // The report items of `type` the report service received.
  std::vector<plat::Value> itemsOfType(const std::string& type) const {
    std::vector<plat::Value> found;
    for (const plat::Value& item : reports_.items()) {
      if (item["type"] == plat::Value(type)) found.push_back(item);
    }
    return found;
  }
  // The badge reports the user service received.
  std::vector<plat::Value> badgeReports() const {
    std::vector<plat::Value> found;
    for (const fakeservices::ReceivedReport& report : reports_.reports()) {
      if (report.path == fakeservices::FakeReportServer::kUserPath) found.push_back(report.body);
    }
    return found;
  }

  hbtest::TestEnvironment& env() { return env_; }
  fakeservices::FakePushCoreServer& core() { return core_; }
  fakeservices::FakeReportServer& reports() { return reports_; }

 private:
  void waitOnMain(const bool& done) {
    if (!plat::RunLoop::main().runUntil([&] { return done; }, std::chrono::seconds(1000))) {
      ADD_FAILURE() << "the push client thread hung";
    }
  }

  hbtest::TestEnvironment env_{{.sharedClock = true, .device = true}};
  plat::InMemoryNetwork network_;
  fakeservices::FakeAddressService addressService_{env_.clock()};
  fakeservices::FakePushCoreServer core_{env_.clock()};
  fakeservices::FakeReportServer reports_{7001, "fake-password", env_.clock()};
  std::vector<plat::ObserverToken> observers_;
  std::vector<ClientNotification> notifications_;
};

}  // namespace pshtest
