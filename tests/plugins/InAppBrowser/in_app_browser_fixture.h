#pragma once
// The in-app browser's tests run on the plugin screen fixture: the page's
// main web view is a fake that records the answers, the browser screen's web
// view a fake too (its scripts are read exactly) or a real one showing pages
// of the bundle. The main page has finished loading, so the user-agent lock
// is free when a test begins.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/HBInvokedUrlCommand.h"
#include "bridge/HBPluginClassRegistry.h"
#include "bridge/HBUserAgentUtil.h"
#include "platform/foundation/bundle/bundle.h"
#include "plugins/InAppBrowser/HBInAppBrowser.h"
#include "plugins/support/page_answers.h"
#include "plugins/support/plugin_screen.h"

namespace hbtest {

class InAppBrowserTest : public PluginScreenTest {
 protected:
  enum class BrowserPage { Fake, Real };
  static constexpr const char* kOpenId = "InAppBrowser1";

  explicit InAppBrowserTest(BrowserPage browserPage = BrowserPage::Fake)
      : PluginScreenTest("InAppBrowser/fixtures/bundle"), browserPage_(browserPage) {}

  void SetUp() override {
    PluginScreenTest::SetUp();
    finishMainPageLoad();
    HBPluginClassRegistry::sharedInstance().registerClass<HBInAppBrowser>("HBInAppBrowser");
    browser_ = std::dynamic_pointer_cast<HBInAppBrowser>(controller()->getCommandInstance("InAppBrowser"));
    ASSERT_TRUE(browser_);
    if (browserPage_ == BrowserPage::Fake) {
      browser_->setBrowserWebViewFactory([this] {
        browserWebViews_.push_back(FakeWebView::make());
        return browserWebViews_.back();
      });
    }
    webView()->clearScripts();
  }
  void TearDown() override {
    browser_.reset();
    browserWebViews_.clear();
    PluginScreenTest::TearDown();
  }

  // The page's open command.
  void open(const std::string& url, std::optional<std::string> target = "_blank", std::string options = "",
            std::string callbackId = kOpenId) {
    plat::Value::Array arguments{plat::Value(url)};
    arguments.push_back(target ? plat::Value(*target) : plat::Value::null());
    arguments.push_back(plat::Value(options));
    run("open", std::move(arguments), std::move(callbackId));
  }
  void run(const std::string& action, plat::Value::Array arguments, std::optional<std::string> callbackId) {
    const HBInvokedUrlCommand command(std::move(arguments), std::move(callbackId), "InAppBrowser", action);
    ASSERT_TRUE(browser_->invokeAction(action, command)) << action;
  }

  // The answers the page has received so far (posted ones included), in order.
  std::vector<PageAnswer> answers() {
    runUntilIdle();
    return pageAnswers(*webView());
  }
  // Lets posted answers arrive, then forgets every answer so far.
  void forgetAnswers() {
    runUntilIdle();
    webView()->clearScripts();
  }
  // The types of the events sent to the open command's callback, in order.
  std::vector<std::string> eventTypes() {
    std::vector<std::string> types;
    for (const PageAnswer& answer : answers()) {
      if (answer.callbackId == kOpenId && answer.message.isDictionary()) {
        types.push_back(answer.message["type"].stringValue());
      }
    }
    return types;
  }

  std::shared_ptr<HBInAppBrowserViewController> screen() const { return browser_->inAppBrowserViewController(); }
  // The fake web view of the newest browser screen.
  std::shared_ptr<FakeWebView> browserWebView() const {
    return browserWebViews_.empty() ? nullptr : browserWebViews_.back();
  }
  static plat::Url bundleUrl(const std::string& relative) {
    return plat::Url::fileUrl(plat::Bundle::mainBundle()->bundlePath() / "www" / relative);
  }

  std::shared_ptr<HBInAppBrowser> browser_;
  std::vector<std::shared_ptr<FakeWebView>> browserWebViews_;

 private:
  // The main page's load as its web view would report it: the controller
  // then gives the user-agent lock back.
  void finishMainPageLoad() {
    std::shared_ptr<plat::WebViewDelegate> tracker = webView()->delegate();
    ASSERT_TRUE(tracker && webView()->request());
    const std::string location = webView()->request()->url.absoluteString();
    webView()->setResponder([location](const std::string& script) {
      if (script == "location.href") return location;
      return script == "document.readyState" ? std::string("complete") : std::string();
    });
    ASSERT_TRUE(tracker->shouldStartLoadWithRequest(*webView(), *webView()->request(),
                                                    plat::WebViewNavigationType::Other));
    tracker->webViewDidStartLoad(*webView());
    tracker->webViewDidFinishLoad(*webView());
    runUntilIdle();
    webView()->setResponder(nullptr);
    ASSERT_EQ(HBUserAgentUtil::currentLockToken(), 0);
  }

  BrowserPage browserPage_;
};

}  // namespace hbtest
