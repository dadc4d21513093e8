// Hiding the keyboard's accessory bar: the web view's browser view moves to a
// subclass made once at run time, whose accessory view is none, and back.

#include "plugins/Keyboard/HackishAccessoryHiding.h"

#include <gtest/gtest.h>

#include <memory>

#include "bridge/support/fake_web_view.h"
#include "platform/ui/runtime_class.h"
#include "platform/ui/view.h"
#include "platform/web/web_view.h"
#include "support/test_environment.h"

namespace {

TEST(HackishAccessoryHiding, BrowserViewMovesToTheBarlessSubclassAndBack) {
  hbtest::TestEnvironment env;
  std::shared_ptr<plat::WebView> first = plat::WebView::create();
  // This pointer is kept for the whole test, so the later class checks on it show that the same
  // view object changes class in place and is not replaced.
  std::shared_ptr<plat::View> browserView = hackishlyFoundBrowserView(*first);
  ASSERT_TRUE(browserView);
  EXPECT_EQ(browserView->className(), "UIWebBrowserView");
  // A bar must exist at the start, or finding none after the switch would prove nothing.
  ASSERT_TRUE(browserView->inputAccessoryView());
  EXPECT_FALSE(hackishlyHidesInputAccessoryView(*first));

  setHackishlyHidesInputAccessoryView(*first, true);
  EXPECT_EQ(browserView->className(), kHackishSubclassName);
  EXPECT_EQ(browserView->inputAccessoryView(), nullptr);
  EXPECT_TRUE(hackishlyHidesInputAccessoryView(*first));
  plat::RuntimeClass *subclass =
      plat::RuntimeClass::lookUp(kHackishSubclassName);
  ASSERT_NE(subclass, nullptr);
  // The subclass sits directly under the view's own class.
  EXPECT_EQ(subclass->superclass()->name(), "UIWebBrowserView");

  // A second web view shares the one subclass.
  std::shared_ptr<plat::WebView> second = plat::WebView::create();
  setHackishlyHidesInputAccessoryView(*second, true);
  // Comparing addresses, not names, shows that the second switch reuses the registered class.
  EXPECT_EQ(&hackishlyFoundBrowserView(*second)->runtimeClass(), subclass);

  // Only the first view is switched back: the class is shared, but hiding is a state of each view,
  // so the second stays without its bar.
  setHackishlyHidesInputAccessoryView(*first, false);
  EXPECT_EQ(browserView->className(), "UIWebBrowserView");
  EXPECT_TRUE(browserView->inputAccessoryView());
  EXPECT_FALSE(hackishlyHidesInputAccessoryView(*first));
  EXPECT_TRUE(hackishlyHidesInputAccessoryView(*second));
}

TEST(HackishAccessoryHiding, WebViewWithoutABrowserViewIsLeftAlone) {
  hbtest::TestEnvironment env;
  auto page = hbtest::FakeWebView::make();
  EXPECT_EQ(hackishlyFoundBrowserView(*page), nullptr);
  // With no browser view to change, the request is dropped and hiding still reads as false.
  setHackishlyHidesInputAccessoryView(*page, true);
  EXPECT_FALSE(hackishlyHidesInputAccessoryView(*page));
}

} // namespace
