// A push client process for the report-cycle test: it stores history items,
// sends a report and runs until every item was answered, so that the test can
// kill it at any step and start it again over the same files.
//
//   push_report_cycle DEVICE_DIR BUNDLE_DIR REPORT_URL UID PASSWORD SEED HANG MESSAGE_ID
//
// SEED history items are stored first ("seeded" on standard output); with
// HANG 1 the process then waits to be killed. Otherwise a message-status
// report for MESSAGE_ID ("-" for none) goes out, and once neither part of the
// report cache holds anything "answered" is written and the process ends.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/foundation/bundle/bundle.h"
#include "platform/foundation/clock/random.h"
#include "platform/foundation/files/device.h"
#include "platform/foundation/runloop/run_loop.h"
#include "pushclient/model/PSHFileCache.h"
#include "pushclient/report/PSHReportSender.h"
#include "pushclient/report/PSHReportTypes.h"
#include "pushclient/utilities/PSHDataUtilities.h"

namespace {

class Identity : public PSHReportIdentity {
 public:
  Identity(std::string url, uint32_t uid, std::string password)
      : url_(std::move(url)), uid_(uid), password_(std::move(password)) {}
  std::optional<std::string> appkey() const override { return std::string("0123456789abcdef01234567"); }
  uint32_t uid() const override { return uid_; }
  std::optional<std::string> password() const override { return password_; }
  std::optional<std::string> channel() const override { return std::nullopt; }
  int32_t currentNetworkStatus() const override { return 2; }
  std::string defaultAddress(uint64_t) const override { return url_; }
  std::string backUpAddress(uint64_t) const override { return ""; }

 private:
  std::string url_;
  uint32_t uid_;
  std::string password_;
};

void say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 9) {
    std::fprintf(stderr, "usage: %s DEVICE_DIR BUNDLE_DIR REPORT_URL UID PASSWORD SEED HANG MESSAGE_ID\n", argv[0]);
    return 2;
  }
  plat::Device::setFolder(argv[1]);
  plat::Bundle::setMainBundle(std::make_shared<plat::Bundle>(argv[2]));
  const int seed = std::atoi(argv[6]);
  const bool hang = std::string(argv[7]) == "1";
  const std::string messageID = argv[8];

  plat::Random random;
  auto identity = std::make_shared<Identity>(argv[3], static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10)), argv[5]);
  std::shared_ptr<PSHFileCache> fileCache = PSHFileCache::create("VEDUZIDIV");
  std::shared_ptr<PSHReportSender> sender = PSHReportSender::create(identity, fileCache, random);
  for (int n = 0; n < seed; ++n) {
    sender->reportCache()->addCacheObject(
        plat::Value::dictionary({{"type", "msg_status"},
                                 {"itime", static_cast<int64_t>(PSHCurrentTime())},
                                 {"msg_id", "seed-" + std::to_string(n)}}),
        "seed" + std::to_string(n));
  }
  if (seed > 0) {
    // On disk before saying so.
    if (!sender->writeReportCache()) return 1;
    say("seeded");
  }
  if (hang) {
    while (true) pause();
  }
  if (messageID != "-") {
    auto request = std::make_shared<PSHMessageReportRequest>(sender);
    request->setActiveType(2000, messageID);
    request->send();
  }
  const bool answered = plat::RunLoop::current().runUntil(
      [&] { return sender->reportCache()->count() == 0 && sender->reportCache()->sendingPackageCache().empty(); },
      std::chrono::seconds(60));
  if (!answered) return 1;
  say("answered");
  return 0;
}
