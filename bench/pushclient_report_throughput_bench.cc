// How many report items a second the push client's report sender delivers
// to the fake report service on loopback, each item in a report of its own
// (a message-status report, signed gzip JSON), with the report cache written
// to disk as it goes. The application keeps up to range(0) reports in
// flight; an item counts once the service answered it and the cache, on disk
// too, holds nothing more.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "fakeservices/fake_report_server.h"
#include "platform/foundation/clock/random.h"
#include "platform/foundation/runloop/loop_thread.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/runloop/semaphore.h"
#include "pushclient/model/PSHFileCache.h"
#include "pushclient/report/PSHReportSender.h"
#include "pushclient/report/PSHReportTypes.h"
#include "support/device_fixture.h"

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kUid = 4242;
constexpr const char* kPassword = "bench-password";
constexpr int kItemsPerIteration = 2000;

class BenchReportIdentity : public PSHReportIdentity {
 public:
  explicit BenchReportIdentity(std::string url) : url_(std::move(url)) {}
  std::optional<std::string> appkey() const override { return std::string("0123456789abcdef01234567"); }
  uint32_t uid() const override { return kUid; }
  std::optional<std::string> password() const override { return std::string(kPassword); }
  std::optional<std::string> channel() const override { return std::string("bench"); }
  int32_t currentNetworkStatus() const override { return 2; }
  std::string defaultAddress(uint64_t) const override { return url_; }
  std::string backUpAddress(uint64_t) const override { return ""; }

 private:
  std::string url_;
};

class ReportBenchWorld {
 public:
  ReportBenchWorld() {
    server_.observe([this](const fakeservices::ReceivedReport&, const fakeservices::FakeHttpResponse&) {
      ++answered_;
      pushThread_->post([] {});  // the push loop looks at its condition again
    });
    onPush([&] {
      fileCache_ = PSHFileCache::create("VEDUZIDIV");
      sender_ = PSHReportSender::create(std::make_shared<BenchReportIdentity>(server_.reportURL()), fileCache_,
                                        random_);
    });
  }
  ~ReportBenchWorld() {
    onPush([&] {
      sender_.reset();
      fileCache_.reset();
    });
    pushThread_.reset();
  }

  // Reports `count` items, keeping at most `inFlight` unanswered; true once
  // all were answered and the cache is empty on disk.
  bool deliver(int count, int inFlight) {
    bool delivered = false;
    onPush([&] {
      const int64_t first = answered_.load();
      int made = 0;
      delivered = plat::RunLoop::current().runUntil(
          [&] {
            while (made < count && made - (answered_.load() - first) < inFlight) {
              auto request = std::make_shared<PSHMessageReportRequest>(sender_);
              request->setActiveType(2000, std::to_string(nextID_++));
              request->send();
              ++made;
            }
            return made == count && answered_.load() - first >= count && sender_->reportCache()->count() == 0 &&
                   sender_->reportCache()->sendingPackageCache().empty();
          },
          60s);
      // The last answers' write is due at the next turn; it belongs to the time.
      delivered = delivered && sender_->writeReportCache();
    });
    return delivered;
  }

 private:
  template <typename Work>
  void onPush(Work work) {
    plat::Semaphore done;
    pushThread_->post([&] {
      work();
      done.signal();
    });
    if (!done.wait(120s)) std::abort();  // the push thread hung: no figure would mean anything
  }

  hbtest::TempDevice device_;
  fakeservices::FakeReportServer server_{kUid, kPassword};
  std::atomic<int64_t> answered_{0};
  plat::Random random_{7};
  std::unique_ptr<plat::LoopThread> pushThread_ = std::make_unique<plat::LoopThread>("report-bench");
  std::shared_ptr<PSHFileCache> fileCache_;
  std::shared_ptr<PSHReportSender> sender_;
  int64_t nextID_ = 1;
};

void BM_PushReportItemsDelivered(benchmark::State& state) {
  ReportBenchWorld world;
  const int inFlight = static_cast<int>(state.range(0));
  for (auto _ : state) {
    if (!world.deliver(kItemsPerIteration, inFlight)) return state.SkipWithError("items were not all answered");
  }
  state.SetItemsProcessed(state.iterations() * kItemsPerIteration);
}
BENCHMARK(BM_PushReportItemsDelivered)->Arg(8)->Arg(64)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
