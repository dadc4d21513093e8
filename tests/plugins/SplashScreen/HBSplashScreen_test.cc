// The splash screen over the main web-view controller: shown at start-up,
// hidden when the page has loaded or the page asks, faded on the main loop's
// clock when the settings say so, and its launch image placed to cover the
// view.

#include "plugins/SplashScreen/HBSplashScreen.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bridge/HBWebViewDelegate.h"
#include "platform/foundation/bundle/bundle.h"
#include "platform/foundation/notifications/notification_center.h"
#include "platform/foundation/plist/plist.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/application.h"
#include "platform/ui/animation_recorder.h"
#include "platform/ui/image_view.h"
#include "platform/ui/ui_device.h"
#include "plugins/support/plugin_screen.h"
#include "plugins/support/recording_command_delegate.h"

namespace {

namespace fs = std::filesystem;
using plat::Value;

// Each test gives the settings to start(), drives the plugin by the page-loaded notification or by
// show and hide commands, then looks at its views, the log and the recorded animations. The launch
// image comes from Info.plist, so a test that changes it must do so before the splash is shown.
class HBSplashScreenTest : public hbtest::PluginScreenTest {
protected:
  HBSplashScreenTest() : PluginScreenTest("SplashScreen/fixtures/bundle") {}

  void SetUp() override {
    PluginScreenTest::SetUp();
    // The recorder is shared by the whole process. A fade left over from an earlier test would
    // otherwise be found by last("transition"), which the start-up test expects to be null.
    plat::AnimationRecorder::shared().reset();
    // A launch image as large as the 375 x 667 screen, and a smaller one.
    writeImage("Launch@2x.png", 750, 1334);
    // Without "@2x" in its name this image has scale 1, so it measures 100 x 200 points, while the
    // 750 x 1334 pixels of the other are 375 x 667 points.
    writeImage("Small.png", 100, 200);
    setLaunchImage(Value("Launch"));
  }
  void TearDown() override {
    // The plugin goes first, while the controller and web view it was set up with still exist; the
    // base class releases its own references to them afterwards.
    splash_.reset();
    plat::AnimationRecorder::shared().reset();
    PluginScreenTest::TearDown();
  }

  static void writeImage(const std::string &name, int width, int height) {
    // The scale follows the file name, and the context takes its size in points: a width of 750
    // with "@2x" becomes 375 points at scale 2.
    const double scale = name.find("@2x") != std::string::npos ? 2 : 1;
    auto bitmap = plat::BitmapContext::create(
        plat::Size{width / scale, height / scale}, scale);
    bitmap->context().setFillColor(plat::Color{0.2, 0.4, 0.8, 1});
    bitmap->context().fillRect(plat::Rect(0, 0, width / scale, height / scale));
    ASSERT_TRUE(bitmap->makeImage()->writePng(
        plat::Bundle::mainBundle()->bundlePath() / name));
  }
  // Info.plist's "UILaunchImageFile" (absent: none), read by a fresh main
  // bundle.
  static void setLaunchImage(const Value &name) {
    // The new bundle keeps the folder of the current one, so the images that SetUp wrote there can
    // still be found by name.
    const fs::path root = plat::Bundle::mainBundle()->bundlePath();
    Value info =
        Value::dictionary({{"CFBundleIdentifier", "com.example.hbtest"}});
    if (!name.isAbsent())
      info.set("UILaunchImageFile", name);
    ASSERT_TRUE(plat::plist::writeFile(root / "Info.plist", info,
                                       plat::plist::Format::Xml));
    plat::Bundle::setMainBundle(std::make_shared<plat::Bundle>(root));
  }

