/*
 * Records each evaluated script, then answers it from the test's responder or, without one, from a
 * single waiting batch that a fetching script empties. One mutex guards the script list,
 * responder, batch and off-main count, while the request, loaded HTML and lazily made views are
 * used without it.
 */
#include "bridge/support/fake_web_view.h"

#include <utility>

#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/text/text.h"

namespace hbtest {

namespace {

// Only the start is compared, so a nativeEvalAndFetch script matches whatever arguments follow its
// parenthesis.
bool fetchesCommands(const std::string& script) {
  return plat::text::hasPrefix(script, "hybrid.require('hybrid/exec').nativeFetchMessages()") ||
         plat::text::hasPrefix(script, "hybrid.require('hybrid/exec').nativeEvalAndFetch(");
}

}  // namespace

void FakeWebView::loadRequest(const plat::UrlRequest& request) { request_ = request; }

std::shared_ptr<plat::View> FakeWebView::view() {
  if (!view_) {
    view_ = std::make_shared<plat::View>(plat::Rect(0, 0, 320, 480));
    view_->addSubview(scrollView());
  }
  return view_;
}

std::shared_ptr<plat::ScrollView> FakeWebView::scrollView() {
  if (!scrollView_) {
    scrollView_ = std::make_shared<plat::ScrollView>(plat::Rect(0, 0, 320, 480));
    // As a web view's scroll view starts.
    scrollView_->setDecelerationRate(plat::ScrollViewDecelerationRate::Fast);
  }
  return scrollView_;
}

void FakeWebView::loadHTMLString(const std::string& html, const std::optional<plat::Url>& baseUrl) {
  (void)baseUrl;
  loadedHtml_.push_back(html);
}

std::string FakeWebView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
  Responder responder;
  {
    std::lock_guard lock(mutex_);
    scripts_.push_back(script);
    if (!plat::RunLoop::isMainThread()) ++offMainThreadEvaluations_;
    if (!responder_) {
      if (!fetchesCommands(script)) return {};
      // Taking the batch empties it: after setWaitingCommands("[1]"), the first fetch returns
      // "[1]" and the next returns "".
      return std::exchange(waitingCommands_, std::string());
    }
    // The copy keeps the function alive during the call even if setResponder replaces responder_
    // meanwhile.
    responder = responder_;
  }
  // Outside the lock: the responder may evaluate further scripts.
  return responder(script);
}

void FakeWebView::setResponder(Responder responder) {
  std::lock_guard lock(mutex_);
  responder_ = std::move(responder);
}

void FakeWebView::setWaitingCommands(std::string batchJson) {
  std::lock_guard lock(mutex_);
  waitingCommands_ = std::move(batchJson);
}

std::string FakeWebView::waitingCommands() const {
  std::lock_guard lock(mutex_);
  return waitingCommands_;
}

std::vector<std::string> FakeWebView::evaluatedScripts() const {
  std::lock_guard lock(mutex_);
  return scripts_;
}

size_t FakeWebView::countScriptsStartingWith(std::string_view prefix) const {
  std::lock_guard lock(mutex_);
  size_t count = 0;
  for (const std::string& script : scripts_) {
    if (plat::text::hasPrefix(script, prefix)) ++count;
  }
  return count;
}

size_t FakeWebView::offMainThreadEvaluations() const {
  std::lock_guard lock(mutex_);
  return offMainThreadEvaluations_;
}

// The off-main count is left as it was, so it spans the fake's whole life while script counts
// restart from zero.
void FakeWebView::clearScripts() {
  std::lock_guard lock(mutex_);
  scripts_.clear();
}

}  // namespace hbtest
