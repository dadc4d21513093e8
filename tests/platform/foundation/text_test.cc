/*
 * Tests the text helpers: UTF-8 strings addressed in UTF-16 units, validity and truncation, ASCII
 * folding and trimming, percent escapes, base64 and hex. The cases are mostly tables of input and
 * expected output, chosen around character borders and malformed bytes. The shared rule for the
 * UTF-16 helpers is that a character is never split and an invalid byte counts as a character of
 * its own, one unit long, so lengths, offsets and conversions agree on any input.
 */
#include "platform/foundation/text/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plat::text {
namespace {

const std::string kGrin = "\xF0\x9F\x98\x80";  // U+1F600, a surrogate pair in UTF-16
const std::string kEuro = "\xE2\x82\xAC";      // U+20AC, three bytes, one unit
const std::string kEAcute = "\xC3\xA9";        // U+00E9, two bytes, one unit

struct LengthCase {
  const char* name;
  std::string text;
  size_t units;
};

// Bytes that form no valid character count one unit each, not one per broken sequence: "a" and the
// three bytes of a cut four-byte character give 4, and an encoded surrogate gives 3.
TEST(TextUtf16, LengthCountsSurrogatePairsAndInvalidBytes) {
  const LengthCase cases[] = {
      {"empty", "", 0},
      {"ascii", "abc", 3},
      {"two-byte", kEAcute, 1},
      {"three-byte", kEuro, 1},
      {"four-byte is a pair", kGrin, 2},
      {"mixed", "a" + kGrin + "b" + kEuro, 5},
      {"lone continuation byte", "\x80", 1},
      {"invalid lead byte", "\xFF" "a", 2},
      {"truncated three-byte", "\xE2\x82", 2},
      {"truncated four-byte at end", "a\xF0\x9F\x98", 4},
      {"overlong slash", "\xC0\xAF", 2},
      {"encoded surrogate", "\xED\xA0\x80", 3},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf16Length(c.text), c.units);
    // The length is worked out apart from the conversion, so the two have to be held together.
    EXPECT_EQ(toUtf16(c.text).size(), c.units);
  }
}

TEST(TextUtf16, OffsetsInsideASurrogatePairClampToTheCharacterStart) {
  const std::string text = "a" + kGrin + "b";  // units: a=0, pair=1..2, b=3
  // Unit 2 is the second half of the pair and maps back to byte 1, where the character starts.
  // Unit 3 is byte 5, after 1 + 4 bytes, and an offset past the end gives the size, 6.
  const std::vector<std::pair<size_t, size_t>> unitToByte = {{0, 0}, {1, 1}, {2, 1}, {3, 5}, {4, 6}, {99, 6}};
  for (const auto& [unit, byte] : unitToByte) {
    SCOPED_TRACE(unit);
    EXPECT_EQ(utf8OffsetOfUtf16(text, unit), byte);
  }
}

struct SubstringCase {
  Range range;
  std::string expected;
};

TEST(TextUtf16, SubstringWithRangeNeverSplitsACharacter) {
  // In units: "a" is 0, the pair 1 and 2, "b" 3 and the euro sign 4. Both ends of a range move
  // back to a character's start, so {2, 2} runs from 1 up to 4 and gives the pair and "b".
  const std::string text = "a" + kGrin + "b" + kEuro;
  const SubstringCase cases[] = {
      {{0, 1}, "a"},
      {{1, 2}, kGrin},
      {{0, 3}, "a" + kGrin},
      {{1, 1}, ""},             // ends inside the pair: the pair is not cut in half
      {{2, 2}, kGrin + "b"},    // starts inside the pair: it starts at the pair
      {{3, 2}, "b" + kEuro},
      {{4, 10}, kEuro},         // clamped to the end
      {{10, 2}, ""},
      {{1, kNotFound}, kGrin + "b" + kEuro},  // a length that would overflow the end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.range.location << "+" << c.range.length);
    EXPECT_EQ(substringWithRange(text, c.range), c.expected);
  }
}

TEST(TextUtf16, RangeOfStringIsInUtf16Units) {
  const std::string text = "a" + kGrin + "b" + kGrin + "b";
  // Counted in units the "b" stands at 3; its byte offset would be 5.
  EXPECT_EQ(rangeOfString(text, "b"), (Range{3, 1}));
  EXPECT_EQ(rangeOfString(text, kGrin), (Range{1, 2}));
  EXPECT_EQ(rangeOfString(text, "b" + kGrin), (Range{3, 3}));
  EXPECT_EQ(rangeOfString(text, "zz").location, kNotFound);
  // An empty search string is found nowhere, not at position 0.
  EXPECT_EQ(rangeOfString(text, "").location, kNotFound);
}

