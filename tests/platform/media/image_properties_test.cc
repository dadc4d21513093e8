// Image metadata through the image I/O: what a picture carries comes back as
// dictionaries, and properties written into a picture merge with what it had.

#include "platform/media/image_properties.h"

#include <gtest/gtest.h>

#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/image.h"

namespace {

using plat::Value;

// The starting picture of the tests below. Its width and height differ, so that swapping them
// would show.
plat::Data smallJpeg() {
  auto bitmap = plat::BitmapContext::create(plat::Size{12, 10});
  bitmap->context().setFillColor(plat::Color{0, 0, 1, 1});
  bitmap->context().fillRect(plat::Rect(0, 0, 12, 10));
  return bitmap->makeImage()->jpegData(0.8);
}

TEST(ImageProperties, APlainPictureHasItsSizeAndNoMetadata) {
  std::optional<Value> properties = plat::imagePropertiesFromData(smallJpeg());
  ASSERT_TRUE(properties);
  EXPECT_EQ((*properties)["PixelWidth"], Value(12));
  EXPECT_EQ((*properties)["PixelHeight"], Value(10));
  // Missing metadata means a missing key, not an empty dictionary or a default orientation.
  EXPECT_FALSE(properties->contains("{Exif}"));
  EXPECT_FALSE(properties->contains("Orientation"));
}

TEST(ImageProperties, GpsAndExifWrittenIntoAPictureReadBack) {
  const plat::Data original = smallJpeg();
  // Position signs live in the Ref entries: the southern latitude is written as a positive number
  // with "S". AltitudeRef goes in as the string "1" and is expected back as the number 1.
  const Value gps = Value::dictionary({
      {"LatitudeRef", "S"},
      {"Latitude", 33.8688},
      {"LongitudeRef", "E"},
      {"Longitude", 151.20929},
      {"AltitudeRef", "1"},
      {"Altitude", 12.5},
      {"TimeStamp", "09:41:07.250000"},
      {"DateStamp", "2026:12:13"},
  });
  const Value first = Value::dictionary({
      {"Orientation", 6},
      {"{Exif}", Value::dictionary({{"ColorSpace", 1}, {"ExposureTime", 0.008}, {"FocalLenIn35mmFilm", 28}})},
      {"{TIFF}", Value::dictionary({{"Make", "Maker"}})},
  });
  plat::Error error;
  std::optional<plat::Data> withExif = plat::imageDataWithProperties(original, first, &error);
  ASSERT_TRUE(withExif) << error.description();
  // A second write adds the position and replaces one value; the rest stays.
  std::optional<plat::Data> withGps = plat::imageDataWithProperties(
      *withExif, Value::dictionary({{"{GPS}", gps}, {"{TIFF}", Value::dictionary({{"Make", "Other"}})}}), &error);
  ASSERT_TRUE(withGps) << error.description();
  ASSERT_TRUE(plat::Image::imageWithData(*withGps)) << "the picture still decodes";

  std::optional<Value> properties = plat::imagePropertiesFromData(*withGps);
  ASSERT_TRUE(properties);
  // Orientation and the Exif values were written only in the first pass, so finding them here
  // proves that the second write merged. Make was in both passes, and the later value wins.
  EXPECT_EQ((*properties)["Orientation"], Value(6));
  EXPECT_EQ((*properties)["{TIFF}"]["Make"], Value("Other"));
  const Value& exif = (*properties)["{Exif}"];
  EXPECT_EQ(exif["ColorSpace"], Value(1));
  // Exif stores such values as fractions, and 0.008 is exactly 1/125, so it can be compared
  // without a tolerance.
  EXPECT_DOUBLE_EQ(exif["ExposureTime"].doubleValue(), 0.008);
  EXPECT_EQ(exif["FocalLenIn35mmFilm"], Value(28));
  const Value& readGps = (*properties)["{GPS}"];
  EXPECT_EQ(readGps["LatitudeRef"], Value("S"));
  // Exif keeps coordinates as degrees, minutes and seconds: 33.8688 is 33° 52' 7.68". Converting
  // there and back may round, and 1e-6 of a degree is about a tenth of a metre.
  EXPECT_NEAR(readGps["Latitude"].doubleValue(), 33.8688, 1e-6);
  EXPECT_EQ(readGps["LongitudeRef"], Value("E"));
  EXPECT_NEAR(readGps["Longitude"].doubleValue(), 151.20929, 1e-6);
  EXPECT_EQ(readGps["AltitudeRef"], Value(1));
  EXPECT_DOUBLE_EQ(readGps["Altitude"].doubleValue(), 12.5);
  EXPECT_EQ(readGps["TimeStamp"], Value("09:41:07.250000"));
  EXPECT_EQ(readGps["DateStamp"], Value("2026:12:13"));
}

TEST(ImageProperties, BytesThatAreNoImageAreRefusedWithAnError) {
  for (const plat::Data& bytes : {plat::Data{}, plat::Data{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'g'}}) {
    plat::Error error;
    EXPECT_EQ(plat::imagePropertiesFromData(bytes, &error), std::nullopt);
    EXPECT_EQ(error.domain, plat::kImageIOErrorDomain);
    // Cleared so that the next check cannot pass on the domain left by the read above.
    error = {};
    EXPECT_EQ(plat::imageDataWithProperties(bytes, Value::dictionary({{"Orientation", 3}}), &error), std::nullopt);
    EXPECT_EQ(error.domain, plat::kImageIOErrorDomain);
  }
}

// A JPEG whose scan follows its start marker at once: no tables, frame or
// application segments before it, so the writer has nowhere to put the
// metadata and leaves the bytes as they were.
plat::Data scanRightAfterStartMarker(const plat::Data& jpeg) {
  // Starts behind the two bytes of the start marker, FF D8.
  size_t at = 2;
  // Each step reads four bytes, the marker and its length, hence the bound of at + 4. FF DA marks
  // the start of the scan and ends the walk.
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA) {
    // The big-endian length counts its own two bytes but not the marker's two. A segment with
    // length bytes 00 10 is 16 long, so the walk moves on by 18.
    at += 2 + ((size_t{jpeg[at + 2]} << 8) | jpeg[at + 3]);
  }
  plat::Data bytes{0xFF, 0xD8};
  bytes.insert(bytes.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.end());
  return bytes;
}

