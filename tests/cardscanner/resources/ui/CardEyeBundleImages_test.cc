/*
 * Checks how an image name is turned into a list of file names to try, and how an image is then
 * loaded from a bundle by that list. The device's idiom and screen scale decide which marks are
 * tried, and the mark on the file that is found decides the scale of the image. The loading test
 * therefore sets the device profile before it looks anything up.
 */
#include "cardscanner/resources/ui/CardEyeBundleImages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "cardscanner/support/bundle_archive.h"
#include "support/device_fixture.h"

using ::testing::ElementsAre;

namespace {

// One flat value fills all the pixels, since the tests tell the images apart by size alone.
plat::Data pngOfSize(int width, int height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width * height * 4), 0x80);
  return plat::Image::imageWithPixels(width, height, plat::Image::PixelFormat::Rgba8, pixels.data(),
                                      static_cast<size_t>(width * 4))
      ->pngData();
}

// The scale mark outranks the idiom mark, and both go before the extension. A scale of 2.6 is
// written as "@3x", because the marks are whole numbers.
TEST(CardEyeBundleImages, ImageCandidatesGoFromMostToLeastSpecific) {
  using plat::InterfaceIdiom;
  EXPECT_THAT(CardEyeBundleImages::imageCandidates("card_eye_logo.png", InterfaceIdiom::Phone, 2.0),
              ElementsAre("card_eye_logo@2x~iphone.png", "card_eye_logo@2x.png", "card_eye_logo~iphone.png",
                          "card_eye_logo.png"));
  EXPECT_THAT(CardEyeBundleImages::imageCandidates("CreditCardLogos/icon_visa_large.png", InterfaceIdiom::Pad, 2.6),
              ElementsAre("CreditCardLogos/icon_visa_large@3x~ipad.png", "CreditCardLogos/icon_visa_large@3x.png",
                          "CreditCardLogos/icon_visa_large~ipad.png", "CreditCardLogos/icon_visa_large.png"));
  // Scale 1 has no scale mark; a device that cannot tell counts as a phone.
  EXPECT_THAT(CardEyeBundleImages::imageCandidates("logo", InterfaceIdiom::Unspecified, 1.0),
              ElementsAre("logo~iphone", "logo"));
  // The dot in "dir.v2" belongs to the folder and must not be taken for an extension. A scale of 0
  // gets no mark, like scale 1.
  EXPECT_THAT(CardEyeBundleImages::imageCandidates("dir.v2/logo", InterfaceIdiom::Phone, 0.0),
              ElementsAre("dir.v2/logo~iphone", "dir.v2/logo"));
}

TEST(CardEyeBundleImages, ImageFoundUnderTheScaleMarkCarriesTheScreenScale) {
  hbtest::TempDevice device;
  ASSERT_TRUE(plat::DeviceProfile::update([](plat::DeviceProfile& profile) {
    profile.interfaceIdiom = plat::InterfaceIdiom::Phone;
    profile.screenScale = 2;
  }));
  hbtest::TempDir dir;
  std::shared_ptr<CardEyeBundle> bundle = CardEyeBundle::initPrivate(
      hbtest::cardEyeArchiveWith({{"card_eye_logo.png", pngOfSize(10, 4)}, {"card_eye_logo@2x.png", pngOfSize(20, 8)},
                   {"plain.png", pngOfSize(6, 6)}}),
      dir / "b.bundle");
  ASSERT_TRUE(bundle);

  // The bundle has no "~iphone" file, so the first candidate misses and "@2x" is found before the
  // plain name. Its 20 pixels at scale 2 make 10 points.
  std::shared_ptr<plat::Image> logo = CardEyeBundleImages::imageNamed(*bundle, "card_eye_logo.png");
  ASSERT_TRUE(logo);
  EXPECT_EQ(logo->pixelWidth(), 20);
  EXPECT_EQ(logo->scale(), 2.0);
  EXPECT_EQ(logo->size().width, 10.0);

  std::shared_ptr<plat::Image> plain = CardEyeBundleImages::imageNamed(*bundle, "plain.png");
  ASSERT_TRUE(plain);
  // Found only under its unmarked name, so it keeps scale 1 although the screen has scale 2.
  EXPECT_EQ(plain->scale(), 1.0);
  EXPECT_FALSE(CardEyeBundleImages::imageNamed(*bundle, "missing.png"));
}

}  // namespace
