/*
 * Turns image metadata into an Exif APP1 segment and puts that segment into an existing JPEG.
 * Values from the metadata dictionaries are looked up in two tag tables, converted to fixed-width
 * hex text and laid out as IFD0 followed by the Exif sub-IFD, with a running offset passed from
 * the first to the second. Splicing decodes that hex, walks the JPEG's marker segments up to the
 * scan and copies them around the new block. Rational values go through a continued fraction,
 * which is shortened until both halves fit in 32 bits. The tables are filled in the constructor
 * and only read afterwards, and failures come back as nullopt or false.
 */
#include "plugins/Camera/HBJpegHeaderWriter.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

namespace {

// Bounds LONG values, component counts and both halves of a rational. Held in 64 bits so that
// larger intermediate results can be compared with it before they are narrowed.
constexpr uint64_t kMax32 = std::numeric_limits<uint32_t>::max();
// The length field of a JPEG segment has two bytes, so it cannot state more than this.
constexpr size_t kMaxSegmentLength = 0xffff;
// What a segment length counts besides the IFDs: itself, "Exif\0\0" and the
// TIFF header.
constexpr size_t kApp1FixedBytes = 16;
// Where IFD0's out-of-line data starts, less 12 per value entry: TIFF header
// (8), entry count (2), the Exif pointer entry (12), next-IFD link (4).
constexpr uint32_t kIfd0Overhead = 26;

// The fixed pieces below are already hex text, in the order createExifAPP1 joins them; the segment
// length goes between the marker and the Exif header.
constexpr const char* kApp1Marker = "ffe1";
constexpr const char* kExifHeader = "457869660000";
// "MM" for big-endian, then the TIFF number 42. Offsets inside the IFDs count from the first of
// these bytes, not from the start of the segment.
constexpr const char* kTiffHeader = "4d4d002a";
// IFD0 starts right behind the 8-byte TIFF header, of which this offset is the last part.
constexpr const char* kIfd0Offset = "00000008";
constexpr const char* kNoNextIfd = "00000000";
constexpr const char* kExifOffsetTag = "8769";

// Bytes per component of the Exif types 1 to 12.
constexpr int kComponentSize[] = {1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};

int componentSize(int format) { return format >= 1 && format <= 12 ? kComponentSize[format - 1] : 0; }

// Returns -1 for a character that is no hex digit, so callers must test the sign before they shift
// the result.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Accepts both letter cases. Empty text gives an empty vector rather than a failure, so the caller
// has to check the size itself.
std::optional<std::vector<uint8_t>> bytesFromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> bytes;
  bytes.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = hexDigit(hex[i]);
    const int low = hexDigit(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<uint8_t>(high << 4 | low));
  }
  return bytes;
}

// A whole number the value holds within [0, max]; nullopt otherwise.
std::optional<uint64_t> wholeNumber(const plat::Value& value, uint64_t max) {
  if (!value.isInt() && !value.isDouble()) return std::nullopt;
  // Going through double loses nothing here: the limits passed in are at most kMax32, and a double
  // holds integers of that size exactly. 3.0 is accepted as 3, while 3.5, -1 and NaN are refused.
  const double number = value.doubleValue();
  if (!std::isfinite(number) || number < 0 || number > static_cast<double>(max) || std::trunc(number) != number) {
    return std::nullopt;
  }
  return static_cast<uint64_t>(number);
}

// ASCII data ends with one NUL: the table's suffix when it has one, else added.
std::string asciiTerminator(const HBJpegHeaderWriter::TagFormat& format) {
  // The suffix is hex text, so "00" stands for one byte. Its length must be halved wherever bytes
  // are counted.
  return format.suffix.empty() ? "00" : format.suffix;
}

// A half-open byte range in the JPEG. Each segment begins where the previous one ended, so copying
// the ranges in turn reproduces the header exactly.
struct Segment {
  size_t begin;  // the marker's first 0xff, fill bytes included
  size_t end;
  uint8_t marker;
};

