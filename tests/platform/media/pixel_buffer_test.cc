/*
 * Checks the memory layout and locking of PixelBuffer, and the conversion between BGRA and
 * two-plane YCbCr pictures. The conversion tests paint a BGRA picture with bgraPicture and pass it
 * through convertPixelBuffer; colour checks convert the result back to BGRA and read single pixels
 * with bgraAt, while luma and chroma are read from the planes directly. Pixel addresses are null
 * unless the buffer is locked, so both helpers take the lock themselves. Rows may be padded, so
 * rows are reached through bytesPerRow, never through the width.
 */
#include "platform/media/pixel_buffer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace plat {
namespace {

// Fills a BGRA buffer through a callback giving each pixel's B, G, R.
template <typename PixelAt>
std::shared_ptr<PixelBuffer> bgraPicture(int width, int height, PixelAt pixelAt) {
  // The last argument asks for padded rows, so a conversion that assumed width × 4 bytes a row
  // would read the wrong pixels.
  auto picture = PixelBuffer::create(kPixelFormat32BGRA, width, height, true);
  // Held until the function returns, because the row addresses below are valid only under the
  // lock; the caller gets the buffer unlocked.
  PixelBufferLock lock(*picture);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = picture->baseAddress() + picture->bytesPerRow() * static_cast<size_t>(y);
    for (int x = 0; x < width; ++x) {
      auto [b, g, r] = pixelAt(x, y);
      row[4 * x] = static_cast<uint8_t>(b);
      row[4 * x + 1] = static_cast<uint8_t>(g);
      row[4 * x + 2] = static_cast<uint8_t>(r);
      row[4 * x + 3] = 255;
    }
  }
  return picture;
}

// The fields stand in the byte order of a BGRA pixel. bgraPicture unpacks them by position, so
// changing their order would swap colours without a compile error.
struct Bgr {
  int b, g, r;
};

Bgr bgraAt(PixelBuffer& buffer, int x, int y) {
  PixelBufferLock lock(buffer);
  const uint8_t* p = buffer.baseAddress() + buffer.bytesPerRow() * static_cast<size_t>(y) + 4 * x;
  return {p[0], p[1], p[2]};
}

TEST(PixelBuffer, CameraBuffersPadTheirRowsAndHalveTheChromaPlane) {
  auto nv12 = PixelBuffer::create(kPixelFormat420YpCbCr8BiPlanarVideoRange, 640, 480, true);
  ASSERT_NE(nv12, nullptr);
  EXPECT_EQ(nv12->planeCount(), 2u);
  EXPECT_EQ(nv12->widthOfPlane(1), 320);
  EXPECT_EQ(nv12->heightOfPlane(1), 240);
  for (size_t plane : {0u, 1u}) {
    SCOPED_TRACE(plane);
    // The same lower bound fits both planes: the chroma plane has 320 columns, but each holds a Cb
    // and a Cr byte, which again makes 640 bytes a row.
    EXPECT_GE(nv12->bytesPerRowOfPlane(plane), 640u + PixelBuffer::kRowPadding);
    EXPECT_EQ(nv12->bytesPerRowOfPlane(plane) % PixelBuffer::kRowAlignment, 0u);
  }
  auto bgra = PixelBuffer::create(kPixelFormat32BGRA, 640, 480, true);
  EXPECT_EQ(bgra->planeCount(), 0u);
  EXPECT_GT(bgra->bytesPerRow(), 640u * 4);
  // Without the padding argument the rows are packed tightly.
  EXPECT_EQ(PixelBuffer::create(kPixelFormat32BGRA, 640, 480)->bytesPerRow(), 640u * 4);
}

TEST(PixelBuffer, PixelsAreReachableOnlyWhileLocked) {
  auto buffer = PixelBuffer::create(kPixelFormat420YpCbCr8BiPlanarVideoRange, 64, 48);
  EXPECT_EQ(buffer->baseAddressOfPlane(0), nullptr);
  {
    PixelBufferLock outer(*buffer);
    // Locks nest: a second one on the same buffer is allowed while the first is held.
    PixelBufferLock inner(*buffer);
    EXPECT_NE(buffer->baseAddressOfPlane(1), nullptr);
    // The buffer has planes 0 and 1 only; an index past them gives null even under the lock.
    EXPECT_EQ(buffer->baseAddressOfPlane(2), nullptr);
  }
  EXPECT_EQ(buffer->baseAddressOfPlane(0), nullptr);
  buffer->unlockBaseAddress();  // unbalanced: stays unlocked
  EXPECT_FALSE(buffer->isLocked());
}

