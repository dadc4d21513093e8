// The whole push client as the application starts it (the facade, its
// client thread, the configuration read from the bundle, registration and
// login against the fake servers on loopback), taking in messages: a burst
// counts once the core server holds a receipt for every message in it, and
// every message also reaches the main loop as the application's
// notification. A second run sends a million messages and reads the
// process's resident memory along the way: it should stay flat.

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "fakeservices/fake_address_service.h"
#include "fakeservices/fake_push_core_server.h"
#include "fakeservices/fake_report_server.h"
#include "platform/foundation/notifications/notification_center.h"
#include "platform/foundation/plist/plist.h"
#include "platform/foundation/runloop/run_loop.h"
#include "pushclient/DADedoduz.h"
#include "pushclient/utilities/PSHNotifications.h"
#include "support/device_fixture.h"

namespace {

using namespace std::chrono_literals;

constexpr plat::Duration kClientWait = 20s;

// Resident memory of the process, in MiB.
double residentMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

class ClientBenchWorld {
 public:
  ClientBenchWorld() {
    core_.wakeOnActivity(plat::RunLoop::main().shared_from_this());
    // Only the counts: a million kept receipts would be the server's memory, not the client's.
    core_.setKeepsPackets(false);
    const std::string coreAddress = "127.0.0.1:" + std::to_string(core_.port());
    addressService_.setDefaultAction(
        fakeservices::FakeAddressAction::replyWithAddresses({coreAddress, coreAddress, "127.0.0.1:9"}));
    const plat::Value config = plat::Value::dictionary({
        {"APP_KEY", "0123456789abcdef01234567"},
        {"CHANNEL", "bench"},
        {"APS_FOR_PRODUCTION", "1"},
        {"ADDRESS_SERVICE_HOSTS", plat::Value::array({"127.0.0.1", "127.0.0.1", "127.0.0.1", "127.0.0.1"})},
        {"ADDRESS_SERVICE_FALLBACK_IP", "127.0.0.1"},
        {"ADDRESS_SERVICE_PORT", static_cast<int64_t>(addressService_.port())},
        {"ADDRESS_SERVICE_RETRY_PORT", static_cast<int64_t>(addressService_.port())},
        {"DEFAULT_CONNECTION_ADDRESS", coreAddress},
        {"REPORT_URL", reports_.reportURL()},
        {"ATTRIBUTE_REPORT_URL", reports_.userURL()},
    });
    const std::optional<plat::Data> bytes = plat::plist::write(config, plat::plist::Format::Xml);
    if (!bytes) std::abort();
    device_.writeBundleFile("PushConfig.plist", std::string(bytes->begin(), bytes->end()));
    received_ = plat::NotificationCenter::defaultCenter().addObserver(
        kPSHNetworkDidReceiveMessageNotification, [this](const plat::Notification&) { ++notified_; });
    login_ = plat::NotificationCenter::defaultCenter().addObserver(
        kPSHNetworkDidLoginNotification, [this](const plat::Notification&) { loggedIn_ = true; });

    DADedoduz::setupWithOption(plat::Value());
    DADedoduz::setLogOFF();
    DADedoduz::registerDeviceToken({0xb1, 0xe2, 0x0c, 0x4d});
    plat::RunLoop::main().runUntil([&] { return loggedIn_; }, kClientWait);
  }

  ~ClientBenchWorld() {
    DADedoduz::sharedService().resetForTesting();
    received_.remove();
    login_.remove();
    plat::RunLoop::main().runUntilIdle();
  }

  bool loggedIn() const { return loggedIn_; }
  size_t notified() const { return notified_; }

  // Sends `count` new messages in one write and waits until the server
  // holds a receipt for each and the main loop has announced each.
  bool burst(size_t count) {
    plat::Data bytes;
    for (size_t i = 0; i < count; ++i) {
      const uint32_t id = nextMessageID_++;
      const plat::Data message =
          fakeservices::FakePushCoreServer::messagePacket(1, id, R"({"message":"bench","title":"B"})");
      bytes.insert(bytes.end(), message.begin(), message.end());
    }
    const size_t receipts = core_.count(fakeservices::kFakePushMessageReceipt) + count;
    const size_t notified = notified_ + count;
    if (!core_.sendRaw(bytes)) return false;
    return plat::RunLoop::main().runUntil(
        [&] { return core_.count(fakeservices::kFakePushMessageReceipt) >= receipts && notified_ >= notified; }, kClientWait);
  }

 private:
  hbtest::TempDevice device_;
  fakeservices::FakeAddressService addressService_;
  fakeservices::FakePushCoreServer core_;
  fakeservices::FakeReportServer reports_{7001, "fake-password"};
  plat::ObserverToken received_;
  plat::ObserverToken login_;
  bool loggedIn_ = false;
  size_t notified_ = 0;
  uint32_t nextMessageID_ = 1;
};

// Messages received, acknowledged and announced per second, in bursts of range(0).
void BM_PushClientMessagesAcknowledged(benchmark::State& state) {
  ClientBenchWorld world;
  if (!world.loggedIn()) return state.SkipWithError("the client did not log in");
  const size_t burst = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    if (!world.burst(burst)) return state.SkipWithError("receipts or notifications were missing after a burst");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * burst));
}
BENCHMARK(BM_PushClientMessagesAcknowledged)->Arg(16)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);

// A million messages in bursts of 1000; resident memory after the first
// 100,000 and after the million (MiB).
void BM_PushClientMemoryOverAMillionMessages(benchmark::State& state) {
  constexpr size_t kBurst = 1000;
  constexpr size_t kMessages = 1000000;
  for (auto _ : state) {
    ClientBenchWorld world;
    if (!world.loggedIn()) return state.SkipWithError("the client did not log in");
    const double atLogin = residentMiB();
    double atTenth = 0;
    for (size_t sent = 0; sent < kMessages; sent += kBurst) {
      if (!world.burst(kBurst)) return state.SkipWithError("receipts or notifications were missing after a burst");
      if (sent + kBurst == kMessages / 10) atTenth = residentMiB();
    }
    state.counters["rss_login_MiB"] = atLogin;
    state.counters["rss_100k_MiB"] = atTenth;
    state.counters["rss_1M_MiB"] = residentMiB();
    state.counters["messages"] = static_cast<double>(world.notified());
  }
}
BENCHMARK(BM_PushClientMemoryOverAMillionMessages)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