// The marker alone does not decide, because XMP also travels in APP1; the six identifying bytes
// behind the length field do.
bool isExifApp1(const std::vector<uint8_t>& jpeg, const Segment& segment) {
  static constexpr uint8_t kExif[] = {'E', 'x', 'i', 'f', 0, 0};
  if (segment.marker != 0xe1) return false;
  // The last position where the identifier could still fit. It cannot wrap below zero: a segment
  // with this marker starts at 2 or later and has at least four bytes, so its end is at least 6.
  const size_t payload = segment.end - std::size(kExif);
  size_t start = segment.begin;
  while (jpeg[start + 1] == 0xff) ++start;  // fill bytes before the marker
  // Steps over the two marker bytes and the two length bytes. The comparison with payload then
  // keeps a very short segment from being read past its end.
  start += 4;
  return start <= payload && std::equal(std::begin(kExif), std::end(kExif), jpeg.begin() + start);
}

// The segments from after SOI up to the start of scan (or an end of image
// before one), and where that stop is; nullopt when the chain is broken.
std::optional<std::pair<std::vector<Segment>, size_t>> headerSegments(const std::vector<uint8_t>& jpeg) {
  if (jpeg.size() < 4 || jpeg[0] != 0xff || jpeg[1] != 0xd8) return std::nullopt;
  std::vector<Segment> segments;
  size_t pos = 2;
  while (true) {
    if (pos + 1 >= jpeg.size() || jpeg[pos] != 0xff) return std::nullopt;
    size_t markerAt = pos + 1;
    while (markerAt < jpeg.size() && jpeg[markerAt] == 0xff) ++markerAt;
    if (markerAt >= jpeg.size()) return std::nullopt;
    const uint8_t marker = jpeg[markerAt];
    // Returns pos rather than markerAt, so fill bytes before the stopping marker belong to the
    // tail that is copied unchanged.
    if (marker == 0xda || marker == 0xd9) return std::make_pair(std::move(segments), pos);
    // These markers stand alone without a length field. Reading the next two bytes as a length
    // would lose the chain.
    if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
      segments.push_back({pos, markerAt + 1, marker});
      pos = markerAt + 1;
      continue;
    }
    // Both length bytes, at markerAt + 1 and markerAt + 2, must exist before they are read.
    if (markerAt + 3 > jpeg.size()) return std::nullopt;
    // The big-endian length counts its own two bytes but not the marker. With length 16 and the
    // marker code at index 3, the segment ends at 3 + 1 + 16 = 20, which is where the next one
    // must start.
    const size_t length = size_t(jpeg[markerAt + 1]) << 8 | jpeg[markerAt + 2];
    if (length < 2 || markerAt + 1 + length > jpeg.size()) return std::nullopt;
    segments.push_back({pos, markerAt + 1 + length, marker});
    pos = markerAt + 1 + length;
  }
}

// One IFD entry in the making: head is its first 8 bytes as 16 hex digits, and data is the value,
// which either fills the last 4 bytes or moves to the data area.
struct Entry {
  std::string tag;
  std::string head;
  std::string data;
};

}  // namespace

HBJpegHeaderWriter::HBJpegHeaderWriter() {
  // Keys missing from these tables are left out of the segment. Tags are lower-case hex of equal
  // length, so sorting them as text sorts them as numbers. The tags in this table must stay below
  // 8769, because the pointer entry is appended after sorting.
  IFD0TagFormatDict_ = {
      {"DateTime", {"0132", kAscii, 20, "00"}},  {"Make", {"010f", kAscii, 0, ""}},
      {"Model", {"0110", kAscii, 0, ""}},        {"Software", {"0131", kAscii, 0, ""}},
      {"XResolution", {"011a", kRational, 1, ""}}, {"YResolution", {"011b", kRational, 1, ""}},
  };
  SubIFDTagFormatDict_ = {
      {"ColorSpace", {"a001", kShort, 1, ""}},
      {"DateTimeDigitized", {"9004", kAscii, 20, "00"}},
      {"DateTimeOriginal", {"9003", kAscii, 20, "00"}},
      {"ExposureMode", {"a402", kShort, 1, ""}},
      {"ExposureProgram", {"8822", kShort, 1, ""}},
      {"Flash", {"9209", kShort, 1, ""}},
      {"FocalLenIn35mmFilm", {"a405", kShort, 1, ""}},
      {"MeteringMode", {"9207", kShort, 1, ""}},
      {"PixelXDimension", {"a002", kLong, 1, ""}},
      {"PixelYDimension", {"a003", kLong, 1, ""}},
      {"SceneType", {"a301", kShort, 1, ""}},
      {"SensingMethod", {"a217", kShort, 1, ""}},
      {"WhiteBalance", {"a403", kShort, 1, ""}},
  };
}

