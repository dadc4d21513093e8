/*
 * Checks the card scanner's string helpers against fixed results: MD5 as hex, URL encoding, query
 * strings built on that encoding, and Base64 in both directions. The tests share nothing but a
 * helper that turns text into bytes, and can run in any order.
 */
#include "cardscanner/resources/CardEyeString.h"
#include "cardscanner/resources/CardEyeLinkerFlagProbe.h"

#include <gtest/gtest.h>

namespace {

plat::Data bytesOf(std::string_view text) { return plat::Data(text.begin(), text.end()); }

TEST(CardEyeLinkerFlagProbe, TheScannersHelpersAreAlwaysLinkedIn) { EXPECT_TRUE(testForObjCLinkerFlag()); }

// The 16 bytes of a digest always make 32 digits, so a byte below 16 must keep its leading zero.
TEST(CardEyeString, Md5IsLowerCaseHex) {
  EXPECT_EQ(CardEyeString::md5(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(CardEyeString::md5("15:24:11").size(), 32u);
  EXPECT_EQ(CardEyeString::md5("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6");
}

// Escaping works on UTF-8 bytes, so "é" becomes two escapes, and a space becomes "%20" and not
// "+". The characters in the first check, "#" among them, pass through unchanged.
TEST(CardEyeString, UrlEncodingEscapesEveryReservedCharacter) {
  EXPECT_EQ(CardEyeString::stringByURLEncodingAllCharactersInString("aZ09!#'*-._"), "aZ09!#'*-._");
  EXPECT_EQ(CardEyeString::stringByURLEncodingAllCharactersInString("&()<>@,;:\\\"/[]?=+$|^~`{} %"),
            "%26%28%29%3C%3E%40%2C%3B%3A%5C%22%2F%5B%5D%3F%3D%2B%24%7C%5E%7E%60%7B%7D%20%25");
  EXPECT_EQ(CardEyeString::stringByURLEncodingAllCharactersInString("é\n"), "%C3%A9%0A");
}

// Keys and values are encoded separately, so the "&" inside a value cannot split the pair. A list
// repeats its key for each item, a map puts the inner key in encoded brackets, and null keeps the
// key with nothing after "=".
TEST(CardEyeString, QueryStringFromADictionary) {
  plat::Value::Dictionary query{
      {"a b", "x&y"},
      {"list", plat::Value::array({1, "two"})},
      {"map", plat::Value::dictionary({{"k", "v"}})},
      {"none", plat::Value::null()},
  };
  EXPECT_EQ(CardEyeString::queryStringWithDictionary(query),
            "a%20b=x%26y&list=1&list=two&map%5Bk%5D=v&none=");
  EXPECT_EQ(CardEyeString::queryStringWithDictionary({}), "");
}

// The 27 bytes give 36 characters without padding. With length 10 the count runs 4, 8, 12 and
// breaks at 12. Three such lines use up the text, so it ends in a break; with 16 the last 4
// characters fall short and get none.
TEST(CardEyeString, Base64RoundTripsWithAndWithoutLineBreaks) {
  const plat::Data data = bytesOf("Many hands make light work.");
  EXPECT_EQ(CardEyeString::stringByBase64EncodingData(data), "TWFueSBoYW5kcyBtYWtlIGxpZ2h0IHdvcmsu");
  // The count of characters on a line goes up four at a time: the break
  // follows the group that reaches the length or passes it.
  const std::pair<size_t, const char*> lines[] = {
      {12, "TWFueSBoYW5k\ncyBtYWtlIGxp\nZ2h0IHdvcmsu\n"},
      {10, "TWFueSBoYW5k\ncyBtYWtlIGxp\nZ2h0IHdvcmsu\n"},
      {16, "TWFueSBoYW5kcyBt\nYWtlIGxpZ2h0IHdv\ncmsu"},
      {3, "TWFu\neSBo\nYW5k\ncyBt\nYWtl\nIGxp\nZ2h0\nIHdv\ncmsu\n"},
      {100, "TWFueSBoYW5kcyBtYWtlIGxpZ2h0IHdvcmsu"},
  };
  for (const auto& [length, text] : lines) {
    EXPECT_EQ(CardEyeString::stringByBase64EncodingData(data, length), text) << length;
    EXPECT_EQ(CardEyeString::decodeBase64WithString(text), data) << length;
  }
  EXPECT_EQ(CardEyeString::decodeBase64WithString("TWFueSBo\nYW5kcyBt YWtl\tIGxp\r\nZ2h0IHdv\fcmsu"), data);

  // No value means the text was refused, which differs from the empty text: that decodes to empty
  // data. Missing padding is accepted, misplaced padding is not.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"TWE=", "Ma"}, {"TQ==", "M"}, {"TWE", "Ma"}, {"", ""},
      {"T=E=", std::nullopt},   // padding second in a group
      {"TW*=", std::nullopt},   // outside the alphabet
      {"TW-E", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    std::optional<plat::Data> decoded = CardEyeString::decodeBase64WithString(text);
    ASSERT_EQ(decoded.has_value(), expected.has_value());
    if (expected) {
      EXPECT_EQ(*decoded, bytesOf(*expected));
    }
  }
}

}  // namespace
