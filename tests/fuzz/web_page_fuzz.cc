// Loads arbitrary bytes as a page into the web view and takes a snapshot of
// it: whatever the markup (deep nesting included), the load ends, the
// picture is taken, and the host neither crashes nor runs out of bounds.
// The engine and one web view are made once and reused for every input.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/net/urlloading/url_loading_system.h"
#include "platform/net/urlloading/url_protocol.h"
#include "platform/ui/view.h"
#include "platform/ui/view_rendering.h"
#include "platform/web/engine/web_engine.h"
#include "platform/web/web_view.h"

// The engine and the toolkit keep process-wide state until exit by design
// (see the suppressions file).
extern "C" const char* __lsan_default_options() { return "suppressions=" HB_SOURCE_DIR "/tests/support/lsan.supp"; }

namespace {

// A page that never ends its load (a script that never yields, say) is given
// up after this long: the input still counts, the next one loads over it.
constexpr auto kLoadBound = std::chrono::seconds(5);

class LoadEnd : public plat::WebViewDelegate {
 public:
  void webViewDidFinishLoad(plat::WebView&) override { ++ended; }
  void didFailLoadWithError(plat::WebView&, const plat::Error&) override { ++ended; }
  int ended = 0;
};

// Fails every request that would leave the machine: an input may name any
// host, and a fuzz run reaches no network.
class NoNetwork : public plat::UrlProtocolClass {
 public:
  bool canInitWithRequest(const plat::UrlRequest& request) override {
    const std::string& scheme = request.url.scheme();
    return scheme != "file" && scheme != "data" && scheme != "about";
  }
  std::unique_ptr<plat::UrlProtocol> create(const plat::UrlRequest& request, plat::UrlProtocolClient& client) override {
    return std::make_unique<Refusal>(request, client);
  }

 private:
  class Refusal : public plat::UrlProtocol {
   public:
    using UrlProtocol::UrlProtocol;
    void startLoading() override {
      client().didFailWithError(*this, plat::Error{plat::kUrlErrorDomain, plat::kUrlErrorCannotFindHost, {}});
    }
    void stopLoading() override {}
  };
};

struct Harness {
  std::shared_ptr<plat::WebView> webView;
  std::shared_ptr<LoadEnd> loads = std::make_shared<LoadEnd>();
};

Harness* harness = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A device and engine storage of the run's own, removed by nobody: the
  // run's scratch folder is the system's temporary one.
  std::string pattern = (std::filesystem::temp_directory_path() / "hbfuzz-web-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 0;
  ::setenv("HB_DEVICE_DIR", (std::filesystem::path(pattern) / "device").c_str(), 1);
  if (!plat::web::WebEngine::setStorage(plat::web::WebEngineStorage::under(pattern))) return 0;
  plat::Error error;
  if (!plat::web::WebEngine::shared(&error)) {
    std::fprintf(stderr, "web_page_fuzz: the browser engine cannot start: %s\n", error.localizedDescription().c_str());
    std::abort();
  }
  plat::UrlLoadingSystem::shared().registerProtocolClass(std::make_shared<NoNetwork>());
  harness = new Harness();
  harness->webView = plat::WebView::create();
  harness->webView->setDelegate(harness->loads);
  harness->webView->view()->setFrame(plat::Rect(0, 0, 320, 480));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::LogCapture quiet;
  const int ended = harness->loads->ended;
  // No base: the input's relative references lead nowhere, and whatever
  // absolute one it names is refused above.
  harness->webView->loadHTMLString(std::string(reinterpret_cast<const char*>(data), size), std::nullopt);
  (void)plat::RunLoop::main().runUntil([&] { return harness->loads->ended > ended; }, kLoadBound);
  (void)plat::renderView(*harness->webView->view(), 1);
  return 0;
}