std::optional<std::string> HBJpegHeaderWriter::createExifAPP1(const plat::Value& metadata) const {
  uint32_t dataOffset = 0;
  // IFD0 has to be built first: it leaves in dataOffset the position where the sub-IFD starts.
  // Without metadata it holds only the pointer entry, 18 bytes, so the sub-IFD starts at 8 + 18 =
  // 26.
  const std::string ifd0 = createExifIFDFromDict(metadata["{TIFF}"], IFD0TagFormatDict_, true, dataOffset);
  const std::string subIfd = createExifIFDFromDict(metadata["{Exif}"], SubIFDTagFormatDict_, false, dataOffset);
  // Two hex digits make a byte. With both dictionaries empty this is (36 + 12) / 2 + 16 = 40,
  // written as "0028"; the marker is not counted.
  const size_t length = (ifd0.size() + subIfd.size()) / 2 + kApp1FixedBytes;
  if (length > kMaxSegmentLength) return std::nullopt;
  return kApp1Marker + formattedHexStringFromDecimalNumber(length, 4) + kExifHeader + kTiffHeader + kIfd0Offset +
         ifd0 + subIfd;
}

std::optional<std::vector<uint8_t>> HBJpegHeaderWriter::spliceExifBlockIntoJpeg(const std::vector<uint8_t>& jpeg,
                                                                                std::string_view exifBlock) const {
  std::optional<std::vector<uint8_t>> block = bytesFromHex(exifBlock);
  // The stated length must cover the whole block except its marker. A wrong length would make a
  // reader look for the next marker in the wrong place.
  if (!block || block->size() < 4 || (*block)[0] != 0xff || (*block)[1] != 0xe1 ||
      (size_t((*block)[2]) << 8 | (*block)[3]) != block->size() - 2) {
    return std::nullopt;
  }
  auto header = headerSegments(jpeg);
  if (!header) return std::nullopt;
  const auto& [segments, scanStart] = *header;

  const bool hasExif =
      std::any_of(segments.begin(), segments.end(), [&](const Segment& s) { return isExifApp1(jpeg, s); });
  // A new Exif segment goes after the JFIF APP0, which must stay first.
  size_t insertAt = 0;
  while (insertAt < segments.size() && segments[insertAt].marker == 0xe0) ++insertAt;

  std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
  out.reserve(jpeg.size() + block->size());
  bool written = false;
  // Runs one step past the last segment so that a new block can also go at the end, for example
  // when the header holds nothing but APP0 or no segment at all.
  for (size_t i = 0; i <= segments.size(); ++i) {
    if (!hasExif && i == insertAt) {
      out.insert(out.end(), block->begin(), block->end());
      written = true;
    }
    if (i == segments.size()) break;
    const Segment& segment = segments[i];
    // Later Exif segments are dropped too, since written is already true when they are reached.
    if (isExifApp1(jpeg, segment)) {
      // One Exif segment comes out, in the place of the first.
      if (!written) out.insert(out.end(), block->begin(), block->end());
      written = true;
      continue;
    }
    out.insert(out.end(), jpeg.begin() + segment.begin, jpeg.begin() + segment.end);
  }
  out.insert(out.end(), jpeg.begin() + scanStart, jpeg.end());
  return out;
}