TEST(TextUtf16, ConversionsRoundTripAndReplaceWhatIsNotText) {
  const std::string text = "a" + kEAcute + kEuro + kGrin;
  const std::u16string units = toUtf16(text);
  // The last character makes two units: 0x1F600 less 0x10000 is 0xF600, whose upper ten bits 0x3D
  // go onto 0xD800 and whose lower ten bits 0x200 go onto 0xDC00.
  EXPECT_EQ(units, (std::u16string{u'a', 0x00E9, 0x20AC, 0xD83D, 0xDE00}));
  EXPECT_EQ(fromUtf16(units), text);

  // What is not text becomes U+FFFD, which is EF BF BD in UTF-8. The character after it must be
  // kept.
  EXPECT_EQ(toUtf16("a\xFF"), (std::u16string{u'a', 0xFFFD}));
  EXPECT_EQ(fromUtf16(std::u16string{0xD83D, u'x'}), "\xEF\xBF\xBDx");  // high surrogate alone
  EXPECT_EQ(fromUtf16(std::u16string{0xDE00}), "\xEF\xBF\xBD");          // low surrogate alone
}

TEST(TextUtf8, Validity) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"plain", true},
      {kEAcute + kEuro + kGrin, true},
      {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF, the last code point
      {"\xFF", false},
      {"\xC3", false},
      {"\xC0\x80", false},          // overlong NUL
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xB0\x80", false},      // low surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {kGrin.substr(0, 3), false},
  };
  for (const auto& [text, valid] : cases) {
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_EQ(isValidUtf8(text), valid);
  }
}

// ASCII is passed over a word of eight bytes at a time: a character that is
// not ASCII must be seen at every place in and after a word.
TEST(TextUtf8, CharactersAreFoundAtEveryPlaceOfAWord) {
  for (size_t at = 0; at < 20; ++at) {
    SCOPED_TRACE(at);
    // Always 20 ASCII characters around the tested one, so the expected lengths stay fixed: 22
    // with a surrogate pair, 21 with a single unit. The position moves through two whole words and
    // into a third.
    const std::string before(at, 'a'), after(20 - at, 'z');
    EXPECT_TRUE(isValidUtf8(before + kGrin + after));
    EXPECT_EQ(utf16Length(before + kGrin + after), 22u);
    EXPECT_EQ(utf16Length(before + kEAcute + after), 21u);
    EXPECT_FALSE(isValidUtf8(before + "\xFF" + after));
    EXPECT_EQ(utf16Length(before + "\xFF" + after), 21u);
    EXPECT_FALSE(isValidUtf8(before + kEuro.substr(0, 2)));  // cut at the very end
  }
}

TEST(TextUtf8, TruncationKeepsWholeCharactersWithinTheBudget) {
  const std::string text = "a" + kGrin + kEAcute;  // 1 + 4 + 2 bytes
  // The second character needs bytes 2 to 5, so budgets 2 to 4 still give only "a". Budget 6 would
  // cut the last character and stops at 5.
  const std::vector<std::pair<size_t, std::string>> cases = {
      {0, ""}, {1, "a"}, {2, "a"}, {4, "a"}, {5, "a" + kGrin}, {6, "a" + kGrin}, {7, text}, {100, text},
  };
  for (const auto& [budget, expected] : cases) {
    SCOPED_TRACE(budget);
    EXPECT_EQ(truncateToUtf8Bytes(text, budget), expected);
  }
  EXPECT_EQ(truncateToUtf8Bytes("\xFF\xFE" "ab", 1), "\xFF");  // an invalid byte is its own character
}

// Every prefix of a string cuts multi-byte characters at every point: nothing
// may read past the end (the sanitizers watch) and the helpers must agree.
TEST(TextUtf8, CutCharactersAreHandledSafelyEverywhere) {
  const std::string text = kGrin + "x" + kEuro + kEAcute + kGrin;
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    const std::string prefix = text.substr(0, cut);
    SCOPED_TRACE(cut);
    const size_t units = utf16Length(prefix);
    EXPECT_EQ(toUtf16(prefix).size(), units);
    EXPECT_LE(utf8OffsetOfUtf16(prefix, units), prefix.size());
    // Taking all units gives back the very bytes, broken tail included: a substring copies and
    // does not replace.
    EXPECT_EQ(substringWithRange(prefix, {0, units}), prefix);
    // Cuts the whole text, not the prefix. The text is valid, so the result must be valid at every
    // budget, even where the prefix ends inside a character.
    const std::string truncated = truncateToUtf8Bytes(text, cut);
    EXPECT_TRUE(isValidUtf8(truncated));
    EXPECT_LE(truncated.size(), cut);
    EXPECT_EQ(text.compare(0, truncated.size(), truncated), 0);
  }
}

TEST(TextAscii, CaseFoldingPrefixesAndTrimming) {
  // Only ASCII letters change case; the bytes of other characters pass through as they are.
  EXPECT_EQ(toLower("Content-TYPE " + kEAcute), "content-type " + kEAcute);
  EXPECT_EQ(toUpper("utf-8"), "UTF-8");
  EXPECT_TRUE(equalsIgnoringCase("Content-Length", "content-length"));
  EXPECT_FALSE(equalsIgnoringCase("abc", "abcd"));
  EXPECT_FALSE(equalsIgnoringCase("a-c", "a_c"));
  EXPECT_TRUE(hasPrefix("bridge:foo", "bridge:"));
  EXPECT_FALSE(hasPrefix("br", "bridge:"));
  EXPECT_TRUE(hasSuffix("index.html", ".html"));
  // The text is shorter than the suffix, which must give false and not a comparison before its
  // start.
  EXPECT_FALSE(hasSuffix("html", ".html"));

  const std::pair<std::string, std::string> trims[] = {
      {"", ""}, {" \t\r\n\v\f", ""}, {"  a b  ", "a b"}, {"\nline\r\n", "line"}, {"x", "x"},
  };
  for (const auto& [in, out] : trims) EXPECT_EQ(trimWhitespace(in), out) << testing::PrintToString(in);
}

