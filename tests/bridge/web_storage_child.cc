// A host process for the web storage tests: the application of HB_BUNDLE_DIR
// on the device of HB_DEVICE_DIR shows one of its bundle's pages in a web
// view, as a launch would, runs a script in it, waits until the page says
// `window.hbDone = true` (at once, or from an asynchronous callback), prints
// `String(window.hbResult)` on one line and exits. Exit status 1 when the page
// does not load or finish in time.
//
//   bridge_web_storage_child PAGE_FILE SCRIPT

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/foundation/runloop/run_loop.h"
#include "platform/net/urlloading/url_request.h"
#include "platform/web/web_view.h"
#include "support/web/load_end.h"

namespace {

constexpr auto kWait = std::chrono::seconds(30);

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bridge_web_storage_child PAGE_FILE SCRIPT\n");
    return 2;
  }
  auto loads = std::make_shared<hbtest::LoadEnd>();
  std::shared_ptr<plat::WebView> webView = plat::WebView::create();
  webView->setDelegate(loads);
  webView->loadRequest(plat::UrlRequest(plat::Url::fileUrl(argv[1])));
  plat::RunLoop& loop = plat::RunLoop::main();
  if (!loop.runUntil([&] { return loads->ended(); }, kWait) || loads->failed) {
    std::fprintf(stderr, "the page did not load\n");
    return 1;
  }
  const plat::ScriptEvaluation started = webView->evaluateScript(argv[2]);
  if (started.exception) {
    std::fprintf(stderr, "the script failed: %s\n", started.exception->c_str());
    return 1;
  }
  if (!loop.runUntil([&] { return webView->stringByEvaluatingJavaScriptFromString("window.hbDone === true") == "true"; },
                     kWait)) {
    std::fprintf(stderr, "the page never said it was done\n");
    return 1;
  }
  std::printf("%s\n", webView->stringByEvaluatingJavaScriptFromString("String(window.hbResult)").c_str());
  return 0;
}