std::string HBJpegHeaderWriter::createExifIFDFromDict(const plat::Value& dict, const FormatDict& formatDict,
                                                      bool isIFD0, uint32_t& currentDataOffset) const {
  std::vector<Entry> entries;
  if (dict.isDictionary()) {
    for (const auto& [key, value] : dict.asDictionary()) {
      auto format = formatDict.find(key);
      if (format == formatDict.end()) continue;
      // Head and data are built separately, and either may refuse the value. The entry is then
      // skipped whole and the other keys are still written.
      std::optional<std::string> head = createIFDElement(key, &format->second, value);
      std::optional<std::string> data = createIFDElementDataWithFormat(format->second, value);
      if (!head || !data) continue;
      entries.push_back({format->second.tag, std::move(*head), std::move(*data)});
    }
  }
  // Readers look entries up assuming ascending tags.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });

  // The out-of-line data starts behind all entries, so their number must be final before the first
  // offset is handed out.
  const uint32_t valueEntryBytes = static_cast<uint32_t>(12 * entries.size());
  uint32_t dataOffset = isIFD0 ? kIfd0Overhead + currentDataOffset + valueEntryBytes
                               : currentDataOffset + 2 + valueEntryBytes + 4;
  std::string entryHex;
  std::string dataArea;
  for (const Entry& entry : entries) {
    // Eight hex digits are the 4 bytes an entry has for its value. With Make "ABCD" as the only
    // key, the 5 bytes including NUL do not fit: the entry gets offset 26 + 12 = 38, and the
    // sub-IFD follows at 43.
    if (entry.data.size() > 8) {
      entryHex += entry.head + formattedHexStringFromDecimalNumber(dataOffset, 8);
      dataArea += entry.data;
      dataOffset += static_cast<uint32_t>(entry.data.size() / 2);
    } else {
      entryHex += entry.head + entry.data;
    }
  }
  size_t count = entries.size();
  if (isIFD0) {
    // The Exif sub-IFD follows IFD0's data directly.
    appendExifOffsetTagTo(entryHex, dataOffset);
    ++count;
  }
  currentDataOffset = dataOffset;
  // This order is what the offsets were computed for; moving a part would make them point at the
  // wrong bytes.
  return formattedHexStringFromDecimalNumber(count, 4) + entryHex + kNoNextIfd + dataArea;
}

std::optional<std::string> HBJpegHeaderWriter::createIFDElement(std::string_view key, const TagFormat* format,
                                                                const plat::Value& elementData) {
  (void)key;
  if (!format) return std::nullopt;
  uint64_t count = format->count;
  if (format->format == kAscii) {
    if (!elementData.isString()) return std::nullopt;
    // The count covers the text and its NUL, whatever the table says.
    count = elementData.asString().size() + asciiTerminator(*format).size() / 2;
  } else if (count == 0) {
    count = (elementData.isString() ? elementData.asString().size() : 1) * componentSize(format->format);
  }
  // The count field has 8 hex digits; a larger number would print wider and shift everything
  // behind it.
  if (count > kMax32) return std::nullopt;
  // The type number is printed in decimal, which equals its hex form only for a single digit, as
  // with the types 2 to 5 used here.
  return format->tag + formatNumberWithLeadingZeroes(static_cast<uint64_t>(format->format), 4) +
         formattedHexStringFromDecimalNumber(count, 8);
}

