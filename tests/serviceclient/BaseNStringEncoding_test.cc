/*
 * Runs one set of base-N encoding checks against the facade types listed in sctest::Facades. The
 * fixture maps short names to factory functions; a test asks it for an encoder, then compares
 * encode and decode with fixed texts or with each other. A text that cannot be decoded gives an
 * empty result, which the tests read as false. Settings such as padding, synonyms and ignored
 * characters belong to the encoder object, so a test that changes them keeps its own encoder in a
 * variable.
 */
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "serviceclient/facades.h"

namespace {

plat::Data bytes(std::string_view text) { return plat::Data(text.begin(), text.end()); }

template <typename Facade>
class BaseNStringEncodingTest : public ::testing::Test {
 protected:
  using Encoding = typename Facade::StringEncoding;

  struct Named {
    const char* name;
    std::function<Encoding()> make;
  };
  // The table holds the factories, not finished encoders, so an encoder comes into being only when
  // make() is called, and a setting changed on one does not reach the next.
  static std::vector<Named> readyMade() {
    return {{"binary", &Encoding::binaryStringEncoding},
            {"hex", &Encoding::hexStringEncoding},
            {"base32", &Encoding::rfc4648Base32StringEncoding},
            {"base32hex", &Encoding::rfc4648Base32HexStringEncoding},
            {"crockford", &Encoding::crockfordBase32StringEncoding},
            {"base64", &Encoding::rfc4648Base64StringEncoding},
            {"base64websafe", &Encoding::rfc4648Base64WebsafeStringEncoding}};
  }
  // Names are compared by content. A misspelt name throws, which gtest reports as a failure,
  // instead of letting a case run with the wrong alphabet.
  static Encoding byName(std::string_view name) {
    for (const Named& named : readyMade()) {
      if (name == named.name) return named.make();
    }
    throw std::invalid_argument("no such encoding");
  }
};
TYPED_TEST_SUITE(BaseNStringEncodingTest, sctest::Facades, sctest::FacadeNames);

TYPED_TEST(BaseNStringEncodingTest, EncodesWithEveryAlphabet) {
  struct Case {
    const char* encoding;
    plat::Data input;
    std::string text;
  };
  // Bits are taken from the top and the last group is filled with zeros. For {0xFB, 0xFF} in
  // base64 that is 111110 111111 111100, or 62, 63 and 60, giving "+/8" and one "=" to complete
  // four characters. In base32, 0x66 is 01100 11000, or 12 and 24: "MY", "CO" and "CR" in the
  // three alphabets, and Crockford adds no padding.
  const Case cases[] = {
      {"base64", bytes("abc"), "YWJj"},
      {"base64", bytes("ab"), "YWI="},
      {"base64", bytes("a"), "YQ=="},
      {"base64", bytes(""), ""},
      {"base64", {0xFB, 0xFF}, "+/8="},
      {"base64websafe", {0xFB, 0xFF}, "-_8="},
      {"base32", {0x66}, "MY======"},
      {"base32", bytes("foobar"), "MZXW6YTBOI======"},
      {"base32", bytes("fooba"), "MZXW6YTB"},
      {"base32hex", {0x66}, "CO======"},
      {"base32hex", bytes("foobar"), "CPNMUOJ1E8======"},
      {"crockford", {0x66}, "CR"},
      {"crockford", {0xFF, 0xFF}, "ZZZG"},
      {"hex", {0xAB, 0x01}, "AB01"},
      {"binary", {0xA5}, "10100101"},
  };
  for (const Case& c : cases) {
    const auto encoding = TestFixture::byName(c.encoding);
    EXPECT_EQ(encoding.encode(c.input), c.text) << c.encoding;
    EXPECT_EQ(encoding.decode(c.text), c.input) << c.encoding << " " << c.text;
  }
  EXPECT_EQ(TestFixture::byName("base64").encodeString("\u00e9"), "w6k=");
}

TYPED_TEST(BaseNStringEncodingTest, EveryReadyMadeEncoderRoundTrips) {
  for (const auto& named : TestFixture::readyMade()) {
    const auto encoding = named.make();
    // Twenty bytes pass through all the leftover lengths of a three-byte base64 group and a
    // five-byte base32 group, as well as the empty input.
    for (size_t length = 0; length <= 20; ++length) {
      plat::Data data;
      for (size_t i = 0; i < length; ++i) data.push_back(static_cast<uint8_t>(i * 37 + length * 11));
      const std::string text = encoding.encode(data);
      EXPECT_EQ(encoding.decode(text), data) << named.name << " length " << length << " " << text;
    }
  }
}

TYPED_TEST(BaseNStringEncodingTest, DecodesSynonymsAndIgnoredCharacters) {
  struct Case {
    const char* encoding;
    std::string text;
    plat::Data expected;
  };
  // Crockford "10" stands for 00001 00000: the first eight bits are 0x08 and the two left over are
  // zero, as decoding requires.
  const Case cases[] = {
      {"hex", "ab", {0xAB}},
      {"hex", "aB01", {0xAB, 0x01}},
      {"crockford", "cr", {0x66}},
      {"crockford", "10", {0x08}},
      {"crockford", "iO", {0x08}},  // i, I, l and L read as 1; o and O as 0
      {"crockford", "Lo", {0x08}},
      {"base64", "YQ", bytes("a")},  // padding is not required
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TestFixture::byName(c.encoding).decode(c.text), c.expected) << c.encoding << " " << c.text;
  }
  auto base64 = TestFixture::byName("base64");
  EXPECT_FALSE(base64.decode("YW\nJj"));
  EXPECT_TRUE(base64.ignoreCharacters("\n "));
  EXPECT_EQ(base64.decode("YW\nJj Y Q=="), bytes("abca"));
  EXPECT_FALSE(TestFixture::byName("base64").decode("YW\nJj")) << "ready-made encoders are fresh copies";
}

