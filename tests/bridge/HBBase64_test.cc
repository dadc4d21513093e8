/*
 * Checks Base64 in both directions: bytes to text through the encoder, and text back to bytes
 * through the decoder. The encoder must use the standard alphabet with padding and write a single
 * line. The decoder is lenient: it drops characters outside the alphabet, needs no padding, and
 * ignores a leftover too short to make a byte. The last tests cover null buffers, explicit lengths
 * and the plainly named forms.
 */
#include "bridge/HBBase64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

plat::Data bytesOf(std::string_view text) { return plat::Data(text.begin(), text.end()); }

struct Rfc4648Case {
  const char* plain;
  const char* encoded;
};

// The test vectors of RFC 4648, section 10.
constexpr Rfc4648Case kRfc4648Cases[] = {
    {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
};

TEST(HBBase64, EncodesAndDecodesTheStandardVectors) {
  for (const Rfc4648Case& c : kRfc4648Cases) {
    plat::Data plain = bytesOf(c.plain);
    EXPECT_EQ(HBBase64Encode(plain.data(), plain.size()), c.encoded) << c.plain;
    EXPECT_EQ(HBBase64EncodedString(plain), c.encoded) << c.plain;
    EXPECT_EQ(HBBase64Decode(c.encoded), plain) << c.encoded;
  }
}

TEST(HBBase64, UsesTheStandardAlphabetAndRoundTripsEveryByte) {
  plat::Data all;
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<uint8_t>(i));
  std::string encoded = HBBase64EncodedString(all);
  EXPECT_NE(encoded.find('+'), std::string::npos);
  EXPECT_NE(encoded.find('/'), std::string::npos);
  // '=' belongs in the set: 256 bytes are 85 groups of three and one byte over, so the text ends
  // in padding.
  EXPECT_EQ(encoded.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
  EXPECT_EQ(HBDataFromBase64String(encoded), all);
}

TEST(HBBase64, WritesOneUnbrokenLineWhateverTheLength) {
  plat::Data long_input(3000, 0xA5);
  std::string encoded = HBBase64EncodedString(long_input);
  // 3000 bytes are 1000 groups of three, each written as four characters, which leaves no room for
  // line breaks or padding.
  EXPECT_EQ(encoded.size(), 4000u);
  EXPECT_EQ(encoded.find_first_of("\r\n"), std::string::npos);
}

struct LenientCase {
  const char* name;
  std::string_view text;
  const char* plain;
};

TEST(HBBase64, DecoderSkipsEverythingOutsideTheAlphabet) {
  // A lone last character carries only 6 bits, so "Zm9vY" yields just "foo". The literal with high
  // bytes is split in two because "\xFF9" would be read as one longer escape.
  const LenientCase cases[] = {
      {"empty text", "", ""},
      {"trailing line break", "Zm9vYmFy\n", "foobar"},
      {"trailing CRLF", "Zm9vYmFy\r\n", "foobar"},
      {"line breaks inside", "Zm9v\r\nYmFy", "foobar"},
      {"spaces and tabs", " Zm9v\tYmFy ", "foobar"},
      {"trailing padding after a complete group", "Zm9v====", "foo"},
      {"padding inside is skipped too", "Zm==9v", "foo"},
      {"bytes of 128 and above", "Zm\x80\xFF" "9v", "foo"},
      {"final group of three without padding", "Zm9vYmE", "fooba"},
      {"final group of two without padding", "Zm9vYg", "foob"},
      {"final group of two gives one byte", "Zg", "f"},
      {"final single character gives nothing", "Zm9vY", "foo"},
      {"only padding", "====", ""},
  };
  for (const LenientCase& c : cases) {
    EXPECT_EQ(HBBase64Decode(c.text), bytesOf(c.plain)) << c.name;
  }
}

TEST(HBBase64, DecoderMeasuresNulTerminatedTextWhenAskedTo) {
  EXPECT_EQ(HBBase64Decode("Zm9vYmFy", kHBBase64MeasureLength), bytesOf("foobar"));
  // An explicit length stops early, even mid-text.
  EXPECT_EQ(HBBase64Decode("Zm9vYmFy", 4), bytesOf("foo"));
  EXPECT_TRUE(HBBase64Decode(nullptr, kHBBase64MeasureLength).empty());
  // A null pointer gives no bytes even when a length is passed with it.
  EXPECT_TRUE(HBBase64Decode(nullptr, 12).empty());
}

TEST(HBBase64, EncoderTreatsANullBufferAsEmpty) { EXPECT_EQ(HBBase64Encode(nullptr, 5), ""); }

TEST(HBBase64, PlainNamedFormsForward) {
  EXPECT_EQ(dataFromBase64String("Zm9v"), bytesOf("foo"));
  EXPECT_EQ(base64EncodedString(bytesOf("foo")), "Zm9v");
}

}  // namespace
