// JPEG through plat::Image: the platform's own files round trip, and files
// other encoders write (grey, progressive, CMYK, with an Exif orientation)
// are read; broken files are refused with the image error.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "platform/foundation/log/log.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/image.h"

namespace plat {
namespace {

// What a foreign encoder is asked to write: pixels in `input` space, stored
// as `stored`.
struct Fixture {
  // The pixels are packed rows of width * components bytes, top row first.
  int width = 0, height = 0;
  J_COLOR_SPACE input = JCS_RGB;
  // Must agree with `input`: 1 for grey, 3 for RGB, 4 for CMYK, since it is also the step from
  // pixel to pixel.
  int components = 3;
  std::vector<uint8_t> pixels;
  J_COLOR_SPACE stored = JCS_YCbCr;
  // Tells the reader that the file follows Adobe's conventions, among them inverted CMYK.
  bool adobeMarker = false;
  bool progressive = false;
  std::string exif;  // an APP1 payload, when not empty
};

// Compresses a fixture into memory with plain libjpeg, so that the platform's decoder meets files
// its own encoder did not write. The standard error handler ends the process on a fatal error, so
// a fixture with an impossible colour conversion stops the whole test program instead of failing
// one test.
std::vector<uint8_t> writeWithLibjpeg(const Fixture& fixture) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors;
  // The error handler has to be in place before jpeg_create_compress(), which may already report
  // through it.
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  // A null buffer makes jpeg_mem_dest() allocate and grow one itself; it then belongs to this
  // function, which frees it at the end.
  unsigned char* output = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &output, &size);
  info.image_width = fixture.width;
  info.image_height = fixture.height;
  info.input_components = fixture.components;
  info.in_color_space = fixture.input;
  // The defaults are derived from in_color_space, so that field is set first, and the calls below
  // then override single choices.
  jpeg_set_defaults(&info);
  jpeg_set_colorspace(&info, fixture.stored);
  // Has to follow jpeg_set_colorspace(), which sets this flag itself, to true for CMYK and YCCK.
  // The plain CMYK fixture depends on turning it off again here.
  info.write_Adobe_marker = fixture.adobeMarker;
  jpeg_set_quality(&info, 95, TRUE);
  // The scan script depends on the stored components, so it is made after the colour space is
  // settled.
  if (fixture.progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  if (!fixture.exif.empty()) {
    // libjpeg accepts extra markers only between jpeg_start_compress() and the first scanline.
    jpeg_write_marker(&info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(fixture.exif.data()),
                      unsigned(fixture.exif.size()));
  }
  while (info.next_scanline < info.image_height) {
    // next_scanline is advanced by jpeg_write_scanlines(), which also ends the loop. The cast is
    // needed because JSAMPROW is not const; the encoder only reads the row.
    JSAMPROW row = const_cast<uint8_t*>(fixture.pixels.data()) + info.next_scanline * fixture.width * fixture.components;
    jpeg_write_scanlines(&info, &row, 1);
  }
  // The final pointer and size are stored in `output` and `size` here, so neither may be read
  // earlier.
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<uint8_t> bytes(output, output + size);
  std::free(output);
  return bytes;
}

// Flat 8 × 8 blocks side by side, each one colour given as `components` bytes.
Fixture blocks(J_COLOR_SPACE input, int components, const std::vector<std::vector<uint8_t>>& colours) {
  Fixture fixture;
  // A colour fills 16 × 16 pixels, the area one coding unit covers with libjpeg's default halved
  // chroma. Two colours give a 32 × 16 image, and x = 20 picks colour 20 / 16 = 1.
  fixture.width = 16 * int(colours.size());
  fixture.height = 16;
  fixture.input = input;
  fixture.components = components;
  for (int y = 0; y < fixture.height; ++y) {
    for (int x = 0; x < fixture.width; ++x) {
      const std::vector<uint8_t>& colour = colours[x / 16];
      fixture.pixels.insert(fixture.pixels.end(), colour.begin(), colour.end());
    }
  }
  return fixture;
}

// The centre of block `index`.
Rgba8 blockCentre(const Image& image, int index) { return image.pixelAt(16 * index + 8, 8); }

// Where the entropy-coded data of the first scan begins.
size_t scanStart(const std::vector<uint8_t>& jpeg) {
  // The search starts behind the two-byte start marker, and i + 3 stays in range so that both
  // length bytes can be read.
  for (size_t i = 2; i + 3 < jpeg.size(); ++i) {
    // The segment length is big-endian and counts its own two bytes but not the marker. A scan
    // header at 600 with length bytes 0 and 12 puts the data at 600 + 2 + 12 = 614.
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) return i + 2 + (size_t(jpeg[i + 2]) << 8 | jpeg[i + 3]);
  }
  // Without a scan the result is the file size, which callers must check before using it as an
  // offset.
  return jpeg.size();
}

