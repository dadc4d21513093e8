#pragma once
// The whole push connection in one test: a push client thread with the
// identity store, message centre, tags/alias manager and network service; a
// fake address service and a fake core server; and the main loop, which
// receives the public notifications and the tags/alias callbacks. All run on
// one virtual clock and talk over an in-memory network. The test thread is the main thread and keeps its loop
// running while it waits, so work that the push thread hands to the main
// thread (and waits for) always gets done.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "fakeservices/fake_address_service.h"
#include "fakeservices/fake_push_core_server.h"
#include "platform/foundation/notifications/notification_center.h"
#include "platform/foundation/runloop/loop_thread.h"
#include "platform/net/reachability/reachability.h"
#include "platform/net/socket/in_memory_network.h"
#include "pushclient/model/PSHMessageCenter.h"
#include "pushclient/model/PSHTagAlias.h"
#include "pushclient/network/PSHNetworkService.h"
#include "pushclient/network/PSHSession.h"
#include "pushclient/protocol/PSHTcpRequests.h"
#include "pushclient/utilities/PSHUserDefaults.h"
#include "support/device_fixture.h"
#include "support/test_environment.h"

namespace pshtest {

using namespace std::chrono_literals;

inline constexpr const char* kWorldAppKey = "0123456789abcdef01234567";

// The client side the session and the network service talk to; lives on
// the push thread.
class TestSessionClient : public PSHSessionClient {
 public:
  std::shared_ptr<PSHUserDefaults> userDefaults() const override { return store; }
  bool deviceTokenUpdated() const override { return tokenUpdated; }
  PSHServerEndpoints serverEndpoints() const override { return endpoints; }
  std::string bundleIdentifier() const override { return hbtest::TempDevice::kBundleIdentifier; }
  uint32_t bundleVersion() const override { return 0x01020300; }
  std::string systemVersion() const override { return "9.3.5"; }
  std::string modelName() const override { return "iPhone7,2"; }
  std::string channel() const override { return "test-channel"; }
  int32_t configApsEnvironment() const override { return 2; }
  int32_t apsEnvironment() const override { return 1; }
  std::shared_ptr<PSHMessageCenter> messageCenter() const override { return messages; }
  std::shared_ptr<PSHTagAlias> tagAliasMng() const override { return tagAlias; }

  std::shared_ptr<PSHSession> session() const { return service->clientSession(); }

  // As the client does when the application hands over its device token.
  void updateDeviceToken(const std::string& hexToken) {
    tokenUpdated = true;
    store->setCurrentDeviceToken(hexToken);
    service->trySetupSession();
    std::make_shared<PSHDeviceTokenReportRequest>(session())->send();
  }

  PSHServerEndpoints endpoints;
  bool tokenUpdated = false;
  std::shared_ptr<plat::NotificationCenter> center = std::make_shared<plat::NotificationCenter>();
  std::shared_ptr<PSHUserDefaults> store;
  std::shared_ptr<PSHMessageCenter> messages = std::make_shared<PSHMessageCenter>();
  std::shared_ptr<PSHTagAlias> tagAlias = PSHTagAlias::create();
  std::shared_ptr<PSHNetworkService> service;
};

// A public notification as the main thread received it.
struct ReceivedNotification {
  std::string name;
  plat::Value userInfo;
  double atSeconds = 0;
};

class PushWorld {
 public:
  // Bounds of the waits, in virtual time (and, when something is broken and
  // time cannot pass, in real time). Waiting for the push thread outlasts
  // any wait the push thread itself is asked to run.
  static constexpr plat::Duration kLongestWait = 900s;
  static constexpr plat::Duration kPushThreadWait = 1000s;

  PushWorld() {
    plat::NetworkReachability::setTestStatus(plat::NetworkStatus::ReachableViaWiFi);
    core_.wakeOnActivity(plat::RunLoop::main().shared_from_this());
    addressService_.setDefaultAction(fakeservices::FakeAddressAction::replyWithAddresses(
        {coreAddress(), coreAddress(), "127.0.0.1:9"}));
    for (const char* name : {kPSHNetworkDidSetupNotification, kPSHNetworkDidCloseNotification,
                             kPSHNetworkDidRegisterNotification, kPSHNetworkDidLoginNotification,
                             kPSHNetworkDidReceiveMessageNotification}) {
      observers_.push_back(plat::NotificationCenter::defaultCenter().addObserver(
          name, [this](const plat::Notification& note) {
            notifications_.push_back({note.name, note.userInfo, now()});
            ++counts_[note.name];
          }));
    }
  }

