// An application process that starts the analytics client (crash reporting
// on, as by default) and then crashes on a worker thread, for the crash
// tests. It first prints where its executable's first page is mapped
// ("image-base 0x…", from the kernel's list of mappings, apart from the
// loader's view that crash records take). With "push" the push client's crash
// capture is switched on too, and its record file is printed
// ("push-record PATH") before the crash.
//
//   analytics_crash_child DEVICE_DIR BUNDLE_DIR segv|throw|off-then-segv [push]

#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "analytics/VivIdede.h"
#include "analytics/core/VivIdedeApp.h"
#include "platform/foundation/bundle/bundle.h"
#include "platform/foundation/clock/random.h"
#include "platform/foundation/files/device.h"
#include "platform/foundation/runloop/run_loop.h"
#include "pushclient/model/PSHFileCache.h"
#include "pushclient/report/PSHCaughtExceptionHandler.h"
#include "support/page_fault.h"

namespace {

class OfflineIdentity : public PSHReportIdentity {
 public:
  std::optional<std::string> appkey() const override { return std::string("0123456789abcdef01234567"); }
  uint32_t uid() const override { return 0; }
  std::optional<std::string> password() const override { return std::nullopt; }
  std::optional<std::string> channel() const override { return std::nullopt; }
  int32_t currentNetworkStatus() const override { return 0; }
  std::string defaultAddress(uint64_t) const override { return ""; }
  std::string backUpAddress(uint64_t) const override { return ""; }
};

// The start of the mapping of this executable's first page (offset 0), as
// /proc/self/maps lists it; 0 when it is not there.
uintptr_t mappedBaseOfExecutable() {
  char target[4096];
  const ssize_t length = ::readlink("/proc/self/exe", target, sizeof target - 1);
  if (length <= 0) return 0;
  const std::string executable(target, static_cast<size_t>(length));
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    uintptr_t start = 0, end = 0, offset = 0;
    char permissions[8];
    int pathStart = 0;
    if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " %7s %" SCNxPTR " %*s %*s %n", &start, &end, permissions,
                    &offset, &pathStart) < 4) {
      continue;
    }
    if (offset == 0 && pathStart > 0 && line.substr(static_cast<size_t>(pathStart)) == executable) return start;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s DEVICE_DIR BUNDLE_DIR segv|throw|off-then-segv [push]\n", argv[0]);
    return 2;
  }
  plat::Device::setFolder(argv[1]);
  plat::Bundle::setMainBundle(std::make_shared<plat::Bundle>(argv[2]));
  const std::string action = argv[3];
  std::printf("image-base 0x%016" PRIxPTR "\n", mappedBaseOfExecutable());
  std::fflush(stdout);

  VivIdede::startWithAppkey("4c1e07a9d3b25f68e0a7c913");
  plat::RunLoop::main().runUntilIdle();

  plat::Random random;
  std::shared_ptr<PSHFileCache> fileCache;
  std::shared_ptr<PSHHttpSession> session;
  std::unique_ptr<PSHCaughtExceptionHandler> pushCrashHandler;
  if (argc > 4 && std::strcmp(argv[4], "push") == 0) {
    fileCache = PSHFileCache::create("VEDUZIDIV");
    session = PSHHttpSession::create(std::make_shared<OfflineIdentity>(), fileCache, random);
    pushCrashHandler = PSHInstallCrashHandlers(session);
    if (!pushCrashHandler) return 3;
    std::printf("push-record %s\n",
                fileCache->fileNameForKey(PSHCaughtExceptionHandler::kRecordFileName).c_str());
    std::fflush(stdout);
  }
  if (action == "off-then-segv") VivIdede::setCrashReportEnabled(false);

  std::thread worker([&] {
    if (action == "throw") throw std::runtime_error("the worker gave up");
    hbtest::writeToAnInaccessiblePage();
  });
  worker.join();
  return 4;
}