  // The plugin on the controller, with these settings, initialised as a
  // start-up plugin is: the splash shows.
  void start(Value::Dictionary settings = {}) {
    // The settings are merged into what the delegate already holds. A second start() in the same
    // test keeps earlier keys unless the test empties settingsValue first.
    for (auto &[key, value] : settings)
      delegate_->settingsValue.set(key, value);
    // The controller and the delegate must be in place before pluginInitialize(), because the
    // splash is shown during that call, with the style and spinner the settings ask for.
    splash_ = std::make_shared<HBSplashScreen>(webView());
    splash_->setViewController(controller());
    splash_->setCommandDelegate(delegate_);
    splash_->pluginInitialize();
  }
  void pageLoaded() {
    // The notification names the web view as its object, passed as the base type. Running until
    // idle moves no virtual time, so a fade has begun but not ended when this returns.
    plat::NotificationCenter::defaultCenter().post(
        HBPageDidLoadNotification,
        plat::NotificationObject(std::shared_ptr<plat::WebView>(webView())));
    runUntilIdle();
  }
  // Shows the splash again, so that it reads the launch image and the
  // orientation as they are now; the first time, starts the plugin.
  void showAfresh() {
    if (!splash_) {
      start();
      return;
    }
    // The hide is needed because a show while the splash is visible keeps the old views. No fade
    // is set in the tests that use this, so the views are gone before the show makes new ones.
    splash_->hide(HBInvokedUrlCommand({}, "h", "SplashScreen", "hide"));
    splash_->show(HBInvokedUrlCommand({}, "s", "SplashScreen", "show"));
  }
  bool splashInView() const {
    return splash_->imageView() &&
           splash_->imageView()->superview() == controller()->view().get();
  }

