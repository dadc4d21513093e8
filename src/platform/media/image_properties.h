#pragma once
// The image I/O's metadata: reads the properties of encoded image bytes
// (size, orientation, the "{TIFF}", "{Exif}" and "{GPS}" dictionaries) and
// writes image bytes again with properties merged into their metadata.

#include <optional>

#include "platform/foundation/value/error.h"
#include "platform/foundation/value/value.h"

namespace plat {

inline constexpr const char* kImageIOErrorDomain = "plat.imageio";

inline constexpr const char* kImagePropertyPixelWidth = "PixelWidth";
inline constexpr const char* kImagePropertyPixelHeight = "PixelHeight";
// The Exif orientation, 1 to 8.
inline constexpr const char* kImagePropertyOrientation = "Orientation";
inline constexpr const char* kImagePropertyTIFFDictionary = "{TIFF}";
inline constexpr const char* kImagePropertyExifDictionary = "{Exif}";
inline constexpr const char* kImagePropertyGPSDictionary = "{GPS}";

// Keys of the GPS dictionary. Latitude and longitude are unsigned degrees
// with "N"/"S" and "E"/"W" references; the altitude is unsigned metres with
// reference 1 below sea level; the time stamp is "HH:mm:ss.SSSSSS" and the
// date stamp "yyyy:MM:dd", both UTC.
inline constexpr const char* kImagePropertyGPSLatitude = "Latitude";
inline constexpr const char* kImagePropertyGPSLatitudeRef = "LatitudeRef";
inline constexpr const char* kImagePropertyGPSLongitude = "Longitude";
inline constexpr const char* kImagePropertyGPSLongitudeRef = "LongitudeRef";
inline constexpr const char* kImagePropertyGPSAltitude = "Altitude";
inline constexpr const char* kImagePropertyGPSAltitudeRef = "AltitudeRef";
inline constexpr const char* kImagePropertyGPSTimeStamp = "TimeStamp";
inline constexpr const char* kImagePropertyGPSDateStamp = "DateStamp";

// The properties of the image in `bytes` (JPEG, PNG and the other formats
// the reader knows). Entries whose tag the reader does not name are left out;
// whole numbers come as integers, fractions as doubles, several values as an
// array. Nullopt, with *error, when the bytes hold no image it can read.
[[nodiscard]] std::optional<Value> imagePropertiesFromData(const Data& bytes, Error* error = nullptr);

// The same image (its pixels untouched) whose metadata holds `properties`
// over what it had: each dictionary's entries replace or join the image's
// own, the rest is kept. Keys the writer does not know are skipped. Nullopt,
// with *error, when the bytes hold no image it can write, or one it cannot
// place the metadata in (a JPEG whose scan follows its start marker at once).
[[nodiscard]] std::optional<Data> imageDataWithProperties(const Data& bytes, const Value& properties,
                                                          Error* error = nullptr);

}  // namespace plat
