/*
 * Exercises Image from raw bytes through encoding, files and bundle lookup, and back to single
 * pixels. Most tests start from sampleImage(), send it through one path and compare the result
 * with pixelAt() or size(). Sizes are in points, that is pixels divided by scale, so the same 4 ×
 * 2 pixels measure 2 × 1 at double scale. Failures show up as a null image or a false result, with
 * an Error filled in where one is passed.
 */
#include "platform/graphics/image.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/graphics/bitmap_context.h"
#include "support/device_fixture.h"
#include "support/temp_dir.h"

namespace plat {
namespace {

// A 4 × 2 image: red, green, blue, half-transparent white on the top row,
// black and three greys below.
std::shared_ptr<Image> sampleImage(double scale = 1) {
  const uint8_t rgba[] = {255, 0,  0,  255, 0,  255, 0,  255, 0,   0,   255, 255, 255, 255, 255, 128,
                          0,   0,  0,  255, 64, 64,  64, 255, 128, 128, 128, 255, 192, 192, 192, 255};
  // 16 is the bytes per row: 4 pixels of 4 bytes, without padding.
  return Image::imageWithPixels(4, 2, Image::PixelFormat::Rgba8, rgba, 16, scale);
}

TEST(Image, RawPixelsKeepStraightAlpha) {
  auto image = sampleImage(2);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelWidth(), 4);
  EXPECT_EQ(image->size(), (Size{2, 1}));
  EXPECT_EQ(image->pixelAt(0, 0), (Rgba8{255, 0, 0, 255}));
  // The tolerance of 1 leaves room for rounding in a partly transparent pixel.
  EXPECT_TRUE(image->pixelAt(3, 0).near(Rgba8{255, 255, 255, 128}, 1));
  EXPECT_EQ(image->pixelAt(4, 0), Rgba8{});  // outside
  const std::vector<uint8_t> bgra = image->pixels(Image::PixelFormat::Bgra8);
  // 4 × 2 pixels of 4 bytes: the returned rows are packed, so offsets can be computed from the
  // width alone.
  ASSERT_EQ(bgra.size(), 32u);
  EXPECT_EQ((std::vector<uint8_t>(bgra.begin(), bgra.begin() + 4)), (std::vector<uint8_t>{0, 0, 255, 255}));
  // Grey output has one byte per pixel, so index 5 is row 1, column 1 (1 * 4 + 1), the first of
  // the greys.
  EXPECT_EQ(image->pixels(Image::PixelFormat::Gray8)[5], 64);
}

TEST(Image, RawPixelsWithWrongSizesAreRefused) {
  const uint8_t pixels[16] = {};
  EXPECT_FALSE(Image::imageWithPixels(0, 1, Image::PixelFormat::Bgra8, pixels, 16));
  EXPECT_FALSE(Image::imageWithPixels(4, 1, Image::PixelFormat::Bgra8, pixels, 15));  // row too short
  EXPECT_FALSE(Image::imageWithPixels(4, 1, Image::PixelFormat::Bgra8, nullptr, 16));
  // The row length needed depends on the format: 4 bytes are enough for 4 grey pixels, where Bgra8
  // needs 16.
  EXPECT_TRUE(Image::imageWithPixels(4, 1, Image::PixelFormat::Gray8, pixels, 4));
}

TEST(Image, PngRoundTripIsExact) {
  auto image = sampleImage();
  const std::vector<uint8_t> png = image->pngData();
  ASSERT_FALSE(png.empty());
  Error error;
  auto decoded = Image::imageWithData(png, 1, &error);
  ASSERT_TRUE(decoded) << error.description();
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) {
      EXPECT_TRUE(decoded->pixelAt(x, y).near(image->pixelAt(x, y), 1)) << x << "," << y;
    }
  }
}

TEST(Image, JpegRoundTripIsClose) {
  // A flat block survives JPEG compression closely.
  auto context = BitmapContext::create(Size{32, 16});
  // The two colours meet at x = 16. The samples at x = 4 and x = 27 lie well away from that edge,
  // where compression would mix them.
  context->context().setFillColor(Color::rgba255(200, 40, 90));
  context->context().fillRect(Rect(0, 0, 16, 16));
  context->context().setFillColor(Color::rgba255(20, 160, 220));
  context->context().fillRect(Rect(16, 0, 16, 16));
  auto image = context->makeImage();
  const std::vector<uint8_t> jpeg = image->jpegData(0.95);
  // Guards the index below; an empty result must stop the test here.
  ASSERT_GT(jpeg.size(), 3u);
  EXPECT_EQ(jpeg[0], 0xFF);
  auto decoded = Image::imageWithData(jpeg);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->pixelWidth(), 32);
  EXPECT_TRUE(decoded->pixelAt(4, 8).near(Rgba8{200, 40, 90, 255}, 6)) << decoded->pixelAt(4, 8).description();
  EXPECT_TRUE(decoded->pixelAt(27, 8).near(Rgba8{20, 160, 220, 255}, 6)) << decoded->pixelAt(27, 8).description();
  // Lower quality makes smaller files.
  EXPECT_LT(image->jpegData(0.1).size(), jpeg.size());
}

