#pragma once
// A web view for unit tests: records every script evaluated in it and answers
// from what the test sets, with a minimal model of the page's command queue.

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web/web_view.h"

namespace hbtest {

class FakeWebView : public plat::WebView {
 public:
  using Responder = std::function<std::string(const std::string& script)>;

  static std::shared_ptr<FakeWebView> make() { return std::make_shared<FakeWebView>(); }

  void setDelegate(std::weak_ptr<plat::WebViewDelegate> delegate) override { delegate_ = std::move(delegate); }
  // Records the request as the page shown; nothing is loaded.
  void loadRequest(const plat::UrlRequest& request) override;
  void loadHTMLString(const std::string& html, const std::optional<plat::Url>& baseUrl) override;
  void stopLoading() override {}
  bool isLoading() const override { return false; }
  // Records the script. A responder set by the test answers it; without one, a
  // script that fetches the page's commands (nativeFetchMessages or
  // nativeEvalAndFetch) takes the waiting batch, and any other answers "".
  std::string stringByEvaluatingJavaScriptFromString(const std::string& script) override;
  const std::optional<plat::UrlRequest>& request() const override { return request_; }
  std::string userAgent() const override { return userAgent_; }
  // Plain views, made when first asked for: nothing is drawn.
  std::shared_ptr<plat::View> view() override;
  std::shared_ptr<plat::ScrollView> scrollView() override;
  // Nothing is laid out, so there is nothing to tap or type into.
  bool tapElementMatchingSelector(const std::string&) override { return false; }
  bool tapElementWithText(const std::string&) override { return false; }
  bool typeText(const std::string&) override { return false; }
  bool endEditing(bool) override { return false; }

  std::shared_ptr<plat::WebViewDelegate> delegate() const { return delegate_.lock(); }
  void setUserAgent(std::string userAgent) { userAgent_ = std::move(userAgent); }
  void setResponder(Responder responder);
  // The batch the page's queue holds until the next fetching script takes it.
  void setWaitingCommands(std::string batchJson);
  std::string waitingCommands() const;

  std::vector<std::string> evaluatedScripts() const;
  // How many evaluated scripts start with the text.
  size_t countScriptsStartingWith(std::string_view prefix) const;
  // Evaluations that happened off the main thread (a web view is main-thread only).
  size_t offMainThreadEvaluations() const;
  void clearScripts();

  const std::vector<std::string>& loadedHtml() const { return loadedHtml_; }

 private:
  mutable std::mutex mutex_;  // evaluations made off the main thread are recorded too
  std::vector<std::string> scripts_;
  size_t offMainThreadEvaluations_ = 0;
  Responder responder_;
  std::string waitingCommands_;

  std::weak_ptr<plat::WebViewDelegate> delegate_;
  std::optional<plat::UrlRequest> request_;
  std::vector<std::string> loadedHtml_;
  std::string userAgent_ = "FakeWebView/1.0";
  std::shared_ptr<plat::View> view_;
  std::shared_ptr<plat::ScrollView> scrollView_;

};

}  // namespace hbtest