TYPED_TEST(BaseNStringEncodingTest, RejectsInvalidText) {
  struct Case {
    const char* encoding;
    std::string text;
  };
  // Leftover bits decide several cases. "YR==" is 011000 010001: eight bits make "a" and 0001
  // remains, so it is refused, while "YQ==" leaves 0000. "MZ======" fails the same way with 01
  // left over.
  const Case cases[] = {
      {"base64", "YQ==YQ"},  // data after padding
      {"base64", "YR=="},    // unused bits that are not zero
      {"base64", "YWJ!"},
      {"base64", "YQ==\xc3\xa9"},  // not ASCII
      {"base64", "-_8="},          // the web-safe letters are not in the standard alphabet
      {"base64websafe", "+/8="},
      {"hex", "A"},         // half a byte
      {"hex", "G0"},
      {"binary", "1010101"},  // seven bits that are not all zero
      {"base32", "MZ======"},
      {"crockford", "U0"},  // U is not in the alphabet
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(TestFixture::byName(c.encoding).decode(c.text)) << c.encoding << " " << c.text;
  }
}

TYPED_TEST(BaseNStringEncodingTest, CustomAlphabets) {
  using Encoding = typename TestFixture::Encoding;
  // The length must be a power of two above one, without repeats: "abcdefga" has a valid length of
  // eight and fails for its second "a". The last literal is split so that "0" is not read as part
  // of the hex escape.
  for (const std::string alphabet : {"", "a", "abc", "aa", "abcdefga", "\xc3\xa9" "0"}) {
    EXPECT_FALSE(Encoding::stringEncodingWithString(alphabet)) << alphabet;
  }
  std::string all(128, '\0');
  for (int i = 0; i < 128; ++i) all[static_cast<size_t>(i)] = static_cast<char>(i);
  std::optional<Encoding> seven = Encoding::stringEncodingWithString(all);
  ASSERT_TRUE(seven);
  const plat::Data sample = bytes("seven bits a character");
  // Rounds up to whole characters: 22 bytes are 176 bits, and (176 + 6) / 7 gives 26 characters of
  // seven bits.
  EXPECT_EQ(seven->encode(sample).size(), (sample.size() * 8 + 6) / 7);
  EXPECT_EQ(seven->decode(seven->encode(sample)), sample);
  EXPECT_FALSE(seven->setPaddingChar(static_cast<char>(0xC3))) << "the reverse map covers ASCII only";

  std::optional<Encoding> quaternary = Encoding::stringEncodingWithString("ACGT");
  ASSERT_TRUE(quaternary);
  // 0x1B is 00 01 10 11, so the four letters appear once each in alphabet order.
  EXPECT_EQ(quaternary->encode({0x1B}), "ACGT");
  EXPECT_EQ(quaternary->description(), "<Base4 StringEncoder: <41434754>>");
  quaternary->setPaddingChar('=');
  quaternary->setDoPad(true);
  EXPECT_TRUE(quaternary->doPad());
  EXPECT_EQ(quaternary->encode({0x1B}), "ACGT") << "four characters already make a whole byte";
  EXPECT_FALSE(quaternary->addDecodeSynonyms("Aa\xc3\xa9"));
  EXPECT_TRUE(quaternary->addDecodeSynonyms("AaCcGgTt"));
  EXPECT_EQ(quaternary->decode("acgt"), plat::Data{0x1B});

  auto base64 = TestFixture::byName("base64");
  base64.setDoPad(false);
  EXPECT_EQ(base64.encode(bytes("a")), "YQ");
  EXPECT_EQ(TestFixture::byName("hex").description(), "<Base16 StringEncoder: <30313233 34353637 38394142 43444546>>");
}

