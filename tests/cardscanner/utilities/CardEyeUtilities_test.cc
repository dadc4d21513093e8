/*
 * Checks the card scanner's small helpers one at a time, without a camera session or a scan: the
 * version text, the choice whether a camera can be used, the reading of version and status bar
 * settings, the block run without animation, and the blurred picture of the screen. The pure
 * functions are fed their inputs directly, while the camera answer, the transaction state and the
 * key window belong to the whole process, so those tests allow for earlier state or check that it
 * is restored.
 */
#include "cardscanner/CardEyeUtilities.h"

#include <gtest/gtest.h>

#include <regex>

#include "cardscanner/CardEyeMacros.h"
#include "cardscanner/CardEyePerformWithoutAnimation.h"
#include "cardscanner/video/CardEyeDevice.h"
#include "platform/foundation/log/log.h"
#include "platform/ui/transaction.h"
#include "platform/ui/window.h"
#include "support/device_fixture.h"

namespace {

TEST(CardEyeUtilities, LibraryVersionNamesTheBuild) {
  EXPECT_TRUE(std::regex_match(CardEyeUtilities::libraryVersion(),
                               std::regex(R"(4\.0\.0 \[Dec\.1\.2014-[0-9a-f]{4}\])")))
      << CardEyeUtilities::libraryVersion();
  // The spaces of the date become dots, and four hex digits follow the dash.
  EXPECT_EQ(CardEyeUtilities::buildTag("Dec 11 2014", ""), "Dec.11.2014-d41d");
}

TEST(CardEyeUtilities, CameraUseNamesWhatIsMissing) {
  const struct {
    bool framework, camera, canRead;
    const char* logLine;
  } cases[] = {{true, true, true, nullptr},
               {false, true, false, "cardeye: AVFoundation not present -- can't use camera"},
               {false, false, false, "cardeye: AVFoundation not present -- can't use camera"},
               {true, false, false, "cardeye: Video camera not present -- can't use camera"}};
  for (const auto& c : cases) {
    // A missing framework decides before the camera does: (false, true) and (false, false) give
    // the same log line.
    const auto use = CardEyeUtilities::cameraUseFor(c.framework, c.camera);
    EXPECT_EQ(use.canRead, c.canRead) << c.framework << c.camera;
    EXPECT_STREQ(use.logLine, c.logLine) << c.framework << c.camera;
  }
}

TEST(CardEyeUtilities, CameraAnswerIsWorkedOutOnceAndFollowsTheDevice) {
  plat::LogCapture log;
  const bool first = CardEyeUtilities::canReadCardWithCamera();
  EXPECT_EQ(first, CardEyeDevice::hasVideoCamera());
  EXPECT_EQ(CardEyeUtilities::canReadCardWithCamera(), first);
  // Zero lines is right too: a camera may be present, or an earlier call in this process may have
  // logged already. Two would mean the second call repeated the check.
  EXPECT_LE(log.count("can't use camera"), 1u);
}

TEST(CardEyeMacros, MajorVersionAndStatusBar) {
  const std::pair<const char*, int> versions[] = {{"8.1.2", 8}, {"7", 7}, {"10.0", 10}, {"", 0}, {"beta", 0}};
  for (const auto& [text, major] : versions) EXPECT_EQ(CardEyeMacros::majorVersionOf(text), major) << text;

  // At 6 the answer is yes although the setting says false; at 7 an absent setting means no.
  EXPECT_TRUE(CardEyeMacros::viewControllerBasedStatusBar(6, plat::Value(false)));
  EXPECT_FALSE(CardEyeMacros::viewControllerBasedStatusBar(7, plat::Value()));
  EXPECT_TRUE(CardEyeMacros::viewControllerBasedStatusBar(8, plat::Value(true)));
  EXPECT_TRUE(CardEyeMacros::viewControllerBasedStatusBar(8, plat::Value("YES")));
  EXPECT_EQ(CardEyeMacros::localSettingForKey("k", 1, 2), plat::Value(2));
}

TEST(CardEyePerformWithoutAnimation, RunsTheBlockWithActionsDisabled) {
  bool disabledInside = false;
  CardEyePerformWithoutAnimation([&] {
    disabledInside = plat::Transaction::disableActions();
    EXPECT_EQ(plat::Transaction::depth(), 1);
  });
  EXPECT_TRUE(disabledInside);
  EXPECT_FALSE(plat::Transaction::disableActions());
  EXPECT_EQ(plat::Transaction::depth(), 0);

  // The exception must reach the caller, yet the transaction may not stay open, or actions would
  // stay disabled for later code.
  EXPECT_THROW(CardEyePerformWithoutAnimation([] { throw std::runtime_error("x"); }), std::runtime_error);
  EXPECT_EQ(plat::Transaction::depth(), 0) << "committed even when the block throws";
}

TEST(CardEyeUtilities, BlurredSnapshotCoversTheKeyWindow) {
  hbtest::TempDevice device;
  auto window = std::make_shared<plat::Window>(plat::Rect(0, 0, 40, 30));
  window->setBackgroundColor(plat::Color::whiteColor());
  auto black = std::make_shared<plat::View>(plat::Rect(0, 0, 20, 30));
  black->setBackgroundColor(plat::Color::blackColor());
  window->addSubview(black);
  // The helper takes no window, so this one has to be the key window before the call.
  window->makeKeyAndVisible();

  std::shared_ptr<plat::ImageView> view = CardEyeUtilities::blurredScreenImageView();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->frame(), window->bounds());
  ASSERT_TRUE(view->image());
  const std::shared_ptr<plat::Image>& image = view->image();
  EXPECT_EQ(image->pixelWidth(), 40);
  EXPECT_EQ(image->pixelHeight(), 30);
  // Far from the edge the colours stay; at the edge they are mixed.
  EXPECT_LT(image->pixelAt(2, 15).red, 20);
  EXPECT_GT(image->pixelAt(37, 15).red, 235);
  // Black covers columns 0 to 19, so column 20 is the first white one and would read 255 without
  // the blur.
  const int edge = image->pixelAt(20, 15).red;
  EXPECT_GT(edge, 20);
  EXPECT_LT(edge, 235);
}

}  // namespace
