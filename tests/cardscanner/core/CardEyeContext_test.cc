/*
 * Checks how a context, its config and the analytics report share state. An option set on the
 * context is read back from the config, and one set on the config shows through the context. The
 * analytics part puts a hand-built state into a scanner, hands that scanner to the report and
 * checks the dictionary that comes back, including the order of the recent frames and the limit on
 * how many are listed.
 */
#include "cardscanner/core/CardEyeContext.h"

#include <gtest/gtest.h>

#include "cardscanner/core/CardEyeAnalytics.h"
#include "cardscanner/core/CardEyeCardScanner.h"

namespace {

TEST(CardEyeContext, ANewContextCollectsCvvAndExpiryAndReadsTheNumber) {
  CardEyeContext context;
  EXPECT_TRUE(context.collectCVV());
  EXPECT_TRUE(context.collectExpiry());
  EXPECT_FALSE(context.collectPostalCode());
  EXPECT_FALSE(context.maskManualEntryDigits());
  EXPECT_TRUE(context.allowFreelyRotatingCardGuide());
  EXPECT_EQ(context.detectionMode(), CardEyeDetectionModeCardImageAndNumber);
  EXPECT_EQ(context.config()->scannedImageDuration(), 0.0);
  EXPECT_EQ(context.scannedImageDuration(), 0.0);
  EXPECT_FALSE(context.guideColor().has_value());
  EXPECT_FALSE(context.languageOrLocale().has_value());
  ASSERT_NE(context.scanReport(), nullptr);
  EXPECT_EQ(context.scanReport()->context(), nullptr);
}

TEST(CardEyeContext, ForwardedOptionsLiveInTheConfig) {
  CardEyeContext context;
  const auto& config = context.config();
  context.setDetectionMode(CardEyeDetectionModeAutomatic);
  EXPECT_EQ(config->detectionMode(), CardEyeDetectionModeAutomatic);
  // The other direction: a change made straight on the config must show through the context, so
  // the context can't answer from a cached copy.
  config->setDetectionMode(CardEyeDetectionModeCardImageOnly);
  EXPECT_EQ(context.detectionMode(), CardEyeDetectionModeCardImageOnly);

  context.setLanguageOrLocale("zh-Hans");
  context.setScanInstructions("Hold the card here");
  context.setGuideColor(plat::Color{1, 0, 0, 1});
  context.setHideCardEyeLogo(true);
  context.setAllowFreelyRotatingCardGuide(false);
  EXPECT_EQ(config->languageOrLocale(), "zh-Hans");
  EXPECT_EQ(config->scanInstructions(), "Hold the card here");
  EXPECT_EQ(config->guideColor(), (plat::Color{1, 0, 0, 1}));
  EXPECT_TRUE(config->hideCardEyeLogo());
  EXPECT_FALSE(config->allowFreelyRotatingCardGuide());
  config->setScannedImageDuration(0.1);
  EXPECT_EQ(context.scannedImageDuration(), 0.1);

  // A report set on the config takes the place of the one a new context starts with, and the
  // context hands back that same object.
  auto report = CardEyeAnalytics::initWithContext({});
  config->setScanReport(report);
  EXPECT_EQ(context.scanReport(), report);
}

TEST(CardEyeAnalytics, ScanParametersCountFramesAndListTheRecentOnes) {
  CardEyeAnalytics report({});
  // Without a scanner there is still a dictionary, holding a zero count and no list of recent
  // frames.
  EXPECT_EQ(report.scanParams(nullptr), plat::Value::dictionary({{"num_frames_scanned", plat::Value(0)}}));

  CardEyeCardScanner scanner;
  CsScannerState state = scanner.scannerState();
  state.session_analytics.num_frames_scanned = 3;
  state.session_analytics.frames_ring_start = 1;
  // An index of 100 plus the slot makes the order readable. With 3 frames counted and the start at
  // slot 1, the slots taken are 1, 2 and (1 + 2) % 3 = 0.
  for (uint32_t i = 0; i < kCsFramesRingSize; ++i) state.session_analytics.frames_ring[i].frame_index = 100 + i;
  scanner.setScannerState(state);
  plat::Value params = report.scanParams(&scanner);
  EXPECT_EQ(params["num_frames_scanned"].integerValue(), 3);
  ASSERT_EQ(params["recent_frames"].size(), 3u);
  // From the ring's start, wrapping at the number of entries taken.
  EXPECT_EQ(params["recent_frames"][0]["frame_index"].integerValue(), 101);
  EXPECT_EQ(params["recent_frames"][1]["frame_index"].integerValue(), 102);
  EXPECT_EQ(params["recent_frames"][2]["frame_index"].integerValue(), 100);

  // The count can outgrow the list: 250 scanned frames still list 20 entries.
  state.session_analytics.num_frames_scanned = 250;
  scanner.setScannerState(state);
  EXPECT_EQ(report.scanParams(&scanner)["recent_frames"].size(), 20u);
}

}  // namespace