TEST(Image, FilesCarryTheirScaleInTheName) {
  hbtest::TempDir dir;
  // The image is written at scale 1, so a scale of 2 after reading can only come from the "@2x" in
  // the file name.
  auto image = sampleImage();
  Error error;
  ASSERT_TRUE(image->writePng(dir / "dot@2x.png", &error)) << error.description();
  ASSERT_TRUE(image->writeJpeg(dir / "dot.jpg", 0.9, &error)) << error.description();
  auto doubled = Image::imageWithContentsOfFile(dir / "dot@2x.png");
  ASSERT_TRUE(doubled);
  EXPECT_EQ(doubled->scale(), 2);
  EXPECT_EQ(doubled->size(), (Size{2, 1}));
  auto jpeg = Image::imageWithContentsOfFile(dir / "dot.jpg");
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(jpeg->scale(), 1);
}

TEST(Image, BadInputIsAnErrorNotACrash) {
  hbtest::TempDir dir;
  // Code 1 means that the bytes are of no known image format, code 2 that the format was
  // recognised but decoding failed.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int64_t code;
  };
  // Both arrays start like real files and then stop, which gets them past format detection and
  // makes the decoder fail, hence code 2.
  const std::vector<uint8_t> pngHeaderOnly = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13};
  const std::vector<uint8_t> jpegHeaderOnly = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F'};
  for (const Case& c : {Case{"empty", {}, 1}, Case{"text", {'h', 'e', 'l', 'l', 'o'}, 1},
                        Case{"truncated PNG", pngHeaderOnly, 2}, Case{"truncated JPEG", jpegHeaderOnly, 2}}) {
    Error error;
    EXPECT_FALSE(Image::imageWithData(c.bytes, 1, &error)) << c.name;
    EXPECT_EQ(error.domain, kImageErrorDomain) << c.name;
    EXPECT_EQ(error.code, c.code) << c.name;
  }
  Error error;
  EXPECT_FALSE(Image::imageWithContentsOfFile(dir / "missing.png", &error));
  // Only the presence of an error is checked, because a file that cannot be read need not report
  // in the image domain.
  EXPECT_FALSE(error.domain.empty());
  // Writing does not create the folders on the way, so a path through missing ones fails.
  EXPECT_FALSE(sampleImage()->writePng(dir / "no" / "such" / "folder.png", &error));
}

TEST(Image, OrientationTurnsTheSizeAndTheDrawing) {
  // A 2 × 1 image, red then blue, shown with each orientation in a context.
  const uint8_t rgba[] = {255, 0, 0, 255, 0, 0, 255, 255};
  auto up = Image::imageWithPixels(2, 1, Image::PixelFormat::Rgba8, rgba, 8);
  ASSERT_TRUE(up);
  struct Case {
    Image::Orientation orientation;
    Size size;
    // Where red lands in the drawn picture.
    int redX, redY;
  };
  // Quarter turns swap width and height. Right turns the row clockwise, so red, the left pixel,
  // ends up on top at (0, 0); Left turns it the other way and red ends up at the bottom, (0, 1).
  const Case cases[] = {
      {Image::Orientation::Up, {2, 1}, 0, 0},         {Image::Orientation::Down, {2, 1}, 1, 0},
      {Image::Orientation::Left, {1, 2}, 0, 1},       {Image::Orientation::Right, {1, 2}, 0, 0},
      {Image::Orientation::UpMirrored, {2, 1}, 1, 0}, {Image::Orientation::LeftMirrored, {1, 2}, 0, 0},
  };
  for (const Case& c : cases) {
    auto turned = up->withScaleAndOrientation(1, c.orientation);
    EXPECT_EQ(turned->size(), c.size) << int(c.orientation);
    // The context has exactly the turned size, so one image pixel covers one context pixel and red
    // can be looked up by whole coordinates.
    auto context = BitmapContext::create(c.size);
    context->context().drawImage(*turned, Rect(Point{}, c.size));
    EXPECT_TRUE(context->pixelAt(c.redX, c.redY).near(Rgba8{255, 0, 0, 255}, 2))
        << int(c.orientation) << " " << context->pixelAt(c.redX, c.redY).description();
  }
}

TEST(Image, NamedImagesComeFromTheMainBundle) {
  // The device provides the main bundle that imageNamed() searches, so it has to exist before
  // files are written and stay alive until the last lookup.
  hbtest::TempDevice device;
  const std::vector<uint8_t> png = sampleImage()->pngData();
  device.writeBundleFile("logo@2x.png", std::string(png.begin(), png.end()));
  device.writeBundleFile("login_bg.jpg", [] {
    std::vector<uint8_t> jpeg = sampleImage()->jpegData(0.9);
    return std::string(jpeg.begin(), jpeg.end());
  }());
  // Without an extension the lookup tries the double-scale name as well, and the scale comes from
  // the file it found.
  auto logo = Image::imageNamed("logo");
  ASSERT_TRUE(logo);
  EXPECT_EQ(logo->scale(), 2);
  EXPECT_TRUE(Image::imageNamed("login_bg.jpg"));
  // A name without an extension finds JPEG files too, not just PNG.
  EXPECT_TRUE(Image::imageNamed("login_bg"));
  // Named with its extension, an image shipped only at double scale is found.
  device.writeBundleFile("node@2x.png", std::string(png.begin(), png.end()));
  auto node = Image::imageNamed("node.png");
  ASSERT_TRUE(node);
  EXPECT_EQ(node->scale(), 2);
  EXPECT_FALSE(Image::imageNamed("missing"));
  EXPECT_FALSE(Image::imageNamed("missing.png"));
  // A name that climbs out of the bundle gives no image.
  EXPECT_FALSE(Image::imageNamed("../../etc/passwd"));
}

}  // namespace
}  // namespace plat
