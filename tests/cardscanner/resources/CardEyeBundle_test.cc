#include "cardscanner/resources/CardEyeBundle.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <filesystem>

#include "platform/foundation/files/file_operations.h"
#include "platform/foundation/plist/plist.h"
#include "platform/graphics/bitmap_context.h"
#include "support/device_fixture.h"

namespace fs = std::filesystem;
using ::testing::ElementsAre;

namespace {

plat::Data pngOfSize(int width, int height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width * height * 4), 0x80);
  return plat::Image::imageWithPixels(width, height, plat::Image::PixelFormat::Rgba8, pixels.data(),
                                      static_cast<size_t>(width * 4))
      ->pngData();
}

plat::Data archiveWith(const std::vector<std::pair<std::string, plat::Data>>& files) {
  plat::Value::Array entries;
  for (const auto& [path, bytes] : files) entries.push_back(plat::Value::array({path, bytes}));
  return plat::plist::write(plat::Value(entries), plat::plist::Format::Binary).value();
}

TEST(CardEyeBundle, PublicConstructorRaisesSingleton) {
  try {
    CardEyeBundle bundle;
    FAIL() << "constructed";
  } catch (const CardEyeSingletonException& exception) {
    EXPECT_STREQ(exception.name(), "Singleton");
    EXPECT_STREQ(exception.what(), "CardEyeBundle is a singleton object. Use +sharedInstance instead.");
  }
}

TEST(CardEyeBundle, WritesItsArchiveAndRewritesAMissingFolder) {
  hbtest::TempDir dir;
  const fs::path path = dir / "Caches" / "CardEyeBundle.bundle";
  std::shared_ptr<CardEyeBundle> bundle =
      CardEyeBundle::initPrivate(archiveWith({{"strings/en.strings", plat::Data{'x'}}}), path);
  ASSERT_TRUE(bundle);
  EXPECT_TRUE(fs::exists(path / "strings" / "en.strings"));

  fs::remove_all(path);
  std::shared_ptr<plat::Bundle> folder = bundle->NSBundle();
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->bundlePath(), path);
  EXPECT_TRUE(fs::exists(path / "strings" / "en.strings"));
}

TEST(CardEyeBundle, ADamagedArchiveOrAFailedWriteGivesNoBundle) {
  hbtest::TempDir dir;
  EXPECT_FALSE(CardEyeBundle::initPrivate(plat::Data{'n', 'o'}, dir / "a.bundle"));
  EXPECT_FALSE(CardEyeBundle::initPrivate(archiveWith({{"../escape", plat::Data{'x'}}}), dir / "b.bundle"));
  EXPECT_FALSE(fs::exists(dir / "escape"));
  ASSERT_TRUE(plat::files::writeAtomically(dir / "file", plat::Data{'x'}));
  EXPECT_FALSE(CardEyeBundle::initPrivate(archiveWith({{"a.png", plat::Data{'x'}}}), dir / "file" / "c.bundle"));
}

TEST(CardEyeBundle, SharedInstanceWritesTheEmbeddedArchiveToTheCaches) {
  hbtest::TempDevice device;
  std::shared_ptr<CardEyeBundle> shared = CardEyeBundle::sharedInstance();
  ASSERT_TRUE(shared);
  EXPECT_EQ(shared, CardEyeBundle::sharedInstance());
  EXPECT_EQ(shared->bundlePath().filename(), "CardEyeBundle.bundle");
  std::shared_ptr<plat::Bundle> folder = shared->NSBundle();
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->pathForResource("strings/en", "strings"));
}

TEST(CardEyeBundle, ImageCandidatesGoFromMostToLeastSpecific) {
  using plat::InterfaceIdiom;
  EXPECT_THAT(CardEyeBundle::imageCandidates("card_eye_logo.png", InterfaceIdiom::Phone, 2.0),
              ElementsAre("card_eye_logo@2x~iphone.png", "card_eye_logo@2x.png", "card_eye_logo~iphone.png",
                          "card_eye_logo.png"));
  EXPECT_THAT(CardEyeBundle::imageCandidates("CreditCardLogos/icon_visa_large.png", InterfaceIdiom::Pad, 2.6),
              ElementsAre("CreditCardLogos/icon_visa_large@3x~ipad.png", "CreditCardLogos/icon_visa_large@3x.png",
                          "CreditCardLogos/icon_visa_large~ipad.png", "CreditCardLogos/icon_visa_large.png"));
  // Scale 1 has no scale mark; a device that cannot tell counts as a phone.
  EXPECT_THAT(CardEyeBundle::imageCandidates("logo", InterfaceIdiom::Unspecified, 1.0),
              ElementsAre("logo~iphone", "logo"));
  EXPECT_THAT(CardEyeBundle::imageCandidates("dir.v2/logo", InterfaceIdiom::Phone, 0.0),
              ElementsAre("dir.v2/logo~iphone", "dir.v2/logo"));
}

TEST(CardEyeBundle, ImageFoundUnderTheScaleMarkCarriesTheScreenScale) {
  hbtest::TempDevice device;
  ASSERT_TRUE(plat::DeviceProfile::update([](plat::DeviceProfile& profile) {
    profile.interfaceIdiom = plat::InterfaceIdiom::Phone;
    profile.screenScale = 2;
  }));
  hbtest::TempDir dir;
  std::shared_ptr<CardEyeBundle> bundle = CardEyeBundle::initPrivate(
      archiveWith({{"card_eye_logo.png", pngOfSize(10, 4)}, {"card_eye_logo@2x.png", pngOfSize(20, 8)},
                   {"plain.png", pngOfSize(6, 6)}}),
      dir / "b.bundle");
  ASSERT_TRUE(bundle);

  std::shared_ptr<plat::Image> logo = bundle->imageNamed("card_eye_logo.png");
  ASSERT_TRUE(logo);
  EXPECT_EQ(logo->pixelWidth(), 20);
  EXPECT_EQ(logo->scale(), 2.0);
  EXPECT_EQ(logo->size().width, 10.0);

  std::shared_ptr<plat::Image> plain = bundle->imageNamed("plain.png");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->scale(), 1.0);
  EXPECT_FALSE(bundle->imageNamed("missing.png"));
}

TEST(CardEyeBundle, SelfTestError) {
  plat::Error error = CardEyeBundle::selfTestErrorWithMessage("broken");
  EXPECT_EQ(error.domain, "CardEyeBundle");
  EXPECT_EQ(error.code, -1);
  EXPECT_EQ(error.localizedDescription(), "broken");
}

}  // namespace
