// The grey square the decoder reads: where it is cut from a frame, how it is
// turned, and the grey value of each pixel, truncation included.

#include "plugins/BarcodeScanner/HBbcsLuminanceSource.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/media/pixel_buffer.h"

namespace {

using plat::PixelBuffer;

void setPixel(PixelBuffer& frame, int x, int y, uint8_t blue, uint8_t green, uint8_t red) {
  plat::PixelBufferLock lock(frame);
  uint8_t* pixel = frame.baseAddress() + frame.bytesPerRow() * static_cast<size_t>(y) + 4 * static_cast<size_t>(x);
  pixel[0] = blue, pixel[1] = green, pixel[2] = red, pixel[3] = 255;
}

TEST(HBbcsLuminanceSource, GreyWeighsBlueGreenRedAndTruncates) {
  struct Case {
    uint8_t blue, green, red, grey;
  };
  const Case cases[] = {
      {0, 0, 0, 0},       {255, 255, 255, 255}, {255, 0, 0, 28}, {0, 255, 0, 150}, {0, 0, 255, 76},
      {10, 20, 30, 21},   // 21.9
      {1, 1, 1, 1},       // red first would sum to a hair under 1
      {23, 23, 23, 22},   // blue first sums to a hair under 23
      {41, 41, 41, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.blue) << "," << int(c.green) << "," << int(c.red));
    EXPECT_EQ(HBbcsLuminanceSource::grey(c.blue, c.green, c.red), c.grey);
  }
}

TEST(HBbcsLuminanceSource, TheCentredSquareTurnedAQuarterClockwiseMatchesTheTablePixelForPixel) {
  // 6 × 5 with padded rows: side 4, cut from column 1, row 0.
  auto frame = PixelBuffer::create(plat::kPixelFormat32BGRA, 6, 5, true);
  ASSERT_GT(frame->bytesPerRow(), 6u * 4);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 6; ++x) {
      setPixel(*frame, x, y, uint8_t(30 * x + 7 * y), uint8_t(50 * y + 11 * x), uint8_t(255 - 40 * x - 9 * y));
    }
  }
  const uint8_t expected[4][4] = {
      {157, 129, 101, 74},
      {154, 127, 99, 72},
      {152, 125, 97, 69},
      {150, 122, 95, 67},
  };
  auto source = HBbcsLuminanceSource::fromFrame(*frame);
  ASSERT_EQ(source->side(), 4);
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) {
      SCOPED_TRACE(testing::Message() << "row " << row << " column " << column);
      EXPECT_EQ(source->at(column, row), expected[row][column]);
    }
  }
  EXPECT_FALSE(frame->isLocked());
}

TEST(HBbcsLuminanceSource, A480By360FrameGivesA324SquareFromColumn78Row18) {
  auto frame = PixelBuffer::create(plat::kPixelFormat32BGRA, 480, 360, true);
  // The crop's corners, and one pixel just outside it.
  setPixel(*frame, 78, 18, 0, 0, 255);              // top left
  setPixel(*frame, 78 + 323, 18, 0, 255, 0);        // top right
  setPixel(*frame, 78, 18 + 323, 255, 0, 0);        // bottom left
  setPixel(*frame, 78 + 323, 18 + 323, 255, 255, 255);  // bottom right
  setPixel(*frame, 77, 18, 255, 255, 255);          // left of the crop
  auto source = HBbcsLuminanceSource::fromFrame(*frame);
  ASSERT_EQ(source->side(), 324);
  // Turned clockwise: the top left lands top right, the bottom left top left.
  EXPECT_EQ(source->at(323, 0), 76);
  EXPECT_EQ(source->at(323, 323), 150);
  EXPECT_EQ(source->at(0, 0), 28);
  EXPECT_EQ(source->at(0, 323), 255);
  size_t lit = 0;
  for (int i = 0; i < 324 * 324; ++i) lit += source->bytes()[i] != 0;
  EXPECT_EQ(lit, 4u);
}

TEST(HBbcsLuminanceSource, FramesItCannotReadRaiseTheReaderException) {
  auto yuv = PixelBuffer::create(plat::kPixelFormat420YpCbCr8BiPlanarVideoRange, 64, 48);
  EXPECT_THROW(HBbcsLuminanceSource::fromFrame(*yuv), HBbcsReaderException);
  auto tiny = PixelBuffer::create(plat::kPixelFormat32BGRA, 1, 1);
  EXPECT_THROW(HBbcsLuminanceSource::fromFrame(*tiny), HBbcsReaderException);
  EXPECT_FALSE(tiny->isLocked());
}

}  // namespace
