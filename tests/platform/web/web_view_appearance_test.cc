// The device's appearance setting reaches pages as prefers-color-scheme,
// for the web views made after the user changed it and for those shown.
#include <gtest/gtest.h>

#include "platform/device/device_profile.h"
#include "web_view_fixture.h"

namespace hbtest {
namespace {

// Loads a page whose background depends on prefers-color-scheme and reads back what the page saw.
// Each round changes the device profile first and then creates a new web view, which must start
// with that setting. The last test checks the profile itself, without a page.
constexpr const char* kSchemePage =
    "<style>body{background:#fff}@media (prefers-color-scheme: dark){body{background:#000}}</style>"
    "<body>scheme</body>";

void setDarkAppearance(bool dark) {
  ASSERT_TRUE(plat::DeviceProfile::update([dark](plat::DeviceProfile& profile) { profile.darkAppearance = dark; }));
}

class WebViewAppearanceTest : public WebViewTest {
 protected:
  // Joins what scripts are told with the style actually applied, as in "dark rgb(0, 0, 0)", so one
  // comparison covers both.
  std::string scheme() {
    return eval("matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light'") + " " +
           eval("getComputedStyle(document.body).backgroundColor");
  }
};

TEST_F(WebViewAppearanceTest, PagesFollowTheDevicesAppearance) {
  setDarkAppearance(true);
  webView_ = plat::WebView::create();
  // The delegate was set on the replaced view, so the new one needs it before loading.
  webView_->setDelegate(delegate_);
  ASSERT_TRUE(loadHtml(kSchemePage));
  EXPECT_EQ(scheme(), "dark rgb(0, 0, 0)");

  setDarkAppearance(false);
  webView_ = plat::WebView::create();
  webView_->setDelegate(delegate_);
  ASSERT_TRUE(loadHtml(kSchemePage));
  EXPECT_EQ(scheme(), "light rgb(255, 255, 255)");
}

TEST(DeviceProfileAppearance, IsLightUnlessTheProfileSaysDark) {
  TestEnvironment env{{.device = true}};
  EXPECT_FALSE(plat::DeviceProfile::current().darkAppearance);
  setDarkAppearance(true);
  EXPECT_TRUE(plat::DeviceProfile::current().darkAppearance);
}

}  // namespace
}  // namespace hbtest
