/*
 * Draws a barcode by encoding the text into a matrix of modules and then asking, for each pixel of
 * the code's area, which module it shows. Drawing starts from a white plain frame, so only black
 * pixels are written. The layout must leave room for the whole code, as pixels are not clipped to
 * the frame.
 */
#include "plugins/support/barcode_frames.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <cstring>

namespace hbtest {

std::shared_ptr<plat::PixelBuffer> plainFrame(int width, int height, uint8_t grey) {
  auto frame = plat::PixelBuffer::create(plat::kPixelFormat32BGRA, width, height, true);
  plat::PixelBufferLock lock(*frame);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = frame->baseAddress() + frame->bytesPerRow() * static_cast<size_t>(y);
    std::memset(row, grey, 4 * static_cast<size_t>(width));
    // The fill also wrote the grey level into the alpha byte, so each pixel is made opaque again.
    for (int x = 0; x < width; ++x) row[4 * x + 3] = 255;
  }
  return frame;
}

std::shared_ptr<plat::PixelBuffer> barcodeFrame(ZXing::BarcodeFormat format, const std::string& text,
                                                const BarcodeFrameLayout& layout) {
  const ZXing::BitMatrix code = ZXing::MultiFormatWriter(format).setMargin(0).encode(text, 0, 0);
  // A 1D code arrives as a single row, which is stretched to barHeight.
  const bool linear = code.height() == 1;
  // The code's size in the frame before any turn.
  const int codeWidth = code.width() * layout.moduleSize;
  const int codeHeight = linear ? layout.barHeight : code.height() * layout.moduleSize;
  const int shownWidth = layout.quarterTurn ? codeHeight : codeWidth;
  const int shownHeight = layout.quarterTurn ? codeWidth : codeHeight;
  // A code 84 pixels wide in a 480 pixel frame starts at (480 - 84) / 2 = 198.
  const int left = (layout.width - shownWidth) / 2;
  const int top = (layout.height - shownHeight) / 2;

  auto frame = plainFrame(layout.width, layout.height, 255);
  plat::PixelBufferLock lock(*frame);
  for (int y = 0; y < shownHeight; ++y) {
    for (int x = 0; x < shownWidth; ++x) {
      // Back to the code's own coordinates: a quarter turn clockwise puts
      // code point (u, v) at frame point (codeHeight - 1 - v, u).
      const int u = layout.quarterTurn ? y : x;
      // With a height of 120, frame column 0 shows the code's bottom row, 119.
      const int v = layout.quarterTurn ? codeHeight - 1 - x : y;
      const bool black = code.get(u / layout.moduleSize, linear ? 0 : v / layout.moduleSize);
      if (!black) continue;
      uint8_t* pixel = frame->baseAddress() + frame->bytesPerRow() * static_cast<size_t>(top + y) +
                       4 * static_cast<size_t>(left + x);
      pixel[0] = pixel[1] = pixel[2] = 0;
    }
  }
  return frame;
}

}  // namespace hbtest
