/*
 * Crops, turns and greys a camera frame in a single pass, so the decoder gets one compact square.
 * Every reason to refuse a frame becomes the same exception type.
 */
#include "plugins/BarcodeScanner/HBbcsLuminanceSource.h"

#include <new>

#include "platform/media/pixel_buffer.h"

std::unique_ptr<HBbcsLuminanceSource> HBbcsLuminanceSource::fromFrame(plat::PixelBuffer& frame) {
  if (frame.pixelFormatType() != plat::kPixelFormat32BGRA) throw HBbcsReaderException("not a BGRA frame");
  const int width = frame.width();
  const int height = frame.height();
  const int side = squareSide(width, height);
  // The division truncates: a shorter side of 360 gives 324, but 1 gives 0.
  if (side <= 0) throw HBbcsReaderException("frame too small");

  plat::PixelBufferLock lock(frame);
  // The non-throwing form lets a failed allocation be reported as a reader exception.
  std::unique_ptr<uint8_t[]> square(new (std::nothrow) uint8_t[static_cast<size_t>(side) * side]);
  if (square == nullptr) throw HBbcsReaderException("out of memory");

  const uint8_t* base = frame.baseAddress();
  const size_t bytesPerRow = frame.bytesPerRow();
  // A 480 × 360 frame has side 324, so top is 18 and left is 78.
  const int top = (height - side) / 2;
  const int left = (width - side) / 2;
  // Source row j of the crop becomes destination column side - 1 - j: read
  // each source row once, in order, and write down a destination column.
  for (int j = 0; j < side; ++j) {
    const uint8_t* pixel = base + bytesPerRow * static_cast<size_t>(top + j) + 4 * static_cast<size_t>(left);
    // With side 3, source row 0 fills column 2 and row 2 fills column 0.
    uint8_t* out = square.get() + (side - 1 - j);
    for (int i = 0; i < side; ++i, pixel += 4, out += side) *out = grey(pixel[0], pixel[1], pixel[2]);
  }
  return std::make_unique<HBbcsLuminanceSource>(std::move(square), side);
}
