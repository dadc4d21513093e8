/*
 * Converts between an image's embedded Exif tags and nested dictionaries of plain values, on whole
 * images held in memory. Reading sorts the library's tags by group into up to three dictionaries
 * and turns each value into a string, number, array or bytes. Writing starts from the tags already
 * in the image, gives the library each entry as text to parse into the tag's default type, and
 * reads the finished bytes back to confirm them. The name tables and the GPS forms serve both
 * directions and have to stay in step. Library exceptions are caught in the two public functions,
 * or per tag while setting.
 */
#include "platform/media/image_properties.h"

// The metadata library's headers, and so its handles here, still speak
// std::auto_ptr (popped at the end of the file).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

#include <cmath>
#include <cstdio>
#include <mutex>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

namespace plat {
namespace {

enum ImageIOErrorCode : int64_t { kUnreadableImage = 1, kUnwritableImage = 2 };

// Our dictionary names and the metadata library's groups.
struct Group {
  const char* dictionary;
  const char* group;
};
// A row's position is also the index into the reader's array of dictionaries, and the writer walks
// the same table, so a new row extends both directions.
constexpr Group kGroups[] = {
    {kImagePropertyTIFFDictionary, "Image"},
    {kImagePropertyExifDictionary, "Photo"},
    {kImagePropertyGPSDictionary, "GPSInfo"},
};

// Keys the platform names apart from the library; GPS keys drop "GPS".
struct Rename {
  const char* ours;
  const char* library;
};
// Used outside the GPS group, in both directions; the first match wins, so a name should appear
// once in its column.
constexpr Rename kRenames[] = {
    {"FocalLenIn35mmFilm", "FocalLengthIn35mmFilm"},
    {"SubsecTime", "SubSecTime"},
    {"SubsecTimeOriginal", "SubSecTimeOriginal"},
    {"SubsecTimeDigitized", "SubSecTimeDigitized"},
};

// A GPS key gets its prefix back, "DestLatitude" becoming "GPSDestLatitude". The version tag is
// special because its library name also ends in "ID".
std::string libraryTagName(std::string_view group, const std::string& ours) {
  if (group == "GPSInfo") return ours == "GPSVersion" ? "GPSVersionID" : "GPS" + ours;
  for (const Rename& rename : kRenames) {
    if (ours == rename.ours) return rename.library;
  }
  return ours;
}

// The inverse of libraryTagName, so that keys read from one image can be written to another. rfind
// at position 0 is a prefix test; a GPS tag without the prefix keeps its name.
std::string ourTagName(std::string_view group, const std::string& library) {
  if (group == "GPSInfo") {
    if (library == "GPSVersionID") return "GPSVersion";
    return library.rfind("GPS", 0) == 0 ? library.substr(3) : library;
  }
  for (const Rename& rename : kRenames) {
    if (library == rename.library) return rename.ours;
  }
  return library;
}

// The log level is global to the library, so it is set once per process, before either public
// function opens its first image. Errors still arrive as exceptions.
void muteLibraryLog() {
  static std::once_flag once;
  std::call_once(once, [] { Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute); });
}

Error imageIOError(ImageIOErrorCode code, const std::string& reason) {
  return Error{kImageIOErrorDomain, code, Value::dictionary({{kLocalizedDescriptionKey, Value(reason)}})};
}

// Compares names in our form, without the "GPS" prefix, so the reader has to translate the tag
// name first.
bool isDegreeTriple(std::string_view group, const std::string& ours) {
  return group == "GPSInfo" && (ours == kImagePropertyGPSLatitude || ours == kImagePropertyGPSLongitude ||
                                ours == "DestLatitude" || ours == "DestLongitude");
}

double rationalValue(const Exiv2::Value& value, long index) {
  const Exiv2::Rational r = value.toRational(index);
  // A zero denominator counts as 0. Dividing would give infinity or NaN, which the time stamp's
  // casts to int cannot take.
  return r.second == 0 ? 0.0 : static_cast<double>(r.first) / r.second;
}

// ---- reading ----

Value valueFromLibrary(std::string_view group, const std::string& ours, const Exiv2::Value& value) {
  // The stored type picks the form, except for GPS positions and times, whose three fractions
  // become one number or one string.
  const long count = value.count();
  switch (value.typeId()) {
    case Exiv2::asciiString:
    case Exiv2::string:
    case Exiv2::comment: {
      // Stored text can include its terminating NULs in the count; they are stripped so that they
      // do not become part of the string.
      std::string text = value.toString();
      while (!text.empty() && text.back() == '\0') text.pop_back();
      return Value(text);
    }
    case Exiv2::unsignedRational:
    case Exiv2::signedRational:
    case Exiv2::tiffFloat:
    case Exiv2::tiffDouble: {
      if (isDegreeTriple(group, ours) && count == 3) {
        // Degrees, minutes and seconds become decimal degrees: 48/1 51/1 2952/100 gives 48 + 0.85
        // + 0.0082 = 48.8582. The result has no sign, as the hemisphere is a separate tag.
        return Value(rationalValue(value, 0) + rationalValue(value, 1) / 60 + rationalValue(value, 2) / 3600);
      }
      if (group == "GPSInfo" && ours == kImagePropertyGPSTimeStamp && count == 3) {
        char text[32];
        // The width of 9 covers two digits, the point and six decimals, so 9/1 5/1 75/10 gives
        // "09:05:07.500000", a form timeStampText can parse again.
        std::snprintf(text, sizeof text, "%02d:%02d:%09.6f", static_cast<int>(rationalValue(value, 0)),
                      static_cast<int>(rationalValue(value, 1)), rationalValue(value, 2));
        return Value(text);
      }
      const auto number = [&](long i) {
        const double d = rationalValue(value, i);
        // Whole values become integers, so 200/100 reads as 2 while 28/10 reads as 2.8. The bound
        // lies just under 2^53, up to which a double holds every integer exactly.
        return std::trunc(d) == d && std::fabs(d) < 9e15 ? Value(static_cast<int64_t>(d)) : Value(d);
      };
      if (count == 1) return number(0);
      Value::Array items;
      for (long i = 0; i < count; ++i) items.push_back(number(i));
      return Value(std::move(items));
    }
    case Exiv2::undefined: {
      Data bytes(static_cast<size_t>(value.size()));
      // An empty value is not copied, as data() may then be null.
      if (!bytes.empty()) value.copy(bytes.data(), Exiv2::bigEndian);
      // One byte of an enumeration (the scene type): a number, as the platform gives it.
      if (bytes.size() == 1) return Value(static_cast<int64_t>(bytes[0]));
      return Value(std::move(bytes));
    }
    default: {
      // The integer types: a single value stands alone, while several, or none, give an array.
      if (count == 1) return Value(static_cast<int64_t>(value.toLong(0)));
      Value::Array items;
      for (long i = 0; i < count; ++i) items.push_back(Value(static_cast<int64_t>(value.toLong(i))));
      return Value(std::move(items));
    }
  }
}

// ---- writing ----

// A fraction as the library reads it: a power-of-ten denominator as large
// as 32 bits allow (up to a million), reduced.
std::string rationalText(double number, bool isSigned) {
  // The largest numerator the tag's 32-bit field can hold, signed or unsigned.
  const double limit = isSigned ? 2147483647.0 : 4294967295.0;
  // The empty string tells the callers that the number has no such fraction. Zero is not such a
  // case: it gives "0/1".
  if (!std::isfinite(number) || std::fabs(number) > limit || (!isSigned && number < 0)) return "";
  int64_t denominator = 1;
  // Stops once the scaled number is whole, or when another factor of ten would pass the limit or
  // the million. 2.8 stops at 28/10 and reduces to 14/5. 5000.123456 unsigned stops at 100000,
  // because 5000123456 is over the limit; it is rounded to 500012346/100000 and reduces to
  // 250006173/50000.
  while (denominator < 1000000 && std::fabs(number) * denominator * 10 <= limit &&
         std::trunc(number * denominator) != number * denominator) {
    denominator *= 10;
  }
  int64_t numerator = std::llround(number * static_cast<double>(denominator));
  const int64_t divisor = std::gcd(numerator < 0 ? -numerator : numerator, denominator);
  if (divisor > 1) numerator /= divisor, denominator /= divisor;
  return std::to_string(numerator) + "/" + std::to_string(denominator);
}

std::string degreeTripleText(double degrees) {
  if (!std::isfinite(degrees)) return "";
  // The sign is dropped because the fractions are unsigned; the hemisphere has to come from its
  // own reference entry in the GPS dictionary. 48.8582 gives "48/1 51/1 738/25".
  degrees = std::fabs(degrees);
  const double whole = std::floor(degrees);
  const double minutes = std::floor((degrees - whole) * 60);
  const double seconds = (degrees - whole - minutes / 60) * 3600;
  return rationalText(whole, false) + " " + rationalText(minutes, false) + " " + rationalText(seconds, false);
}

// "HH:mm:ss.SSSSSS" as three fractions.
std::string timeStampText(const std::string& text) {
  int hours = 0, minutes = 0;
  double seconds = 0;
  // All three fields have to parse, otherwise the tag is skipped. "09:05:07.500000" gives "9/1 5/1
  // 15/2".
  if (std::sscanf(text.c_str(), "%d:%d:%lf", &hours, &minutes, &seconds) != 3) return "";
  return rationalText(hours, false) + " " + rationalText(minutes, false) + " " + rationalText(seconds, false);
}

std::string elementText(const Value& element, Exiv2::TypeId type) {
  const bool isRational = type == Exiv2::unsignedRational || type == Exiv2::signedRational;
  // A string goes through as it stands, whatever the type, and the library's parser decides
  // whether it fits.
  if (element.isString()) return element.asString();
  if (!element.isNumber()) return "";
  if (isRational) return rationalText(element.doubleValue(), type == Exiv2::signedRational);
  return std::to_string(element.integerValue());
}

// The text the library reads the key's value from; "" when there is none.
std::string libraryText(std::string_view group, const std::string& ours, const Value& value, Exiv2::TypeId type) {
  // The GPS forms are tested before the type, since one number or one string has to become three
  // fractions there.
  if (isDegreeTriple(group, ours) && value.isNumber()) return degreeTripleText(value.doubleValue());
  if (group == "GPSInfo" && ours == kImagePropertyGPSTimeStamp && value.isString()) {
    return timeStampText(value.asString());
  }
  if (type == Exiv2::asciiString || type == Exiv2::string || type == Exiv2::comment) {
    // A number meant for a text tag is written as its digits; other kinds of value give no text.
    return value.isString() ? value.asString() : value.isNumber() ? value.stringValue() : "";
  }
  if (value.isData()) {
    std::string text;
    // Bytes are listed as decimal numbers with spaces between them: the four bytes 48, 50, 51, 48
    // become "48 50 51 48".
    for (uint8_t byte : value.asData()) text += (text.empty() ? "" : " ") + std::to_string(byte);
    return text;
  }
  if (value.isArray()) {
    std::string text;
    for (const Value& element : value.asArray()) {
      std::string one = elementText(element, type);
      // One element without a text form drops the whole tag, so an array is not written with
      // values missing or shifted.
      if (one.empty()) return "";
      text += (text.empty() ? "" : " ") + one;
    }
    return text;
  }
  return elementText(value, type);
}

// A tag set for writing, with the value as the library reads it back.
struct TagSet {
  std::string key;
  std::string value;
};

// Sets the tag; nullopt when it was skipped.
std::optional<TagSet> setTag(Exiv2::ExifData& exif, std::string_view group, const std::string& ours,
                             const Value& value) {
  // The tag set is changed only after the text has parsed, so a skipped entry leaves the image's
  // existing tag as it was. An unknown tag name makes the ExifKey constructor throw.
  try {
    const Exiv2::ExifKey key("Exif." + std::string(group) + "." + libraryTagName(group, ours));
    const Exiv2::TypeId type = key.defaultTypeId();
    const std::string text = libraryText(group, ours, value, type);
    if (text.empty()) return std::nullopt;
    Exiv2::Value::AutoPtr libraryValue = Exiv2::Value::create(type);
    if (libraryValue->read(text) != 0) return std::nullopt;
    exif[key.key()].setValue(libraryValue.get());
    // The library's own rendering is kept, not our text, because checkTagsWritten compares it with
    // the rendering of the value read back.
    return TagSet{key.key(), libraryValue->toString()};
  } catch (const Exiv2::AnyError&) {
    // A tag the library does not know: skipped, as the header says.
    return std::nullopt;
  }
}

// The library says nothing when it leaves an image as it was: a JPEG whose
// scan follows its start marker at once (no tables or other segments before
// it) gets no Exif segment. So every tag set must read back, with its value,
// from the bytes written.
void checkTagsWritten(const std::vector<TagSet>& tags, const Data& written) {
  // Opens the written bytes as a new image, since the tags held in memory would match even if
  // nothing had been stored. The exceptions thrown here become the writer's error result.
  Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(written.data(), static_cast<long>(written.size()));
  image->readMetadata();
  const Exiv2::ExifData& read = image->exifData();
  for (const TagSet& tag : tags) {
    const auto found = read.findKey(Exiv2::ExifKey(tag.key));
    if (found == read.end() || found->toString() != tag.value) throw Exiv2::Error(Exiv2::kerImageWriteFailed);
  }
}

}  // namespace