  ~PushWorld() {
    if (client_) {
      onPush([&] {
        client_->service.reset();
        client_.reset();
      });
    }
    pushThread_.reset();
    observers_.clear();
    env_.runUntilIdle();
    plat::NetworkReachability::setTestFlags(std::nullopt);
  }

  std::string coreAddress() const { return "127.0.0.1:" + std::to_string(core_.port()); }

  // Makes the client on the push thread: store, message centre, tags/alias
  // manager and network service (which starts watching reachability).
  void makeClient() {
    onPush([&] {
      client_ = std::make_shared<TestSessionClient>();
      PSHServerEndpoints& endpoints = client_->endpoints;
      endpoints.addressServiceHosts = {"localhost", "localhost", "localhost", "localhost"};
      endpoints.addressServiceFallbackIP = "127.0.0.1";
      endpoints.addressServicePort = addressService_.port();
      endpoints.addressServiceRetryPort = addressService_.port();
      endpoints.defaultConnectionAddress = coreAddress();
      client_->store = PSHUserDefaults::create(hbtest::TempDevice::kBundleIdentifier, kWorldAppKey, client_->center);
      client_->service = PSHNetworkService::create(client_, client_->center);
      client_->tagAlias->setSession(client_->session());
    });
  }

  // Runs `work` on the push thread and returns its result; the main loop
  // keeps running meanwhile.
  template <typename Work>
  auto onPush(Work work) -> std::invoke_result_t<Work> {
    using Result = std::invoke_result_t<Work>;
    bool done = false;
    if constexpr (std::is_void_v<Result>) {
      pushThread_->post([&] {
        work();
        plat::RunLoop::main().post([&] { done = true; });
      });
      waitOnMain(done);
    } else {
      std::optional<Result> result;
      pushThread_->post([&] {
        result.emplace(work());
        plat::RunLoop::main().post([&] { done = true; });
      });
      waitOnMain(done);
      return result ? std::move(*result) : Result{};
    }
  }

  // Runs the main loop until `condition` (checked on the main thread) holds,
  // for at most `timeout` of virtual time.
  bool runUntil(const std::function<bool()>& condition, plat::Duration timeout = kLongestWait) {
    return env_.runUntil(condition, timeout);
  }
  // Runs until `condition`, checked on the push thread after each of its
  // events, holds.
  bool runUntilOnPush(const std::function<bool()>& condition, plat::Duration timeout = kLongestWait) {
    return onPush([&] { return plat::RunLoop::current().runUntil(condition, timeout); });
  }
  // Lets `seconds` of virtual time pass.
  void runFor(double seconds) { env_.fastForwardBySeconds(seconds); }

  // Virtual seconds since the world began.
  double now() const { return env_.elapsedSeconds(); }

  TestSessionClient& client() { return *client_; }
  const std::shared_ptr<TestSessionClient>& sharedClient() const { return client_; }
  fakeservices::FakePushCoreServer& core() { return core_; }
  fakeservices::FakeAddressService& addressService() { return addressService_; }
  plat::InMemoryNetwork& network() { return network_; }
  const std::vector<ReceivedNotification>& notifications() const { return notifications_; }
  std::vector<std::string> notificationNames() const {
    std::vector<std::string> names;
    for (const auto& note : notifications_) names.push_back(note.name);
    return names;
  }
  // Kept as it goes: waits check it after every task, bursts bring thousands.
  size_t count(const std::string& name) const {
    auto found = counts_.find(name);
    return found == counts_.end() ? 0 : found->second;
  }
  // When the `index`-th (from 0) notification of `name` arrived.
  double timeOf(const std::string& name, size_t index = 0) const {
    for (const auto& note : notifications_) {
      if (note.name == name && index-- == 0) return note.atSeconds;
    }
    ADD_FAILURE() << "no notification " << name;
    return -1;
  }

 private:
  void waitOnMain(const bool& done) {
    if (!plat::RunLoop::main().runUntil([&] { return done; }, kPushThreadWait)) ADD_FAILURE() << "the push thread hung";
  }

  hbtest::TestEnvironment env_{{.device = true}};
  plat::InMemoryNetwork network_;
  std::unique_ptr<plat::LoopThread> pushThread_ = std::make_unique<plat::LoopThread>("push-world", env_.clock());
  fakeservices::FakeAddressService addressService_{env_.clock()};
  fakeservices::FakePushCoreServer core_{env_.clock()};
  std::vector<plat::ObserverToken> observers_;
  std::vector<ReceivedNotification> notifications_;
  std::map<std::string, size_t, std::less<>> counts_;
  std::shared_ptr<TestSessionClient> client_;
};

}  // namespace pshtest