// Turning padding on without choosing a padding character pads with "=",
// and the encoder must read its own padded text back.
TYPED_TEST(BaseNStringEncodingTest, PaddedTextDecodesWithTheDefaultPaddingCharacter) {
  using Encoding = typename TestFixture::Encoding;
  auto crockford = TestFixture::byName("crockford");
  std::optional<Encoding> octal = Encoding::stringEncodingWithString("01234567");
  ASSERT_TRUE(octal);
  // The loop goes through pointers so that setDoPad reaches the encoders themselves. Both
  // alphabets complete a group at eight characters: 40 bits at five each, 24 bits at three each.
  // One byte takes two characters in Crockford and three in octal, leaving six and five "=".
  for (Encoding* encoding : {&crockford, &*octal}) {
    encoding->setDoPad(true);
    const std::string text = encoding->encode(bytes("f"));
    EXPECT_EQ(text.size(), 8u) << text;
    EXPECT_EQ(text.back(), '=') << text;
    EXPECT_EQ(encoding->decode(text), bytes("f")) << text;
  }
  // An alphabet that holds "=" keeps it as a character.
  std::optional<Encoding> withEquals = Encoding::stringEncodingWithString("=1");
  ASSERT_TRUE(withEquals);
  // Here "=" counts as 0 and "1" as 1, so the text reads 01010101. Treating "=" as padding would
  // lose half of the bits.
  EXPECT_EQ(withEquals->decode("=1=1=1=1"), plat::Data{0x55});
}

TYPED_TEST(BaseNStringEncodingTest, StringByDecodingNeedsUtf8) {
  const auto base64 = TestFixture::byName("base64");
  // The decoded bytes are C3 A9, one whole UTF-8 character. The two failures below differ in kind:
  // "/w==" is valid base64 whose byte is not text, while "!" already fails as base64.
  EXPECT_EQ(base64.stringByDecoding("w6k="), "\u00e9");
  EXPECT_FALSE(base64.stringByDecoding("/w=="));  // 0xFF alone is not UTF-8
  EXPECT_FALSE(base64.stringByDecoding("!"));
}

}  // namespace