std::optional<std::string> HBJpegHeaderWriter::createIFDElementDataWithFormat(const TagFormat& format,
                                                                              const plat::Value& data) {
  switch (format.format) {
    case kAscii: {
      if (!data.isString()) return std::nullopt;
      std::string hex;
      hex.reserve(data.asString().size() * 2 + 8);
      // The loop variable must be unsigned: a negative char would be widened to 64 bits and print
      // as 16 digits instead of 2.
      for (unsigned char c : data.asString()) hex += formattedHexStringFromDecimalNumber(c, 2);
      hex += asciiTerminator(format);
      // Short text is padded to fill the value field, so "A" becomes "41000000". The padding is
      // not part of the entry's count, which stays 2.
      if (hex.size() < 8) hex.append(8 - hex.size(), '0');
      return hex;
    }
    case kShort: {
      std::optional<uint64_t> value = wholeNumber(data, 0xffff);
      if (!value) return std::nullopt;
      // In big-endian order a SHORT stands in the first two bytes of the value field, so 1 becomes
      // "00010000".
      return formattedHexStringFromDecimalNumber(*value, 4) + "0000";
    }
    case kLong: {
      std::optional<uint64_t> value = wholeNumber(data, kMax32);
      if (!value) return std::nullopt;
      return formattedHexStringFromDecimalNumber(*value, 8);
    }
    // A rational takes 8 bytes and so lands in the data area. 72 becomes "0000004800000001";
    // negative numbers are refused.
    case kRational: {
      if (!data.isInt() && !data.isDouble()) return std::nullopt;
      uint64_t numerator = 0, denominator = 0;
      if (!decimalToUnsignedRational(data.doubleValue(), numerator, denominator)) return std::nullopt;
      return formatRationalWithNumerator(static_cast<int64_t>(numerator), static_cast<int64_t>(denominator), false);
    }
    default: return std::nullopt;
  }
}

void HBJpegHeaderWriter::appendExifOffsetTagTo(std::string& entries, uint32_t offset) {
  entries += kExifOffsetTag + formatNumberWithLeadingZeroes(kLong, 4) + formattedHexStringFromDecimalNumber(1, 8) +
             formattedHexStringFromDecimalNumber(offset, 8);
}

// places is a minimum width, not a limit: a number that needs more digits prints them all. Callers
// therefore check the range first to keep the fields aligned.
std::string HBJpegHeaderWriter::formattedHexStringFromDecimalNumber(uint64_t number, int places) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*llx", places, static_cast<unsigned long long>(number));
  return text;
}

std::string HBJpegHeaderWriter::formatNumberWithLeadingZeroes(uint64_t number, int places) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*llu", places, static_cast<unsigned long long>(number));
  return text;
}

// The sign is taken off before the expansion, because continuedFraction yields no terms for
// negative values, and put back on the numerator: -2.5 gives the terms 2 and 2, then 5/2, then
// -5/2. On failure the outputs are left untouched.
bool HBJpegHeaderWriter::decimalToRational(double value, int64_t& numerator, int64_t& denominator) {
  if (!std::isfinite(value)) return false;
  std::vector<int64_t> fractionList;
  continuedFraction(std::fabs(value), fractionList, 8);
  // A signed numerator holds 31 bits.
  while (!fractionList.empty()) {
    int64_t n = 0, d = 0;
    if (expandContinuedFraction(fractionList, n, d) && n <= std::numeric_limits<int32_t>::max()) {
      numerator = value < 0 ? -n : n;
      denominator = d;
      return true;
    }
    fractionList.pop_back();
  }
  return false;
}

bool HBJpegHeaderWriter::decimalToUnsignedRational(double value, uint64_t& numerator, uint64_t& denominator) {
  if (!std::isfinite(value) || value < 0) return false;
  std::vector<int64_t> fractionList;
  continuedFraction(value, fractionList, 8);
  // Each dropped term gives a coarser fraction with smaller parts. The first term alone is the
  // whole part over 1, which fits, so the loop fails only when the value was too large to yield a
  // term.
  while (!fractionList.empty()) {
    int64_t n = 0, d = 0;
    if (expandContinuedFraction(fractionList, n, d)) {
      numerator = static_cast<uint64_t>(n);
      denominator = static_cast<uint64_t>(d);
      return true;
    }
    fractionList.pop_back();
  }
  return false;
}

// Appends to the list without clearing it, so callers pass an empty one. 3.25 splits into 3 and
// 0.25, and 1 / 0.25 is 4 with no remainder, which gives the terms 3 and 4. A value above kMax32
// adds nothing.
void HBJpegHeaderWriter::continuedFraction(double value, std::vector<int64_t>& fractionList, int horizon) {
  double x = value;
  while (std::isfinite(x) && x >= 0 && x <= static_cast<double>(kMax32)) {
    int64_t term = 0;
    double remainder = 0;
    splitDouble(x, term, remainder);
    fractionList.push_back(term);
    if (remainder == 0 || fractionList.size() > static_cast<size_t>(horizon)) return;
    // A remainder this small is rounding noise: its reciprocal would not fit.
    x = 1 / remainder;
  }
}

