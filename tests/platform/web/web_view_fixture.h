#pragma once
// Shared pieces of the web view's tests: a delegate that records every
// callback (also as log lines, so that their order against the page's console
// lines can be checked) and a fixture with a virtual clock, a fresh device and
// a folder for page files.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/clock/clock.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/web/web_view.h"
#include "support/test_environment.h"
#include "support/temp_dir.h"

namespace hbtest {

struct PolicyQuestion {
  plat::UrlRequest request;
  plat::WebViewNavigationType type;
  // What the page's location.href was while the policy was asked.
  std::string locationSeen;
};

// Logs "delegate: policy <url>", "delegate: start [<readyState>]",
// "delegate: finish [<readyState>]" and "delegate: fail <code>".
class RecordingWebViewDelegate : public plat::WebViewDelegate {
 public:
  // Answers the policy; every navigation is allowed when unset.
  std::function<bool(const plat::UrlRequest&)> policy;

  std::vector<PolicyQuestion> questions;
  std::vector<plat::Error> errors;
  int starts = 0;
  int finishes = 0;

  bool shouldStartLoadWithRequest(plat::WebView& webView, const plat::UrlRequest& request,
                                  plat::WebViewNavigationType navigationType) override {
    std::string location = webView.stringByEvaluatingJavaScriptFromString("location.href");
    questions.push_back({request, navigationType, location});
    plat::log("delegate: policy %@", request.url.absoluteString());
    return !policy || policy(request);
  }
  void webViewDidStartLoad(plat::WebView& webView) override {
    ++starts;
    plat::log("delegate: start [%@]", webView.stringByEvaluatingJavaScriptFromString("document.readyState"));
  }
  void webViewDidFinishLoad(plat::WebView& webView) override {
    ++finishes;
    plat::log("delegate: finish [%@]", webView.stringByEvaluatingJavaScriptFromString("document.readyState"));
  }
  void didFailLoadWithError(plat::WebView&, const plat::Error& error) override {
    errors.push_back(error);
    plat::log("delegate: fail %ld", static_cast<long>(error.code));
  }

  std::vector<std::string> questionUrls() const {
    std::vector<std::string> urls;
    for (const PolicyQuestion& question : questions) urls.push_back(question.request.url.absoluteString());
    return urls;
  }
};

class WebViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    webView_ = plat::WebView::create();
    webView_->setDelegate(delegate_);
  }

  void TearDown() override {
    webView_.reset();
    env_.runUntilIdle();
  }

  // Writes a file below the test's folder and answers its file URL.
  plat::Url writePage(const std::filesystem::path& relative, const std::string& contents) {
    std::filesystem::path path = folder_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
    return plat::Url::fileUrl(path);
  }
  plat::Url fileUrl(const std::filesystem::path& relative) const { return plat::Url::fileUrl(folder_ / relative); }

  bool runUntil(const std::function<bool()>& predicate, double seconds = 30) {
    return env_.runUntil(predicate, plat::durationFromSeconds(seconds));
  }
  // Runs the main loop until `predicate` holds, for at most `seconds` of real
  // time: what a page does on its own (its timers, its requests, the input
  // it was handed, a navigation it starts) runs in the engine's processes,
  // which the virtual clock neither drives nor waits for.
  bool waitForPage(const std::function<bool()>& predicate, double seconds = 10) {
    const auto deadline = std::chrono::steady_clock::now() + plat::durationFromSeconds(seconds);
    while (!predicate()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      env_.mainLoop().runOnce(std::chrono::milliseconds(5));
    }
    return true;
  }
  // Waits until the page's script answers "true".
  bool waitForScript(const std::string& condition, double seconds = 10) {
    return waitForPage([&] { return eval(condition) == "true"; }, seconds);
  }
  // Runs until the load that was asked for has finished or failed.
  bool waitForLoadEnd() {
    int ended = delegate_->finishes + static_cast<int>(delegate_->errors.size());
    return waitForPage([&] { return delegate_->finishes + static_cast<int>(delegate_->errors.size()) > ended; });
  }
  bool load(const plat::Url& url) {
    int ended = delegate_->finishes + static_cast<int>(delegate_->errors.size());
    webView_->loadRequest(plat::UrlRequest(url));
    return runUntil([&] { return delegate_->finishes + static_cast<int>(delegate_->errors.size()) > ended; });
  }
  bool loadHtml(const std::string& html, const std::optional<plat::Url>& baseUrl = std::nullopt) {
    int ended = delegate_->finishes + static_cast<int>(delegate_->errors.size());
    webView_->loadHTMLString(html, baseUrl);
    return runUntil([&] { return delegate_->finishes + static_cast<int>(delegate_->errors.size()) > ended; });
  }
  std::string eval(const std::string& script) { return webView_->stringByEvaluatingJavaScriptFromString(script); }

  // The captured lines that start with one of the prefixes, in order.
  static std::vector<std::string> linesStartingWith(const plat::LogCapture& capture,
                                                    const std::vector<std::string>& prefixes) {
    std::vector<std::string> found;
    for (const std::string& line : capture.lines()) {
      for (const std::string& prefix : prefixes) {
        if (line.rfind(prefix, 0) == 0) {
          found.push_back(line);
          break;
        }
      }
    }
    return found;
  }

  TestEnvironment env_{{.device = true}};
  TempDir folder_;
  std::shared_ptr<RecordingWebViewDelegate> delegate_ = std::make_shared<RecordingWebViewDelegate>();
  std::shared_ptr<plat::WebView> webView_;
};

}  // namespace hbtest