// Four flat colours and a transparent block, 16 pixels each, drawn as the
// platform draws.
std::shared_ptr<Image> colouredImage() {
  auto context = BitmapContext::create(Size{80, 16});
  const Color colours[] = {Color::rgba255(200, 40, 90), Color::rgba255(20, 160, 220), Color::rgba255(250, 230, 10),
                           Color::rgba255(30, 30, 30)};
  // Only 4 * 16 = 64 of the 80 columns are filled; the last block stays transparent.
  for (int i = 0; i < 4; ++i) {
    context->context().setFillColor(colours[i]);
    context->context().fillRect(Rect(16 * i, 0, 16, 16));
  }
  return context->makeImage();
}

TEST(JpegCodec, ColouredImagesRoundTripCloselyAtEveryQuality) {
  auto image = colouredImage();
  struct Case {
    double quality;
    int tolerance;
  };
  size_t previousSize = 0;
  // The cases must stay in order of rising quality, because each file is compared in size with the
  // one before it. The tolerance narrows as the quality grows.
  for (const Case& c : {Case{0.3, 16}, Case{0.6, 10}, Case{0.9, 6}, Case{1.0, 3}}) {
    const std::vector<uint8_t> jpeg = image->jpegData(c.quality);
    Error error;
    auto decoded = Image::imageWithData(jpeg, 1, &error);
    ASSERT_TRUE(decoded) << c.quality << " " << error.description();
    ASSERT_EQ(decoded->pixelWidth(), 80);
    ASSERT_EQ(decoded->pixelHeight(), 16);
    for (int block = 0; block < 5; ++block) {
      // Transparent pixels are written as their colour over black.
      const Rgba8 expected = block < 4 ? image->pixelAt(16 * block + 8, 8) : Rgba8{0, 0, 0, 255};
      EXPECT_TRUE(blockCentre(*decoded, block).near(expected, c.tolerance))
          << c.quality << " block " << block << ": " << blockCentre(*decoded, block).description();
    }
    EXPECT_GT(jpeg.size(), previousSize) << c.quality;  // better quality, more bytes
    previousSize = jpeg.size();
  }
  // Out-of-range qualities are clamped, and no number means the best.
  EXPECT_EQ(image->jpegData(NAN), image->jpegData(1.0));
  EXPECT_EQ(image->jpegData(7), image->jpegData(1.0));
  EXPECT_EQ(image->jpegData(-1), image->jpegData(0.0));
  EXPECT_FALSE(image->jpegData(0.0).empty());
}

TEST(JpegCodec, SizesThatAreNoMultipleOfTheBlockSurvive) {
  // Every byte is 0x80, alpha included, so over black a channel becomes 128 * 128 / 255, about 64.
  const std::vector<uint8_t> pixels(13 * 7 * 4, 0x80);
  auto image = Image::imageWithPixels(13, 7, Image::PixelFormat::Rgba8, pixels.data(), 13 * 4);
  auto decoded = Image::imageWithData(image->jpegData(0.9));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->pixelWidth(), 13);
  // The encoder fills up whole blocks beyond 13 × 7; the padding must be cut off again, and (12,
  // 6) is the last real pixel next to it.
  EXPECT_EQ(decoded->pixelHeight(), 7);
  // Half-transparent grey over black.
  EXPECT_TRUE(decoded->pixelAt(12, 6).near(Rgba8{64, 64, 64, 255}, 3)) << decoded->pixelAt(12, 6).description();
}

