/*
 * Exercises two card records: the full one, with number, expiry, security code, postal code and
 * image, and the scan result that holds the digits and their position. The redacted text, the
 * network and the description all follow from the stored fields. Several tests therefore change
 * fields on one object and ask again, which would expose a stale derived value. Names of networks
 * come from a resource bundle, so the tests that need them first set up a temporary device.
 */
#include "cardscanner/core/CardEyeCreditCardInfo.h"

#include <gtest/gtest.h>

#include <string>

#include "cardscanner/core/CardEyeReadCardInfo.h"
#include "support/device_fixture.h"

namespace {

// Builds the expected mask. The bullet takes several bytes in UTF-8, so it is appended as a
// string, and count is the number of bullets, not of bytes.
std::string bullets(size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += "\u2022";
  return text;
}

// Length is counted in UTF-16 units and the number of bullets is that length minus four, so texts
// of up to four units stay readable. The last case has six units, which gives two bullets; its
// four-unit tail would begin at the second half of the pair, so the tail starts one unit earlier
// and shows five.
TEST(CardEyeCreditCardInfo, RedactsAllButTheLastFourCharacters) {
  const struct {
    std::string number;
    std::string redacted;
  } cases[] = {
      {"4111111111111111", bullets(12) + "1111"},
      {"378282246310005", bullets(11) + "0005"},
      {"1234", "1234"},
      {"12345", bullets(1) + "2345"},
      {"123", "123"},
      {"", ""},
      // Characters are counted as the platform counts them, and the kept tail
      // never cuts a character in half.
      {"\u00e9\u00e91234", bullets(2) + "1234"},
      {"12\U0001F4B3" "5", bullets(1) + "2\U0001F4B3" "5"},  // five units, tail of four
      {"1\U0001F4B3" "234", bullets(2) + "\U0001F4B3" "234"},  // the tail would start inside the pair
  };
  CardEyeCreditCardInfo info;
  for (const auto& c : cases) {
    info.setCardNumber(c.number);
    EXPECT_EQ(info.redactedCardNumber(), c.redacted) << c.number;
  }
}

// The type is not set anywhere here; it is derived from the digits. A lone 3 fits more than one
// network and stays ambiguous until more digits arrive.
TEST(CardEyeCreditCardInfo, CardTypeFollowsTheNumber) {
  CardEyeCreditCardInfo info;
  EXPECT_EQ(info.cardType(), CardEyeCardTypeUnrecognized);
  info.setCardNumber("4111111111111111");
  EXPECT_EQ(info.cardType(), CardEyeCardTypeVisa);
  info.setCardNumber("3");
  EXPECT_EQ(info.cardType(), CardEyeCardTypeAmbiguous);
  info.setCardNumber("371449635398431");
  EXPECT_EQ(info.cardType(), CardEyeCardTypeAmex);
}

// The upper bound alone is clamped: 13 and UINT64_MAX are stored as 12, while 0 passes through and
// is also what an unset month reads as.
TEST(CardEyeCreditCardInfo, ExpiryMonthIsNeverAboveTwelve) {
  CardEyeCreditCardInfo info;
  const struct {
    uint64_t set;
    uint64_t stored;
  } cases[] = {{0, 0}, {1, 1}, {12, 12}, {13, 12}, {UINT64_MAX, 12}};
  for (const auto& c : cases) {
    info.setExpiryMonth(c.set);
    EXPECT_EQ(info.expiryMonth(), c.stored) << c.set;
  }
}

// Both setters write one shared value, so the last write wins under either name.
TEST(CardEyeCreditCardInfo, ZipIsTheSamePropertyAsThePostalCode) {
  CardEyeCreditCardInfo info;
  info.setZip("94110");
  EXPECT_EQ(info.postalCode(), "94110");
  info.setPostalCode("SW1A 1AA");
  EXPECT_EQ(info.zip(), "SW1A 1AA");
}

// The expiry is printed even when unset, whereas the security code and the postal code appear only
// when they are not empty. Setting the code back to an empty string removes its segment again.
TEST(CardEyeCreditCardInfo, DescriptionNamesTheNetworkAndShowsOnlyWhatIsPresent) {
  hbtest::TempDevice device;
  CardEyeCreditCardInfo info;
  info.setCardNumber("4111111111111111");
  info.setExpiryMonth(5);
  info.setExpiryYear(2030);
  EXPECT_EQ(info.description(), "{Visa " + bullets(12) + "1111; expiry: 5/2030}");

  info.setCvv("123");
  EXPECT_EQ(info.description(), "{Visa " + bullets(12) + "1111; expiry: 5/2030; cvv: 123}");

  info.setPostalCode("94110");
  EXPECT_EQ(info.description(), "{Visa " + bullets(12) + "1111; expiry: 5/2030; cvv: 123; postal code: 94110}");

  info.setCvv("");
  EXPECT_EQ(info.description(), "{Visa " + bullets(12) + "1111; expiry: 5/2030; postal code: 94110}");

  // Two digits name no network and are too short to mask, so the empty name leaves a bare space
  // after the brace and the expiry shows its zero defaults.
  CardEyeCreditCardInfo unknown;
  unknown.setCardNumber("12");
  EXPECT_EQ(unknown.description(), "{ 12; expiry: 0/0}");
}

// The names come from the scanner's own resource bundle, written out into the
// caches folder of a fresh device; the logos are named for the screens to load.
TEST(CardEyeCreditCardInfo, DisplayNamesAndLogosExistOnlyForNetworks) {
  hbtest::TempDevice device;
  const struct {
    int64_t type;
    const char* english;
    const char* japanese;
    const char* logo;
  } cases[] = {{CardEyeCardTypeAmex, "American Express", "アメリカン・エキスプレス", "CreditCardLogos/icon_amex_large.png"},
               {CardEyeCardTypeVisa, "Visa", "VISA", "CreditCardLogos/icon_visa_large.png"},
               {CardEyeCardTypeMastercard, "MasterCard", "マスターカード", "CreditCardLogos/icon_mastercard_large.png"},
               {CardEyeCardTypeDiscover, "Discover", "ディスカバー", "CreditCardLogos/icon_discover.png"},
               {CardEyeCardTypeJCB, "JCB", "JCB", "CreditCardLogos/icon_jcb_large.png"},
               {CardEyeCardTypeUnrecognized, "", "", ""},
               {CardEyeCardTypeAmbiguous, "", "", ""},
               {'7', "", "", ""}};
  // The unrecognised and ambiguous types, and the value '7' that matches no network, give empty
  // strings instead of failing, so callers can show the result without a check.
  for (const auto& c : cases) {
    auto type = static_cast<CardEyeCardType>(c.type);
    EXPECT_EQ(CardEyeCreditCardInfo::displayStringForCardType(type, "en"), c.english) << c.type;
    EXPECT_EQ(CardEyeCreditCardInfo::displayStringForCardType(type, "ja"), c.japanese) << c.type;
    EXPECT_EQ(CardEyeCreditCardInfo::logoNameForCardType(type), c.logo) << c.type;
  }
}

// The copy needs its own image object and its own pixel buffer, since sharing either would let a
// later change to the source reach the copy.
TEST(CardEyeCreditCardInfo, CopyTakesOverEveryFieldWithItsOwnImage) {
  auto image = std::make_shared<CardEyeBitmapImage>();
  image->width = 2;
  image->height = 1;
  image->bytesPerRow = 2;
  image->pixels = {10, 20};

  CardEyeCreditCardInfo info;
  info.setCardNumber("4111111111111111");
  info.setExpiryMonth(7);
  info.setExpiryYear(2031);
  info.setCvv("321");
  info.setPostalCode("10115");
  info.setScanned(true);
  info.setCardImage(image);

  std::shared_ptr<CardEyeCreditCardInfo> copy = info.copy();
  EXPECT_EQ(copy->cardNumber(), "4111111111111111");
  EXPECT_EQ(copy->expiryMonth(), 7u);
  EXPECT_EQ(copy->expiryYear(), 2031u);
  EXPECT_EQ(copy->cvv(), "321");
  EXPECT_EQ(copy->postalCode(), "10115");
  EXPECT_TRUE(copy->scanned());
  ASSERT_NE(copy->cardImage(), nullptr);
  EXPECT_NE(copy->cardImage(), info.cardImage());
  EXPECT_EQ(copy->cardImage()->pixels, image->pixels);

  // The copy lives on its own.
  info.setCardNumber("5500000000000004");
  // Written through the pointer the test kept; the copy still reads 10, so its pixels live in a
  // separate buffer.
  image->pixels[0] = 99;
  EXPECT_EQ(copy->cardNumber(), "4111111111111111");
  EXPECT_EQ(copy->cardImage()->pixels[0], 10);

  // Having no image is a normal state and is copied as null.
  CardEyeCreditCardInfo withoutImage;
  EXPECT_EQ(withoutImage.copy()->cardImage(), nullptr);
}

// Expiry and the flipped flag are not passed to the factory, so they read as zero and false.
TEST(CardEyeReadCardInfo, CarriesTheDigitsAndWhereTheySit) {
  auto info = CardEyeReadCardInfo::cardInfoWithNumber("4111111111111111", {31, 52, 73}, 160);
  EXPECT_EQ(info->numbers(), "4111111111111111");
  EXPECT_EQ(info->xOffsets(), (std::vector<uint16_t>{31, 52, 73}));
  EXPECT_EQ(info->yOffset(), 160u);
  EXPECT_EQ(info->expiryMonth(), 0u);
  EXPECT_EQ(info->expiryYear(), 0u);
  EXPECT_FALSE(info->isFlipped());
}

}  // namespace
