#pragma once
// Builds an Exif APP1 segment from image metadata ("{TIFF}" and "{Exif}"
// dictionaries) and splices it into JPEG bytes. Intermediate work is done on
// lower-case hexadecimal text, two digits a byte, big-endian ("MM").

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/value/value.h"

class HBJpegHeaderWriter {
 public:
  // How one metadata key is written: its tag (4 hex digits), its Exif type
  // number, a fixed component count (0: computed from the value) and text
  // appended to ASCII data.
  struct TagFormat {
    std::string tag;
    int format = 0;
    uint32_t count = 0;
    std::string suffix;
  };
  using FormatDict = std::map<std::string, TagFormat, std::less<>>;

  // Exif type numbers this writer produces.
  enum Format : int { kAscii = 2, kShort = 3, kLong = 4, kRational = 5 };

  HBJpegHeaderWriter();

  const FormatDict& IFD0TagFormatDict() const { return IFD0TagFormatDict_; }
  const FormatDict& SubIFDTagFormatDict() const { return SubIFDTagFormatDict_; }

  // The whole APP1 segment ("ffe1…") as hex; nullopt when it would not fit
  // in one segment (65535 bytes after the marker).
  [[nodiscard]] std::optional<std::string> createExifAPP1(const plat::Value& metadata) const;

  // The JPEG with the block in place of its Exif APP1 segment, or inserted
  // after the start of image (and a JFIF APP0) when it has none. Other
  // segments, XMP included, and the scan data are kept as they are. Nullopt
  // when the data is not a JPEG whose segment chain reaches the start of
  // scan, or the block is not one well-formed APP1 segment in hex.
  [[nodiscard]] std::optional<std::vector<uint8_t>> spliceExifBlockIntoJpeg(const std::vector<uint8_t>& jpeg,
                                                                           std::string_view exifBlock) const;

  // One IFD as hex: entry count, entries sorted by tag, no next IFD, then
  // the data too long to stand in an entry. Offsets count from the TIFF
  // header; `currentDataOffset` comes in as where this IFD starts (0 for
  // IFD0, which always starts at 8) and goes out as where the next would.
  // IFD0 ends its entries with the pointer to the Exif sub-IFD, which
  // follows it directly.
  std::string createExifIFDFromDict(const plat::Value& dict, const FormatDict& formatDict, bool isIFD0,
                                    uint32_t& currentDataOffset) const;
  // The entry's first 8 bytes: tag, format, component count. Nullopt
  // without a format or for a value the format cannot hold.
  static std::optional<std::string> createIFDElement(std::string_view key, const TagFormat* format,
                                                     const plat::Value& elementData);
  // The value's bytes in the format; nullopt for a value the format cannot
  // hold or a format this writer does not write.
  static std::optional<std::string> createIFDElementDataWithFormat(const TagFormat& format, const plat::Value& data);
  // The "ExifOffset" entry (tag 8769, LONG, 1) pointing at `offset`.
  static void appendExifOffsetTagTo(std::string& entries, uint32_t offset);

  static std::string formattedHexStringFromDecimalNumber(uint64_t number, int places);
  static std::string formatNumberWithLeadingZeroes(uint64_t number, int places);

  // Nearest fraction with numerator and denominator within 32 bits, from
  // the value's continued fraction; false when there is none (not finite,
  // too large, or negative for the unsigned form).
  [[nodiscard]] static bool decimalToRational(double value, int64_t& numerator, int64_t& denominator);
  [[nodiscard]] static bool decimalToUnsignedRational(double value, uint64_t& numerator, uint64_t& denominator);
  // The terms of the value's continued fraction: at most `horizon` + 1, each
  // within 32 bits; stops once the remainder vanishes.
  static void continuedFraction(double value, std::vector<int64_t>& fractionList, int horizon);
  // The fraction the terms stand for; false when the numerator or the
  // denominator would not fit in 32 bits (or there are no terms).
  [[nodiscard]] static bool expandContinuedFraction(const std::vector<int64_t>& fractionList, int64_t& numerator,
                                                    int64_t& denominator);
  // The terms' fraction as an unsigned RATIONAL in hex; nullopt when it
  // does not fit in 32 bits each.
  static std::optional<std::string> formatFractionList(const std::vector<int64_t>& fractionList);
  // Numerator and denominator as 8 hex digits each. Signed, the sign rides
  // on the numerator (two's complement) over a positive denominator.
  static std::string formatRationalWithNumerator(int64_t numerator, int64_t denominator, bool asSigned);
  static void splitDouble(double value, int64_t& intComponent, double& floatRemainder);
  // The first two bytes as 4 hex digits ("" when shorter).
  static std::string hexStringFromData(const std::vector<uint8_t>& data);
  // The hex digits' value; nullopt for anything but 1 to 16 hex digits.
  static std::optional<uint64_t> numericFromHexString(std::string_view hex);

 private:
  FormatDict SubIFDTagFormatDict_;
  FormatDict IFD0TagFormatDict_;
};