TEST(JpegCodec, ForeignColourSpacesAreReadAsOpaqueRgb) {
  // Cyan, magenta, yellow, half black and white in CMYK; Adobe's files store
  // every component inverted (255 is no ink).
  const std::vector<std::vector<uint8_t>> cmyk = {
      {255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}, {0, 0, 0, 128}, {0, 0, 0, 0}};
  std::vector<std::vector<uint8_t>> adobeCmyk;
  // Takes a copy of each colour, because the plain CMYK case below still needs the values as they
  // are. Half black {0, 0, 0, 128} becomes {255, 255, 255, 127}.
  for (std::vector<uint8_t> colour : cmyk) {
    for (uint8_t& component : colour) component = 255 - component;
    adobeCmyk.push_back(colour);
  }
  // A channel is the part of the light left by its ink and by black: half black leaves 255 - 128 =
  // 127 in all three.
  const std::vector<Rgba8> cmykAsRgb = {
      {0, 255, 255, 255}, {255, 0, 255, 255}, {255, 255, 0, 255}, {127, 127, 127, 255}, {255, 255, 255, 255}};
  const std::vector<Rgba8> greys = {{0, 0, 0, 255}, {90, 90, 90, 255}, {200, 200, 200, 255}, {255, 255, 255, 255}};

  struct Case {
    const char* name;
    Fixture fixture;
    std::vector<Rgba8> expected;
  };
  std::vector<Case> cases;
  cases.push_back({"grey", blocks(JCS_GRAYSCALE, 1, {{0}, {90}, {200}, {255}}), greys});
  // The default YCbCr storage is for RGB input, so grey and CMYK fixtures must name their stored
  // space as well.
  cases.back().fixture.stored = JCS_GRAYSCALE;
  cases.push_back({"progressive RGB", blocks(JCS_RGB, 3, {{0, 0, 0}, {90, 90, 90}, {200, 200, 200}, {255, 255, 255}}),
                   greys});
  cases.back().fixture.progressive = true;
  cases.push_back({"Adobe CMYK", blocks(JCS_CMYK, 4, adobeCmyk), cmykAsRgb});
  cases.back().fixture.stored = JCS_CMYK;
  cases.back().fixture.adobeMarker = true;
  cases.push_back({"Adobe YCCK", blocks(JCS_CMYK, 4, adobeCmyk), cmykAsRgb});
  // libjpeg converts the CMYK input to YCCK while writing, so the decoder has one more conversion
  // to undo for the same expected colours.
  cases.back().fixture.stored = JCS_YCCK;
  cases.back().fixture.adobeMarker = true;
  // The same inks without the Adobe marker, with 255 as full ink. Reading these values as inverted
  // would turn white into black.
  cases.push_back({"plain CMYK", blocks(JCS_CMYK, 4, cmyk), cmykAsRgb});
  cases.back().fixture.stored = JCS_CMYK;

  for (const Case& c : cases) {
    Error error;
    auto decoded = Image::imageWithData(writeWithLibjpeg(c.fixture), 1, &error);
    ASSERT_TRUE(decoded) << c.name << ": " << error.description();
    EXPECT_EQ(decoded->pixelWidth(), c.fixture.width) << c.name;
    for (size_t block = 0; block < c.expected.size(); ++block) {
      EXPECT_TRUE(blockCentre(*decoded, int(block)).near(c.expected[block], 4))
          << c.name << " block " << block << ": " << blockCentre(*decoded, int(block)).description();
    }
  }
}