std::optional<Value> imagePropertiesFromData(const Data& bytes, Error* error) {
  muteLibraryLog();
  try {
    // Thrown rather than returned, so that empty input takes the same path to *error as a failed
    // read.
    if (bytes.empty()) throw Exiv2::Error(Exiv2::kerInputDataReadFailed);
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(bytes.data(), static_cast<long>(bytes.size()));
    image->readMetadata();
    Value properties = Value::dictionary();
    properties.set(kImagePropertyPixelWidth, Value(static_cast<int64_t>(image->pixelWidth())));
    properties.set(kImagePropertyPixelHeight, Value(static_cast<int64_t>(image->pixelHeight())));
    // Each stays absent until a tag of its group turns up, so the result has no empty
    // dictionaries. Tags of groups outside the table are left out.
    Value dictionaries[std::size(kGroups)];
    for (const Exiv2::Exifdatum& datum : image->exifData()) {
      const std::string group = datum.groupName();
      for (size_t g = 0; g < std::size(kGroups); ++g) {
        if (group != kGroups[g].group) continue;
        const std::string ours = ourTagName(group, datum.tagName());
        if (dictionaries[g].isAbsent()) dictionaries[g] = Value::dictionary();
        dictionaries[g].set(ours, valueFromLibrary(group, ours, datum.value()));
        // The orientation is also copied to the top level, where the writer looks for it first.
        if (group == "Image" && ours == kImagePropertyOrientation) {
          properties.set(kImagePropertyOrientation, dictionaries[g][ours]);
        }
      }
    }
    for (size_t g = 0; g < std::size(kGroups); ++g) {
      if (!dictionaries[g].isAbsent()) properties.set(kGroups[g].dictionary, std::move(dictionaries[g]));
    }
    return properties;
  } catch (const Exiv2::AnyError& e) {
    if (error) *error = imageIOError(kUnreadableImage, std::string("The image could not be read: ") + e.what());
    return std::nullopt;
  }
}

