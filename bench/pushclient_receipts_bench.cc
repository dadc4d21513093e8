// How fast the push connection takes in messages: the fake core server sends
// bursts of messages on loopback, and a burst counts once the server holds a
// receipt for every message in it. Each message also travels on to the
// application as a notification on the main loop, which this thread runs.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "fakeservices/fake_address_service.h"
#include "fakeservices/fake_push_core_server.h"
#include "platform/foundation/runloop/loop_thread.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/runloop/semaphore.h"
#include "pushclient/model/PSHMessageCenter.h"
#include "pushclient/network/PSHSession.h"
#include "pushclient/utilities/PSHUserDefaults.h"
#include "support/device_fixture.h"

namespace {

using namespace std::chrono_literals;

constexpr plat::Duration kReceiptsWait = 10s;

// The client side of the session, with a stored identity so that it logs in
// at once; lives on the push thread.
class BenchSessionClient : public PSHSessionClient {
 public:
  std::shared_ptr<PSHUserDefaults> userDefaults() const override { return store; }
  bool deviceTokenUpdated() const override { return false; }
  PSHServerEndpoints serverEndpoints() const override { return endpoints; }
  std::string bundleIdentifier() const override { return hbtest::TempDevice::kBundleIdentifier; }
  uint32_t bundleVersion() const override { return 0x01000000; }
  std::string systemVersion() const override { return "9.3.5"; }
  std::string modelName() const override { return "iPhone7,2"; }
  std::string channel() const override { return "bench"; }
  int32_t configApsEnvironment() const override { return 1; }
  int32_t apsEnvironment() const override { return 1; }
  std::shared_ptr<PSHMessageCenter> messageCenter() const override { return messages; }
  std::shared_ptr<PSHTagAlias> tagAliasMng() const override { return nullptr; }

  PSHServerEndpoints endpoints;
  std::shared_ptr<PSHUserDefaults> store;
  std::shared_ptr<PSHMessageCenter> messages = std::make_shared<PSHMessageCenter>();
};

// One logged-in session against the fake servers, all on the system clock.
class ReceiptBenchWorld {
 public:
  ReceiptBenchWorld() {
    core_.wakeOnActivity(plat::RunLoop::main().shared_from_this());
    const std::string coreAddress = "127.0.0.1:" + std::to_string(core_.port());
    addressService_.setDefaultAction(
        fakeservices::FakeAddressAction::replyWithAddresses({coreAddress, coreAddress, "127.0.0.1:9"}));
    onPush([&] {
      client_ = std::make_shared<BenchSessionClient>();
      PSHServerEndpoints& endpoints = client_->endpoints;
      endpoints.addressServiceHosts = {"127.0.0.1"};
      endpoints.addressServiceFallbackIP = "127.0.0.1";
      endpoints.addressServicePort = addressService_.port();
      endpoints.addressServiceRetryPort = addressService_.port();
      endpoints.defaultConnectionAddress = coreAddress;
      client_->store = PSHUserDefaults::create(hbtest::TempDevice::kBundleIdentifier, "0123456789abcdef01234567",
                                               std::make_shared<plat::NotificationCenter>());
      client_->store->setUid(4242, "bench-password", "bench-registration");
      session_ = PSHSession::create(client_, [] { return 2; });
      session_->setup();
    });
    // The login is the push thread's to see: look now and then.
    const auto giveUp = std::chrono::steady_clock::now() + kReceiptsWait;
    while (!(loggedIn_ = isLoggedIn()) && std::chrono::steady_clock::now() < giveUp) {
      plat::RunLoop::main().runFor(5ms);
    }
  }

  ~ReceiptBenchWorld() {
    onPush([&] {
      session_.reset();
      client_.reset();
    });
    pushThread_.reset();
    plat::RunLoop::main().runUntilIdle();
  }

  bool loggedIn() const { return loggedIn_; }
  fakeservices::FakePushCoreServer& core() { return core_; }

  // Sends `count` new messages in one write and waits until the server holds
  // a receipt for each; false when they did not all come.
  bool burst(size_t count) {
    plat::Data bytes;
    for (size_t i = 0; i < count; ++i) {
      const uint32_t id = nextMessageID_++;
      const plat::Data message =
          fakeservices::FakePushCoreServer::messagePacket(1, id, R"({"message":"bench","title":"B"})");
      bytes.insert(bytes.end(), message.begin(), message.end());
    }
    const size_t target = core_.count(fakeservices::kFakePushMessageReceipt) + count;
    if (!core_.sendRaw(bytes)) return false;
    return plat::RunLoop::main().runUntil(
        [&] { return core_.count(fakeservices::kFakePushMessageReceipt) >= target; }, kReceiptsWait);
  }

 private:
  // Runs `work` on the push thread and waits for it.
  template <typename Work>
  void onPush(Work work) {
    plat::Semaphore done;
    pushThread_->post([&] {
      work();
      done.signal();
    });
    if (!done.wait(kReceiptsWait)) std::abort();  // the push thread hung: no figure would mean anything
  }
  bool isLoggedIn() {
    bool login = false;
    onPush([&] { login = session_->isLogin(); });
    return login;
  }

  hbtest::TempDevice device_;
  fakeservices::FakeAddressService addressService_;
  fakeservices::FakePushCoreServer core_;
  std::unique_ptr<plat::LoopThread> pushThread_ = std::make_unique<plat::LoopThread>("push-bench");
  std::shared_ptr<BenchSessionClient> client_;
  std::shared_ptr<PSHSession> session_;
  uint32_t nextMessageID_ = 1;
  bool loggedIn_ = false;
};

// Messages received and acknowledged per second, in bursts of range(0).
void BM_PushMessagesAcknowledged(benchmark::State& state) {
  ReceiptBenchWorld world;
  if (!world.loggedIn()) return state.SkipWithError("the session did not log in");
  const size_t burst = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    if (!world.burst(burst)) return state.SkipWithError("receipts were missing after a burst");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * burst));
}
BENCHMARK(BM_PushMessagesAcknowledged)->Arg(16)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