TEST(JpegCodec, PixelsStayAsStoredWhateverTheExifOrientation) {
  // Red then blue, with an Exif orientation saying "turn right to show".
  Fixture fixture = blocks(JCS_RGB, 3, {{255, 0, 0}, {0, 0, 255}});
  const char tiff[] = "Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0\0\0\0\0";
  // The payload contains zero bytes, so its length is given explicitly; the 1 taken off is the
  // literal's own terminator.
  fixture.exif.assign(tiff, sizeof tiff - 1);
  auto decoded = Image::imageWithData(writeWithLibjpeg(fixture));
  ASSERT_TRUE(decoded);
  // A picture turned by the marker would be 16 wide instead of 32.
  EXPECT_EQ(decoded->pixelWidth(), 32);
  EXPECT_EQ(decoded->orientation(), Image::Orientation::Up);
  EXPECT_TRUE(blockCentre(*decoded, 0).near(Rgba8{255, 0, 0, 255}, 8)) << blockCentre(*decoded, 0).description();
  EXPECT_TRUE(blockCentre(*decoded, 1).near(Rgba8{0, 0, 255, 255}, 8)) << blockCentre(*decoded, 1).description();
}

TEST(JpegCodec, BrokenFilesAreRefusedWithTheImageError) {
  const std::vector<uint8_t> good = colouredImage()->jpegData(0.9);
  Fixture progressiveFixture = blocks(JCS_RGB, 3, {{10, 200, 30}, {200, 10, 30}});
  progressiveFixture.progressive = true;
  const std::vector<uint8_t> progressive = writeWithLibjpeg(progressiveFixture);
  const auto cut = [](const std::vector<uint8_t>& bytes, size_t length) {
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(length));
  };
  const size_t scan = scanStart(good);
  // If no scan was found the offset is the file size, and the cuts and the scrambling below would
  // miss their target.
  ASSERT_LT(scan + 8, good.size());
  // A frame header claiming 60000 × 60000 pixels, which is never allocated.
  std::vector<uint8_t> huge = good;
  // In a baseline frame header the height is at offsets 5 and 6 from the marker and the width at 7
  // and 8, high byte first: 0xEA60 = 60000. If the encoder wrote no such header, the copy would
  // stay good and its case below would fail.
  for (size_t i = 0; i + 8 < huge.size(); ++i) {
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
      huge[i + 5] = huge[i + 7] = 0xEA;
      huge[i + 6] = huge[i + 8] = 0x60;
      break;
    }
  }
  // The three signature bytes make this count as a JPEG, so the error is code 2 and not the code
  // for unknown data.
  std::vector<uint8_t> garbage = {0xFF, 0xD8, 0xFF};
  // The fixed seed gives the same bytes on each run. The scrambled scan draws from the same
  // generator, so changing the 4000 changes that data too.
  std::mt19937 random(7);
  for (int i = 0; i < 4000; ++i) garbage.push_back(uint8_t(random()));
  std::vector<uint8_t> scrambledScan = good;
  // The last two bytes, the end marker, are kept, so the damage lies in the scan and the file is
  // not cut short.
  for (size_t i = scan; i < good.size() - 2; ++i) scrambledScan[i] = uint8_t(random());

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"markers only", {0xFF, 0xD8, 0xFF, 0xD9}},
      {"cut in the headers", cut(good, 200)},
      {"cut in the scan", cut(good, (scan + good.size()) / 2)},
      {"cut before the last bytes", cut(good, good.size() - 4)},
      {"progressive cut between scans", cut(progressive, progressive.size() * 2 / 3)},
      {"garbage after the signature", garbage},
      {"too many pixels", huge},
  };
  for (const Case& c : cases) {
    // A new capture for each case, so a message from an earlier file cannot satisfy the check.
    LogCapture log;
    Error error;
    EXPECT_FALSE(Image::imageWithData(c.bytes, 1, &error)) << c.name;
    EXPECT_EQ(error.domain, kImageErrorDomain) << c.name;
    EXPECT_EQ(error.code, 2) << c.name;
    EXPECT_TRUE(log.contains("image: JPEG cannot be decoded: ")) << c.name;
  }
  // Corrupt entropy-coded data is read past, as other readers do: the
  // picture has its size, whatever the damaged part shows.
  auto damaged = Image::imageWithData(scrambledScan);
  // Both outcomes are accepted: a null result passes, and a decoded picture must have the original
  // width.
  if (damaged) {
    EXPECT_EQ(damaged->pixelWidth(), 80);
  }
}

}  // namespace
}  // namespace plat