  std::shared_ptr<hbtest::RecordingDelegate> delegate_ =
      std::make_shared<hbtest::RecordingDelegate>();
  std::shared_ptr<HBSplashScreen> splash_;
};

TEST_F(HBSplashScreenTest,
       ShowsAtStartUpOverTheViewAndHidesWhenThePageHasLoaded) {
  start();
  ASSERT_TRUE(splash_->isVisible());
  ASSERT_TRUE(splashInView());
  const auto &subviews = controller()->view()->subviews();
  ASSERT_GE(subviews.size(), 2u);
  EXPECT_EQ(subviews.back(), splash_->activityView())
      << "the indicator lies above the image";
  EXPECT_EQ(splash_->activityView()->style(),
            plat::ActivityIndicatorViewStyle::Gray);
  EXPECT_TRUE(splash_->activityView()->isAnimating());
  // The indicator sits in the middle of the 375 x 667 view, at (187.5, 333.5).
  EXPECT_EQ(splash_->activityView()->center(),
            (plat::Point{375.0 / 2, 667.0 / 2}));
  EXPECT_EQ(splash_->activityView()->autoresizingMask(), 45u);
  EXPECT_FALSE(controller()->view()->isUserInteractionEnabled())
      << "no touches reach the page under the splash";
  EXPECT_EQ(splash_->imageView()->frame(), plat::Rect(0, 0, 375, 667));
  EXPECT_TRUE(log_.contains("image name: Launch"));
  EXPECT_TRUE(log_.contains("width: 375.000000 ,height:667.000000"));
  snapshot("SplashScreen", "splash-shown");

  pageLoaded();
  EXPECT_FALSE(splash_->isVisible());
  EXPECT_FALSE(splash_->imageView());
  EXPECT_FALSE(splash_->activityView());
  EXPECT_EQ(controller()->view()->subviews().size(), subviews.size());
  EXPECT_TRUE(controller()->view()->isUserInteractionEnabled());
  EXPECT_EQ(plat::AnimationRecorder::shared().last("transition"), nullptr)
      << "no fade unless asked for";
}

TEST_F(HBSplashScreenTest, PageCommandsShowAndHideOnlyOnChange) {
  start();
  // Holding the first view keeps it alive after the hide, so the later comparison cannot be fooled
  // by a new view made at the same address.
  const std::shared_ptr<plat::ImageView> first = splash_->imageView();
  splash_->show(HBInvokedUrlCommand({}, "s1", "SplashScreen", "show"));
  EXPECT_EQ(splash_->imageView(), first)
      << "showing while shown makes nothing new";
  splash_->hide(HBInvokedUrlCommand({}, "s2", "SplashScreen", "hide"));
  EXPECT_FALSE(splash_->imageView());
  splash_->hide(HBInvokedUrlCommand({}, "s3", "SplashScreen", "hide"));
  EXPECT_FALSE(splash_->isVisible());
  splash_->show(HBInvokedUrlCommand({}, "s4", "SplashScreen", "show"));
  ASSERT_TRUE(splashInView());
  EXPECT_NE(splash_->imageView(), first) << "shown again with new views";
  // None of the four commands sends a result back to the page.
  EXPECT_TRUE(delegate_->answers.empty());
}

TEST_F(HBSplashScreenTest, SettingsChooseAutoHideIndicatorAndSpinner) {
  start({{"autohidesplashscreen", "false"},
         {"topactivityindicator", "whiteLarge"},
         {"showsplashscreenspinner", "NO"}});
  EXPECT_EQ(splash_->activityView()->style(),
            plat::ActivityIndicatorViewStyle::WhiteLarge);
  // The indicator is still created, with its style set, but it is not added to the view.
  EXPECT_EQ(splash_->activityView()->superview(), nullptr) << "no spinner";
  pageLoaded();
  EXPECT_TRUE(splash_->isVisible()) << "the page hides it itself";
  EXPECT_TRUE(splashInView());
}

TEST_F(HBSplashScreenTest, FadesOutOnTheVirtualClockOnlyWhenFadeIsSet) {
  struct Case {
    const char *name;
    Value::Dictionary settings;
    // Also the expected duration in seconds of the recorded transition when it is not 0.
    double fade; // 0: removed at once
  };
  const Case cases[] = {
      {"fade absent, duration ignored", {{"fadesplashscreenduration", "3"}}, 0},
      {"fade off",
       {{"fadesplashscreen", "false"}, {"fadesplashscreenduration", "3"}},
       0},
      {"fade with the default duration", {{"fadesplashscreen", "true"}}, 0.25},
      {"fade with its own duration",
       {{"fadesplashscreen", "YES"}, {"fadesplashscreenduration", "1.5"}},
       1.5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The recorder and the settings start empty for each case. Otherwise the duration of "3" from
    // the case before would still be set where the default of 0.25 is expected.
    plat::AnimationRecorder::shared().reset();
    delegate_->settingsValue = Value::dictionary();
    start(c.settings);
    // The test's own reference outlives the plugin's, so the view's parent can still be checked
    // once the plugin has let it go.
    std::shared_ptr<plat::ImageView> image = splash_->imageView();
    ASSERT_TRUE(image);
    pageLoaded();
    if (c.fade == 0) {
      EXPECT_FALSE(splash_->imageView());
      EXPECT_EQ(image->superview(), nullptr);
      continue;
    }
    const plat::AnimationRecord *fade =
        plat::AnimationRecorder::shared().last("transition");
    ASSERT_NE(fade, nullptr);
    EXPECT_DOUBLE_EQ(fade->duration, c.fade);
    EXPECT_EQ(fade->options, 0u);
    // The alpha takes its final value as soon as the animation begins; what waits for the end of
    // the fade is the removal from the view.
    EXPECT_EQ(image->alpha(), 0);
    EXPECT_EQ(image->superview(), controller()->view().get())
        << "still there while it fades";
    // The two steps stop on either side of the end: a fade of 1.5 seconds is looked at after 1.35
    // seconds, when the view must remain, and after 1.65, when it must be gone.
    runFor(c.fade * 0.9);
    EXPECT_TRUE(splash_->imageView());
    runFor(c.fade * 0.2);
    EXPECT_FALSE(splash_->imageView());
    EXPECT_EQ(image->superview(), nullptr);
    EXPECT_TRUE(controller()->view()->isUserInteractionEnabled());
  }
}

// The page may ask for the splash again while it fades out: it must stay.
TEST_F(HBSplashScreenTest, ShownAgainDuringTheFadeTheSplashStays) {
  start({{"fadesplashscreen", "true"}, {"fadesplashscreenduration", "1"}});
  pageLoaded();
  splash_->show(HBInvokedUrlCommand({}, "s1", "SplashScreen", "show"));
  // Two seconds go well past the end of the one-second fade, so its completion has had its chance
  // to remove the views.
  runFor(2);
  EXPECT_TRUE(splash_->isVisible());
  ASSERT_TRUE(splashInView());
  // The fade had set the alpha to 0, so being in the view is not enough: the splash must be opaque
  // again.
  EXPECT_EQ(splash_->imageView()->alpha(), 1);
  EXPECT_EQ(splash_->activityView()->alpha(), 1);
}

TEST_F(HBSplashScreenTest, ImageIsPlacedToCoverTheView) {
  // A smaller image is scaled to fill the 375 x 667 view.
  setLaunchImage(Value("Small"));
  start();
  // The larger of the ratios 375 / 100 = 3.75 and 667 / 200 = 3.335 is used for both sides, which
  // gives 375 x 750. The origin stays at the top left, so the extra 83 points lie below the view.
  EXPECT_EQ(splash_->imageView()->frame(), plat::Rect(0, 0, 375, 750));

  // Before system 7 an image of the screen's size moves up by the status bar.
  splash_->hide(HBInvokedUrlCommand({}, "h", "SplashScreen", "hide"));
  setLaunchImage(Value("Launch"));
  // The version is changed while the splash is hidden, so the next show places the image by the
  // older rule.
  plat::UIDevice::currentDevice().setSystemVersion("6.1");
  splash_->show(HBInvokedUrlCommand({}, "s", "SplashScreen", "show"));
  EXPECT_EQ(splash_->imageView()->frame(), plat::Rect(0, -20, 375, 667));

  // A change of the view's frame places the image again.
  plat::UIDevice::currentDevice().setSystemVersion("8.0");
  // The log is emptied so that the image name found below can come only from the frame change.
  log_.clear();
  // The frame is set to the value it already has, and that alone must place the image again. The
  // move from -20 back to 0 shows that the new system version was read.
  controller()->view()->setFrame(controller()->view()->frame());
  EXPECT_TRUE(log_.contains("image name: Launch"));
  EXPECT_EQ(splash_->imageView()->frame(), plat::Rect(0, 0, 375, 667));
}

// In landscape a phone turns the image a quarter and swaps its sides before
// scaling it to fill; a tablet places it as it is.
TEST_F(HBSplashScreenTest, LandscapeTurnsTheImageOnAPhoneOnly) {
  struct Case {
    const char *name;
    plat::InterfaceOrientation orientation;
    plat::InterfaceIdiom idiom;
    bool turned;
    plat::Size size;
  };
  // The 100 x 200 image in the 375 x 667 view.
  const Case cases[] = {
      {"phone, landscape left", plat::InterfaceOrientation::LandscapeLeft,
       plat::InterfaceIdiom::Phone, true, {1334, 667}},
      {"phone, landscape right", plat::InterfaceOrientation::LandscapeRight,
       plat::InterfaceIdiom::Phone, true, {1334, 667}},
      {"tablet, landscape", plat::InterfaceOrientation::LandscapeLeft,
       plat::InterfaceIdiom::Pad, false, {375, 750}},
      {"phone, upside down", plat::InterfaceOrientation::PortraitUpsideDown,
       plat::InterfaceIdiom::Phone, false, {375, 750}},
  };
  setLaunchImage(Value("Small"));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Orientation and idiom must be set before the splash is shown, since the image is turned and
    // sized at that point.
    plat::Application::sharedApplication().setStatusBarOrientation(
        c.orientation);
    plat::UIDevice::currentDevice().setUserInterfaceIdiom(c.idiom);
    showAfresh();
    ASSERT_TRUE(splashInView());
    const plat::AffineTransform transform = splash_->imageView()->transform();
    EXPECT_EQ(transform == plat::AffineTransform::makeRotation(
                               1.5707963267948966),
              c.turned);
    // An image that is not turned must have no transform at all, not merely one other than the
    // quarter turn.
    EXPECT_EQ(transform == plat::AffineTransform::identity(), !c.turned);
    // On a turned phone 100 x 200 becomes 200 x 100, and the larger of 375 / 200 = 1.875 and 667 /
    // 100 = 6.67 gives 1334 x 667. Unturned, the factor is 3.75 and the size 375 x 750.
    EXPECT_EQ(splash_->imageView()->bounds().size, c.size);
  }
  // Both values live in shared objects, so the last case, a phone held upside down, would
  // otherwise outlast the loop.
  plat::Application::sharedApplication().setStatusBarOrientation(
      plat::InterfaceOrientation::Portrait);
  plat::UIDevice::currentDevice().setUserInterfaceIdiom(
      plat::InterfaceIdiom::Phone);
}

TEST_F(HBSplashScreenTest,
       MissingLaunchImageLeavesAnEmptyImageViewAndAWarning) {
  // The first name has no file in the bundle; the second is absent, so Info.plist has no launch
  // image key and the warning prints "(null)".
  for (const Value &name : {Value("NoSuchImage"), Value()}) {
    SCOPED_TRACE(name.stringValue());
    setLaunchImage(name);
    log_.clear();
    showAfresh();
    ASSERT_TRUE(splashInView());
    EXPECT_EQ(splash_->imageView()->image(), nullptr);
    EXPECT_EQ(splash_->imageView()->frame(), plat::Rect());
    EXPECT_TRUE(log_.contains(
        "WARNING: The splashscreen image named " +
        (name.isAbsent() ? std::string("(null)") : name.asString()) +
        " was not found"));
  }
}

} // namespace