struct EscapeCase {
  EscapeSet set;
  std::string in;
  std::string out;
};

TEST(TextPercent, EscapingKeepsOnlyTheSetAndWritesUpperCaseHex) {
  const EscapeCase cases[] = {
      {EscapeSet::Unreserved, "AZaz09-._~", "AZaz09-._~"},
      {EscapeSet::Unreserved, "a b/c?d=e&f", "a%20b%2Fc%3Fd%3De%26f"},
      {EscapeSet::Unreserved, kEAcute, "%C3%A9"},
      {EscapeSet::Unreserved, std::string("\x00\x7F", 2), "%00%7F"},
      {EscapeSet::UrlPathAllowed, "/a b/!$&'()*+,;=:@", "/a%20b/!$&'()*+,;=:@"},
      {EscapeSet::UrlPathAllowed, "x?y#z%", "x%3Fy%23z%25"},
      {EscapeSet::UrlQueryAllowed, "a=1&b=/?x #", "a=1&b=/?x%20%23"},
      {EscapeSet::LegacyUrl, "http://h/p?q=[1]#f:@!$&'()*+,;=~", "http://h/p?q=[1]#f:@!$&'()*+,;=~"},
      {EscapeSet::LegacyUrl, " \"%<>\\^`{|}", "%20%22%25%3C%3E%5C%5E%60%7B%7C%7D"},
      {EscapeSet::LegacyUrl, "\t\n\x7F" + kEuro, "%09%0A%7F%E2%82%AC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(percentEscape(c.in, c.set), c.out);
    // The way back holds for every set, since a literal percent sign is itself escaped wherever it
    // occurs in these inputs.
    EXPECT_EQ(percentDecode(c.out), c.in);
  }
}

TEST(TextPercent, DecodingRejectsMalformedSequencesAndNonUtf8) {
  EXPECT_EQ(percentDecode("a%2fb%2Fc+d"), "a/b/c+d");  // either hex case; "+" stays
  EXPECT_EQ(percentDecode(""), "");
  // The first five are broken as escapes. The last three are well-formed escapes whose bytes are
  // not valid UTF-8, so decoding has to check the result as well.
  for (const char* bad : {"%", "%4", "a%G0", "%%41", "100%", "%FF", "%C3", "%ED%A0%80"}) {
    EXPECT_EQ(percentDecode(bad), std::nullopt) << bad;
  }
}

TEST(TextBase64, RoundTripsForEveryPaddingLength) {
  // Lengths 0 to 5 pass through each remainder of three twice: one byte left over needs two
  // padding signs, two bytes need one.
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
  };
  for (const auto& [plain, encoded] : vectors) {
    SCOPED_TRACE(plain);
    const Data bytes(plain.begin(), plain.end());
    EXPECT_EQ(base64Encode(bytes), encoded);
    EXPECT_EQ(base64Decode(encoded), bytes);
  }
  Data every(256);
  // Holds every byte value once. 256 bytes encode to 344 characters, long enough to show that no
  // line breaks are put in.
  for (size_t i = 0; i < every.size(); ++i) every[i] = static_cast<uint8_t>(255 - i);
  const std::string encoded = base64Encode(every);
  EXPECT_EQ(encoded.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(base64Decode(encoded), every);
}

TEST(TextBase64, StrictDecodingRejects) {
  // In "Zh==" the "h" stands for 100001, but one byte uses only its top two bits; the 1 left below
  // them would be lost. Accepting it would let two texts decode to the same bytes.
  const char* rejected[] = {
      "Zg",         // padding missing
      "Zg=",        // length not a multiple of four
      "Z===",       // too much padding
      "====",
      "Zg==Zm8=",   // padding in the middle
      "Zm=v",
      "Zm9v\n",     // white space
      "Zm 9",
      "Zh==",       // non-zero bits under the padding
      "Zm9=",
      "-_-_",       // the URL-safe alphabet
      "Zm9\x80",
  };
  for (const char* text : rejected) EXPECT_EQ(base64Decode(text), std::nullopt) << testing::PrintToString(text);
}

TEST(TextHex, LowerCaseDigits) {
  const Data bytes = {0x00, 0x0F, 0xA0, 0xFF};
  EXPECT_EQ(hexString(bytes.data(), bytes.size()), "000fa0ff");
  // With a length of zero the pointer may be null.
  EXPECT_EQ(hexString(nullptr, 0), "");
}

}  // namespace
}  // namespace plat::text