bool HBJpegHeaderWriter::expandContinuedFraction(const std::vector<int64_t>& fractionList, int64_t& numerator,
                                                 int64_t& denominator) {
  if (fractionList.empty()) return false;
  // Works from the last term backwards. For the terms 3 and 4 it starts with 4/1, and the next
  // step makes 3 * 4 + 1 = 13 over 4, which is 3.25.
  uint64_t n = static_cast<uint64_t>(fractionList.back());
  uint64_t d = 1;
  for (auto term = fractionList.rbegin() + 1; term != fractionList.rend(); ++term) {
    // Both stay within 32 bits, so the product cannot overflow 64.
    const uint64_t next = static_cast<uint64_t>(*term) * n + d;
    d = n;
    n = next;
    if (n > kMax32) return false;
  }
  // Repeats the range check for a single term, which never enters the loop, and for the
  // denominator. A zero denominator comes from a zero last term: 1 and 0 would give 1/0.
  if (n > kMax32 || d > kMax32 || d == 0) return false;
  numerator = static_cast<int64_t>(n);
  denominator = static_cast<int64_t>(d);
  return true;
}

std::optional<std::string> HBJpegHeaderWriter::formatFractionList(const std::vector<int64_t>& fractionList) {
  // Works on a copy, so the caller's list keeps its terms.
  std::vector<int64_t> terms = fractionList;
  // Dropping the last terms gives the nearest coarser fraction that fits.
  while (!terms.empty()) {
    int64_t numerator = 0, denominator = 0;
    if (expandContinuedFraction(terms, numerator, denominator)) {
      return formatRationalWithNumerator(numerator, denominator, false);
    }
    terms.pop_back();
  }
  return std::nullopt;
}

std::string HBJpegHeaderWriter::formatRationalWithNumerator(int64_t numerator, int64_t denominator, bool asSigned) {
  if (asSigned && denominator < 0) {
    numerator = -numerator;
    denominator = -denominator;
  }
  // Narrowing to 32 bits gives a negative numerator its two's complement form: signed 1 over -2 is
  // first turned into -1 over 2 and comes out as "ffffffff00000002".
  return formattedHexStringFromDecimalNumber(static_cast<uint32_t>(numerator), 8) +
         formattedHexStringFromDecimalNumber(static_cast<uint32_t>(denominator), 8);
}

void HBJpegHeaderWriter::splitDouble(double value, int64_t& intComponent, double& floatRemainder) {
  double whole = 0;
  floatRemainder = std::modf(value, &whole);
  constexpr double kLimit = 9.2e18;  // below 2^63
  // Converting a double outside the range of int64_t is undefined, so such values are clamped to
  // the nearest limit. NaN fails both comparisons and ends up as the minimum.
  intComponent = std::fabs(whole) < kLimit ? static_cast<int64_t>(whole)
                                           : (whole > 0 ? std::numeric_limits<int64_t>::max()
                                                        : std::numeric_limits<int64_t>::min());
}

std::string HBJpegHeaderWriter::hexStringFromData(const std::vector<uint8_t>& data) {
  if (data.size() < 2) return "";
  return formattedHexStringFromDecimalNumber(data[0], 2) + formattedHexStringFromDecimalNumber(data[1], 2);
}

std::optional<uint64_t> HBJpegHeaderWriter::numericFromHexString(std::string_view hex) {
  // Sixteen digits fill 64 bits exactly, so the shifts below cannot push out a digit that was
  // already read.
  if (hex.empty() || hex.size() > 16) return std::nullopt;
  uint64_t value = 0;
  for (char c : hex) {
    const int digit = hexDigit(c);
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<uint64_t>(digit);
  }
  return value;
}