TEST(ImageProperties, AWriteTheImageCannotHoldFailsInsteadOfAnsweringTheImageUnchanged) {
  const plat::Data bytes = scanRightAfterStartMarker(smallJpeg());
  // The walk also stops at bytes that are no marker or at the end of the data, so the fixture is
  // checked before anything is concluded from it.
  ASSERT_EQ(bytes[2], 0xFF);
  ASSERT_EQ(bytes[3], 0xDA) << "the fixture's scan follows the start marker";
  // One property is a single top-level value and the other a nested dictionary, so a write that
  // only notices the loss of one kind would be caught.
  const Value properties[] = {
      Value::dictionary({{"Orientation", 6}}),
      Value::dictionary({{"{GPS}", Value::dictionary({{"LatitudeRef", "N"}, {"Latitude", 52.5}})}}),
  };
  for (const Value& written : properties) {
    SCOPED_TRACE(written.description());
    plat::Error error;
    EXPECT_EQ(plat::imageDataWithProperties(bytes, written, &error), std::nullopt);
    EXPECT_EQ(error.domain, plat::kImageIOErrorDomain);
  }
  // Nothing to write is no failure: the image comes back as it was.
  std::optional<plat::Data> unchanged = plat::imageDataWithProperties(bytes, Value::dictionary());
  // The same bytes that refused both writes above are accepted here, so the refusal depends on
  // having something to store and not on the shape of the file.
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(*unchanged, bytes);
}

}  // namespace
