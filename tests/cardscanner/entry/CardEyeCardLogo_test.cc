#include "cardscanner/entry/CardEyeCardLogo.h"

#include <gtest/gtest.h>

#include "platform/ui/screen.h"
#include "support/device_fixture.h"

namespace {

// The logos come from the scanner's own resource bundle, written out into the
// caches folder of a fresh device.
TEST(CardEyeCardLogo, EveryNetworkHasItsLogoAndNothingElseHasOne) {
  hbtest::TempDevice device;
  for (CardEyeCardType type : {CardEyeCardTypeAmex, CardEyeCardTypeVisa, CardEyeCardTypeMastercard,
                               CardEyeCardTypeDiscover, CardEyeCardTypeJCB}) {
    EXPECT_NE(CardEyeCardLogo::logoForCardType(type), nullptr) << type;
  }
  for (CardEyeCardType type : {CardEyeCardTypeUnrecognized, CardEyeCardTypeAmbiguous, static_cast<CardEyeCardType>('7')}) {
    EXPECT_EQ(CardEyeCardLogo::logoForCardType(type), nullptr) << type;
  }
}

TEST(CardEyeCardLogo, LogoIsTheBundlesImageForTheScreensScale) {
  hbtest::TempDevice device;
  auto logo = CardEyeCardLogo::logoForCardType(CardEyeCardTypeVisa);
  ASSERT_NE(logo, nullptr);
  // Drawn at 46×30 points; a 2x screen reads the double-resolution twin.
  const double scale = plat::Screen::mainScreen().scale();
  EXPECT_DOUBLE_EQ(logo->scale(), scale);
  EXPECT_DOUBLE_EQ(logo->size().width, 46.0);
  EXPECT_DOUBLE_EQ(logo->size().height, 30.0);
}

}  // namespace