std::optional<Data> imageDataWithProperties(const Data& bytes, const Value& properties, Error* error) {
  muteLibraryLog();
  try {
    if (bytes.empty()) throw Exiv2::Error(Exiv2::kerInputDataReadFailed);
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(bytes.data(), static_cast<long>(bytes.size()));
    // The existing tags have to be loaded before any are set: writeMetadata stores the whole set,
    // and tags not named in the properties are meant to survive.
    image->readMetadata();
    Exiv2::ExifData& exif = image->exifData();
    std::vector<TagSet> tagsSet;
    const auto set = [&](std::string_view group, const std::string& ours, const Value& value) {
      // Only tags that were really set are remembered; skipped ones must not fail the check at the
      // end.
      if (std::optional<TagSet> tag = setTag(exif, group, ours, value)) tagsSet.push_back(std::move(*tag));
    };
    if (properties[kImagePropertyOrientation].isNumber()) {
      set("Image", kImagePropertyOrientation, properties[kImagePropertyOrientation]);
    }
    for (const Group& group : kGroups) {
      const Value& dictionary = properties[group.dictionary];
      // A missing dictionary leaves that group's tags alone. Other top-level entries, such as the
      // pixel size, are not written.
      if (!dictionary.isDictionary()) continue;
      for (const auto& [key, value] : dictionary.asDictionary()) set(group.group, key, value);
    }
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    // read starts at the current position, so the stream is rewound to get the whole image.
    io.seek(0, Exiv2::BasicIo::beg);
    Exiv2::DataBuf buffer = io.read(static_cast<long>(io.size()));
    if (buffer.size_ <= 0) throw Exiv2::Error(Exiv2::kerFailedToReadImageData);
    // Copied out, because the library's buffer is freed at the end of this scope.
    Data written(buffer.pData_, buffer.pData_ + buffer.size_);
    checkTagsWritten(tagsSet, written);
    return written;
  } catch (const Exiv2::AnyError& e) {
    if (error) *error = imageIOError(kUnwritableImage, std::string("The image could not be written: ") + e.what());
    return std::nullopt;
  }
}

}  // namespace plat

#pragma GCC diagnostic pop