TEST(PixelBuffer, RefusesSizesAndFormatsItCannotHold) {
  // Chroma is stored at half the width and height, which an odd width such as 641 does not divide
  // into. BGRA has no such plane, so 641×481 is accepted at the end.
  EXPECT_EQ(PixelBuffer::create(kPixelFormat420YpCbCr8BiPlanarVideoRange, 641, 480), nullptr);
  EXPECT_EQ(PixelBuffer::create(kPixelFormat420YpCbCr8BiPlanarFullRange, 640, 0), nullptr);
  EXPECT_EQ(PixelBuffer::create(fourCharCode("y420"), 640, 480), nullptr);
  EXPECT_NE(PixelBuffer::create(kPixelFormat32BGRA, 641, 481), nullptr);
}

TEST(PixelBufferConversion, ColoursSurviveTheTripThroughYCbCrInBothRanges) {
  const Bgr colours[] = {{0, 0, 0}, {255, 255, 255}, {128, 128, 128}, {0, 0, 255}, {0, 255, 0}, {255, 0, 0},
                         {40, 180, 220}};
  for (PixelFormatType format : {kPixelFormat420YpCbCr8BiPlanarVideoRange, kPixelFormat420YpCbCr8BiPlanarFullRange}) {
    for (const Bgr& colour : colours) {
      SCOPED_TRACE(std::to_string(format) + " " + std::to_string(colour.b) + "," + std::to_string(colour.g) + "," +
                   std::to_string(colour.r));
      // One colour throughout, because 2×2 pixels share a chroma sample and neighbours of another
      // colour would blend. What remains is 8-bit rounding, covered by the tolerance of 4.
      auto flat = bgraPicture(16, 16, [&](int, int) { return colour; });
      auto yuv = convertPixelBuffer(*flat, format, 16, 16, true);
      ASSERT_NE(yuv, nullptr);
      auto back = convertPixelBuffer(*yuv, kPixelFormat32BGRA, 16, 16);
      Bgr seen = bgraAt(*back, 7, 9);
      EXPECT_NEAR(seen.b, colour.b, 4);
      EXPECT_NEAR(seen.g, colour.g, 4);
      EXPECT_NEAR(seen.r, colour.r, 4);
    }
  }
}

TEST(PixelBufferConversion, GreyGivesVideoRangeLumaAndNeutralChroma) {
  auto grey = bgraPicture(8, 8, [](int x, int) { return x < 4 ? Bgr{0, 0, 0} : Bgr{255, 255, 255}; });
  auto nv12 = convertPixelBuffer(*grey, kPixelFormat420YpCbCr8BiPlanarVideoRange, 8, 8);
  PixelBufferLock lock(*nv12);
  // Video range squeezes 0–255 into 16–235: black becomes 16 and white 16 + 219 = 235. Both chroma
  // bytes stay at the neutral 128.
  EXPECT_EQ(nv12->baseAddressOfPlane(0)[0], 16);
  EXPECT_EQ(nv12->baseAddressOfPlane(0)[7], 235);
  EXPECT_EQ(nv12->baseAddressOfPlane(1)[0], 128);
  EXPECT_EQ(nv12->baseAddressOfPlane(1)[1], 128);
}

TEST(PixelBufferConversion, AnotherAspectRatioIsCroppedEvenlyNotSquashed) {
  // 1280×720 with 160-column green bands at both sides: a 4:3 capture cuts
  // exactly those off and scales the red and blue halves to 640×480.
  auto wide = bgraPicture(1280, 720, [](int x, int) {
    if (x < 160 || x >= 1120) return Bgr{0, 255, 0};
    return x < 640 ? Bgr{0, 0, 255} : Bgr{255, 0, 0};
  });
  for (PixelFormatType format : {kPixelFormat32BGRA, kPixelFormat420YpCbCr8BiPlanarVideoRange}) {
    SCOPED_TRACE(format);
    auto capture = convertPixelBuffer(*wide, format, 640, 480, true);
    ASSERT_NE(capture, nullptr);
    auto picture = convertPixelBuffer(*capture, kPixelFormat32BGRA, 640, 480);
    // Scaling by 2/3 puts output column 2 near source column 163 and column 637 near 1115, just
    // inside the green bands. Squashing the full width would take column 2 from about source
    // column 4, which is green.
    Bgr left = bgraAt(*picture, 2, 240);
    Bgr right = bgraAt(*picture, 637, 240);
    EXPECT_GT(left.r, 200);
    EXPECT_LT(left.g, 40);
    EXPECT_GT(right.b, 200);
    EXPECT_LT(right.g, 40);
  }
}

TEST(PixelBufferConversion, MeanLumaReadsEitherFormat) {
  auto grey = bgraPicture(32, 32, [](int, int) { return Bgr{100, 100, 100}; });
  EXPECT_NEAR(meanLuma(*grey), 100, 1);
  // Full range keeps grey 100 as luma 100. Video range would store about 102, outside the
  // tolerance, since the mean is taken over the stored luma.
  auto nv12 = convertPixelBuffer(*grey, kPixelFormat420YpCbCr8BiPlanarFullRange, 32, 32);
  EXPECT_NEAR(meanLuma(*nv12), 100, 1);
}

}  // namespace
}  // namespace plat
