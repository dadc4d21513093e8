// A push client process that switches crash capture on and then crashes, for
// the crash-capture test: it files what an earlier run left, as a launch
// does, and dies.
//
//   push_crash_child DEVICE_DIR BUNDLE_DIR abort|segv

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/foundation/bundle/bundle.h"
#include "platform/foundation/clock/random.h"
#include "platform/foundation/files/device.h"
#include "pushclient/model/PSHFileCache.h"
#include "pushclient/report/PSHCaughtExceptionHandler.h"
#include "support/page_fault.h"

namespace {

// Offline: nothing is sent from the child.
class Identity : public PSHReportIdentity {
 public:
  std::optional<std::string> appkey() const override { return std::string("0123456789abcdef01234567"); }
  uint32_t uid() const override { return 0; }
  std::optional<std::string> password() const override { return std::nullopt; }
  std::optional<std::string> channel() const override { return std::string("child"); }
  int32_t currentNetworkStatus() const override { return 0; }
  std::string defaultAddress(uint64_t) const override { return ""; }
  std::string backUpAddress(uint64_t) const override { return ""; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s DEVICE_DIR BUNDLE_DIR abort|segv\n", argv[0]);
    return 2;
  }
  plat::Device::setFolder(argv[1]);
  plat::Bundle::setMainBundle(std::make_shared<plat::Bundle>(argv[2]));
  plat::Random random;
  std::shared_ptr<PSHFileCache> fileCache = PSHFileCache::create("VEDUZIDIV");
  std::shared_ptr<PSHHttpSession> session = PSHHttpSession::create(std::make_shared<Identity>(), fileCache, random);
  std::unique_ptr<PSHCaughtExceptionHandler> crashHandler = PSHInstallCrashHandlers(session);
  if (!crashHandler) return 3;
  if (std::string(argv[3]) == "segv") hbtest::writeToAnInaccessiblePage();
  std::abort();
}
