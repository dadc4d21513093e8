// The Exif writer: segments byte for byte for small metadata, values of each
// format, rationals that are not whole, and splicing that walks the JPEG's
// segment chain. What it writes is read back through the image I/O.

#include "plugins/Camera/HBJpegHeaderWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/image.h"
#include "platform/media/image_properties.h"

namespace {

using Bytes = std::vector<uint8_t>;
using plat::Value;

// 19 characters; with the closing NUL the ASCII value takes 20 bytes (0x14), the count that the
// expected date entries carry.
constexpr const char* kDateTime = "2014:01:02 03:04:05";
// The same text as hex, two digits a byte, with the trailing 00 for the NUL.
constexpr const char* kDateTimeHex = "323031343a30313a30322030333a30343a303500";

// Takes the left side by value so that a chain such as soi + app0 + rest appends to a copy and
// leaves the named pieces intact for the next case.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Turns the writer's hex text into bytes for comparison with spliced output. A lone last digit is
// dropped, and std::stoi throws if a pair doesn't start with a hex digit, so pass it well-formed
// hex.
Bytes fromHex(const std::string& hex) {
  Bytes bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// A segment with its marker and length.
Bytes segment(uint8_t marker, const std::string& payload) {
  // A JPEG segment length counts its own two bytes but not the marker, and goes high byte first.
  // The payload "odd" has length 5 and gives ff fe 00 05 6f 64 64, seven bytes in all.
  const size_t length = payload.size() + 2;
  Bytes bytes = {0xff, marker, uint8_t(length >> 8), uint8_t(length & 0xff)};
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

// A small encoded picture cut into its start of image, its JFIF APP0 and the rest.
struct Jpeg {
  // The app0 piece holds its marker and length too, so soi + app0 + rest is the encoder's output
  // again, and leaving app0 out gives a JPEG without a JFIF header.
  Bytes soi, app0, rest;
};

Jpeg encodedPicture() {
  auto bitmap = plat::BitmapContext::create(plat::Size{16, 8});
  bitmap->context().setFillColor(plat::Color{1, 0, 0, 1});
  bitmap->context().fillRect(plat::Rect(0, 0, 16, 8));
  const Bytes bytes = bitmap->makeImage()->jpegData(0.9);
  Jpeg jpeg;
  EXPECT_GT(bytes.size(), 20u);
  EXPECT_EQ(bytes[2], 0xff);
  EXPECT_EQ(bytes[3], 0xe0) << "the encoder writes a JFIF header first";
  // The length field sits at offset 4, after the start of image and the APP0 marker, and counts
  // itself, so the segment ends at 4 plus the length. A length of 16 puts the end at 20.
  const size_t app0End = 4 + (size_t(bytes[4]) << 8 | bytes[5]);
  jpeg.soi.assign(bytes.begin(), bytes.begin() + 2);
  jpeg.app0.assign(bytes.begin() + 2, bytes.begin() + app0End);
  jpeg.rest.assign(bytes.begin() + app0End, bytes.end());
  return jpeg;
}

// Metadata with a single TIFF key, so that blocks built from different makes can be told apart
// after splicing.
Value metadataWithMake(const char* make) { return Value::dictionary({{"{TIFF}", Value::dictionary({{"Make", make}})}}); }

TEST(HBJpegHeaderWriter, ADateTimeOf19CharactersGoesOutOfLineWithItsNul) {
  HBJpegHeaderWriter writer;
  const Value metadata = Value::dictionary({{"{TIFF}", Value::dictionary({{"DateTime", kDateTime}})}});
  // Offsets count from the 4d4d byte-order mark, not from the segment start. IFD0 starts at 8 and
  // takes 2 + 2 * 12 + 4 = 30 bytes, so the date lands at 38 (0x26) and, 20 bytes later, the Exif
  // IFD at 58 (0x3a). The segment length 0x48 is 72: 2 for itself, 6 for the Exif identifier and
  // 64 of TIFF data.
  const std::string expected = std::string("ffe1") + "0048" + "457869660000" + "4d4d002a" + "00000008" +
                               // IFD0: the date and the pointer to the Exif IFD at 58
                               "0002" + "0132" + "0002" + "00000014" + "00000026" +  //
                               "8769" + "0004" + "00000001" + "0000003a" +           //
                               "00000000" + kDateTimeHex +
                               // an empty Exif IFD
                               "0000" + "00000000";
  EXPECT_EQ(writer.createExifAPP1(metadata), expected);
}

TEST(HBJpegHeaderWriter, BothIFDsSortTheirEntriesByTagAndPlaceLongDataAfterThem) {
  HBJpegHeaderWriter writer;
  // The keys are deliberately out of tag order. Orientation and NotATag get no entry in the
  // expected bytes: IFD0 counts three entries, Make, XResolution and the Exif pointer, and the
  // Exif IFD counts four.
  const Value metadata = Value::dictionary({
      {"{TIFF}", Value::dictionary({{"XResolution", 72}, {"Make", "ab"}, {"Orientation", 6}})},
      {"{Exif}", Value::dictionary({{"Flash", 16},
                                    {"ExposureMode", 0},
                                    {"DateTimeOriginal", kDateTime},
                                    {"PixelXDimension", 640},
                                    {"NotATag", 5}})},
  });
  const std::string expected =
      std::string("ffe1") + "008c" + "457869660000" + "4d4d002a" + "00000008" +
      // IFD0 at 8: a two-letter text stands inline with its NUL; the rational
      // goes to 50; the Exif IFD starts at 58.
      "0003" + "010f" + "0002" + "00000003" + "61620000" +  //
      "011a" + "0005" + "00000001" + "00000032" +           //
      "8769" + "0004" + "00000001" + "0000003a" +           //
      "00000000" + "0000004800000001" +
      // Exif IFD at 58, its data at 112, tags ascending whatever the key order
      "0004" + "9003" + "0002" + "00000014" + "00000070" +  //
      "9209" + "0003" + "00000001" + "00100000" +           //
      "a002" + "0004" + "00000001" + "00000280" +           //
      "a402" + "0003" + "00000001" + "00000000" +           //
      "00000000" + kDateTimeHex;
  // Must stop here on a mismatch, since the block is dereferenced for the splice below.
  const std::optional<std::string> app1 = writer.createExifAPP1(metadata);
  ASSERT_EQ(app1, expected);

  // Whatever reads Exif reads the same values back.
  const Jpeg jpeg = encodedPicture();
  // The splice takes the hex text itself, not bytes, and returns the whole new JPEG.
  std::optional<Bytes> spliced = writer.spliceExifBlockIntoJpeg(jpeg.soi + jpeg.app0 + jpeg.rest, *app1);
  ASSERT_TRUE(spliced);
  std::optional<Value> properties = plat::imagePropertiesFromData(*spliced);
  ASSERT_TRUE(properties);
  const Value& tiff = (*properties)["{TIFF}"];
  const Value& exif = (*properties)["{Exif}"];
  EXPECT_EQ(tiff["Make"], Value("ab"));
  EXPECT_EQ(tiff["XResolution"], Value(72));
  EXPECT_EQ(exif["DateTimeOriginal"], Value(kDateTime));
  EXPECT_EQ(exif["Flash"], Value(16));
  EXPECT_EQ(exif["PixelXDimension"], Value(640));
  EXPECT_EQ(exif["ExposureMode"], Value(0));
}

TEST(HBJpegHeaderWriter, EachFormatWritesItsValueOrNothing) {
  using Format = HBJpegHeaderWriter::TagFormat;
  // A count of 0 lets the count follow from the text and its NUL: "ab" gives 3, "Maker" gives 6.
  // The date format fixes its count at 20 instead.
  const Format ascii{"010f", 2, 0, ""};
  const Format date{"0132", 2, 20, "00"};
  const Format shortFormat{"a001", 3, 1, ""};
  const Format longFormat{"a002", 4, 1, ""};
  const Format rational{"011a", 5, 1, ""};
  struct Case {
    const char* name;
    Format format;
    Value value;
    // Head and data are checked apart because they can fail apart. A short of 70000 still gets its
    // head, as tag, format and count don't depend on the number, while a number given for text has
    // no length to count and gets neither.
    std::optional<std::string> head;  // tag, format, count
    std::optional<std::string> data;
  };
  // Data shorter than four bytes is padded on the right, so a short of 1 is 00010000 whereas a
  // long fills all four bytes. A rational is two 32-bit numbers: 72.5 becomes 145/2, hence
  // 00000091 and 00000002.
  const std::vector<Case> cases = {
      {"text padded to four bytes", ascii, Value("ab"), "010f000200000003", "61620000"},
      {"text longer than four bytes", ascii, Value("Maker"), "010f000200000006", "4d616b657200"},
      {"empty text is its NUL", ascii, Value(""), "010f000200000001", "00000000"},
      {"a date counts its own NUL once", date, Value(kDateTime), "0132000200000014", kDateTimeHex},
      {"short", shortFormat, Value(1), "a001000300000001", "00010000"},
      {"largest short", shortFormat, Value(65535), "a001000300000001", "ffff0000"},
      {"long", longFormat, Value(3264), "a002000400000001", "00000cc0"},
      {"whole rational", rational, Value(72), "011a000500000001", "0000004800000001"},
      {"a half", rational, Value(72.5), "011a000500000001", "0000009100000002"},
      {"a third", rational, Value(1.0 / 3), "011a000500000001", "0000000100000003"},
      {"a tenth", rational, Value(0.1), "011a000500000001", "000000010000000a"},
      // Values the format cannot hold write nothing rather than a wrong value.
      {"short too large", shortFormat, Value(70000), "a001000300000001", std::nullopt},
      {"short not whole", shortFormat, Value(1.5), "a001000300000001", std::nullopt},
      {"negative long", longFormat, Value(-1), "a002000400000001", std::nullopt},
      {"number for text", ascii, Value(5), std::nullopt, std::nullopt},
      {"text for a short", shortFormat, Value("1"), "a001000300000001", std::nullopt},
      {"negative rational", rational, Value(-2.5), "011a000500000001", std::nullopt},
      {"rational beyond 32 bits", rational, Value(5e9), "011a000500000001", std::nullopt},
      {"undefined format", Format{"9000", 7, 4, ""}, Value(1), "9000000700000004", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HBJpegHeaderWriter::createIFDElement("key", &c.format, c.value), c.head);
    EXPECT_EQ(HBJpegHeaderWriter::createIFDElementDataWithFormat(c.format, c.value), c.data);
  }
  // A null format, as for a key with no known tag, yields no element.
  EXPECT_EQ(HBJpegHeaderWriter::createIFDElement("key", nullptr, Value(1)), std::nullopt);
}

TEST(HBJpegHeaderWriter, RationalsThatAreNotWholeKeepNumeratorAndDenominator) {
  // None of these is whole, so each needs a denominator above 1; they range from far below one to
  // several hundred thousand.
  for (double value : {M_PI, 2.0 / 7, 1234.5678, 0.000123, 299792.458}) {
    SCOPED_TRACE(value);
    uint64_t numerator = 0, denominator = 0;
    ASSERT_TRUE(HBJpegHeaderWriter::decimalToUnsignedRational(value, numerator, denominator));
    EXPECT_LE(numerator, 0xffffffffu);
    EXPECT_LE(denominator, 0xffffffffu);
    EXPECT_GT(denominator, 1u);
    // The tolerance is relative, so 0.000123 is held to the same precision as 299792.458.
    EXPECT_NEAR(double(numerator) / double(denominator), value, value * 1e-7);
    // Two numbers of eight hex digits each, plus the NUL.
    char expected[17];
    std::snprintf(expected, sizeof expected, "%08llx%08llx", (unsigned long long)numerator,
                  (unsigned long long)denominator);
    std::vector<int64_t> terms;
    // The other route to the same fraction: expand the value into continued fraction terms, then
    // fold them into hex. 72.5, for example, has the terms 72 and 2, and 72 + 1/2 is 145/2. With a
    // limit of 8 the list may hold nine terms, and both routes must agree digit for digit.
    HBJpegHeaderWriter::continuedFraction(value, terms, 8);
    EXPECT_LE(terms.size(), 9u);
    EXPECT_EQ(HBJpegHeaderWriter::formatFractionList(terms), std::string(expected));
  }
  // The signed form keeps the sign on the numerator.
  int64_t numerator = 0, denominator = 0;
  ASSERT_TRUE(HBJpegHeaderWriter::decimalToRational(-2.5, numerator, denominator));
  EXPECT_EQ(numerator, -5);
  EXPECT_EQ(denominator, 2);
  // The numerator is written in 32-bit two's complement, so -5 is fffffffb.
  EXPECT_EQ(HBJpegHeaderWriter::formatRationalWithNumerator(numerator, denominator, true), "fffffffb00000002");
  EXPECT_FALSE(HBJpegHeaderWriter::decimalToRational(NAN, numerator, denominator));
  // 3e9 would fit an unsigned 32-bit numerator but exceeds the signed maximum of 2147483647.
  EXPECT_FALSE(HBJpegHeaderWriter::decimalToRational(3e9, numerator, denominator));
}

TEST(HBJpegHeaderWriter, HexHelpers) {
  // The second argument is the least number of digits, filled with zeroes on the left.
  EXPECT_EQ(HBJpegHeaderWriter::formattedHexStringFromDecimalNumber(255, 4), "00ff");
  EXPECT_EQ(HBJpegHeaderWriter::formatNumberWithLeadingZeroes(5, 4), "0005");
  // Just the first two bytes are turned to hex, enough for a marker; with fewer than two the
  // result is empty.
  EXPECT_EQ(HBJpegHeaderWriter::hexStringFromData({0xff, 0xe1, 0x00}), "ffe1");
  EXPECT_EQ(HBJpegHeaderWriter::hexStringFromData({0xff}), "");
  // Either letter case is accepted. Bad or empty text gives nullopt, which keeps it distinct from
  // a real zero.
  EXPECT_EQ(HBJpegHeaderWriter::numericFromHexString("00Fe"), 254u);
  EXPECT_EQ(HBJpegHeaderWriter::numericFromHexString("xyz"), std::nullopt);
  EXPECT_EQ(HBJpegHeaderWriter::numericFromHexString(""), std::nullopt);
}

TEST(HBJpegHeaderWriter, ASegmentThatWouldNotFitIsRefused) {
  HBJpegHeaderWriter writer;
  // The segment length is a 16-bit field, so 65535 is the ceiling and a text of 70000 characters
  // can't be described. The temporary string lives until the whole expression ends, so its pointer
  // stays valid during the call.
  EXPECT_EQ(writer.createExifAPP1(metadataWithMake(std::string(70000, 'x').c_str())), std::nullopt);
}

// Where the new segment lands among the others, and that nothing else moves.
TEST(HBJpegHeaderWriter, SplicingReplacesOnlyTheExifSegmentAndKeepsTheRest) {
  HBJpegHeaderWriter writer;
  const std::string newHex = *writer.createExifAPP1(metadataWithMake("new"));
  const Bytes newBlock = fromHex(newHex);
  // "old camera" with its NUL needs 11 bytes and goes out of line, while "new" fits inline. The
  // two blocks differ in size, so replacing one moves everything behind it.
  const Bytes oldBlock = fromHex(*writer.createExifAPP1(metadataWithMake("old camera")));
  // XMP shares marker e1 with Exif, so the marker alone can't identify the segment to replace; the
  // identifier at the start of the payload must. The explicit length of 41 keeps the text after
  // the embedded NUL, where a plain C string would end.
  const Bytes xmp = segment(0xe1, std::string("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 41));
  // An odd length puts the next marker at an odd offset.
  const Bytes comment = segment(0xfe, "odd");
  const Jpeg j = encodedPicture();
  struct Case {
    const char* name;
    Bytes input;
    Bytes expected;
  };
  // Without an old Exif block the new one goes straight after the JFIF header, ahead of any XMP;
  // with one, it takes that block's place and the segments before it stay put.
  const std::vector<Case> cases = {
      {"none: after the JFIF header", j.soi + j.app0 + j.rest, j.soi + j.app0 + newBlock + j.rest},
      {"none and no JFIF header: after the start", j.soi + j.rest, j.soi + newBlock + j.rest},
      {"replaced in place", j.soi + j.app0 + oldBlock + j.rest, j.soi + j.app0 + newBlock + j.rest},
      {"XMP before it is kept", j.soi + j.app0 + xmp + oldBlock + j.rest, j.soi + j.app0 + xmp + newBlock + j.rest},
      {"XMP alone is not Exif", j.soi + j.app0 + xmp + j.rest, j.soi + j.app0 + newBlock + xmp + j.rest},
      {"found at an odd offset", j.soi + j.app0 + comment + oldBlock + j.rest,
       j.soi + j.app0 + comment + newBlock + j.rest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Bytes> spliced = writer.spliceExifBlockIntoJpeg(c.input, newHex);
    ASSERT_TRUE(spliced);
    EXPECT_EQ(*spliced, c.expected);
    EXPECT_TRUE(plat::Image::imageWithData(*spliced)) << "decodes";
    std::optional<Value> properties = plat::imagePropertiesFromData(*spliced);
    ASSERT_TRUE(properties);
    // Reading back "new" shows that the old make is gone, not merely that a block was added.
    EXPECT_EQ((*properties)["{TIFF}"]["Make"], Value("new"));
  }
}

TEST(HBJpegHeaderWriter, SplicingRefusesWhatIsNotAJpegOrNotASegment) {
  HBJpegHeaderWriter writer;
  const std::string block = *writer.createExifAPP1(metadataWithMake("new"));
  const Jpeg j = encodedPicture();
  const Bytes jpeg = j.soi + j.app0 + j.rest;
  Bytes truncated = j.soi + j.app0;
  // Cuts three bytes off the end of APP0, so its stated length runs past the end of the input.
  truncated.resize(truncated.size() - 3);
  // An APP0 header claiming 0x4000 (16384) bytes, which sends a walk along the segment lengths far
  // from the next real marker.
  const Bytes wrongLength = j.soi + Bytes{0xff, 0xe0, 0x40, 0x00} + j.rest;
  for (const Bytes& input : {Bytes{}, Bytes{'G', 'I', 'F', '8'}, truncated, wrongLength}) {
    EXPECT_EQ(writer.spliceExifBlockIntoJpeg(input, block), std::nullopt);
  }
  // Each block breaks one rule: an odd number of digits; digits that aren't hex, though the length
  // of 4 is right; a length of 9 with three bytes present; a correct length under marker e0
  // instead of e1; and no text at all. The JPEG is intact here, so the refusal comes from the
  // block.
  for (const std::string& bad : {std::string("ffe1000"), std::string("ffe10004zz00"), std::string("ffe10009aa"),
                                 std::string("ffe00004aabb"), std::string("")}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(writer.spliceExifBlockIntoJpeg(jpeg, bad), std::nullopt);
  }
}

}  // namespace
