/*
 * Copies pixels between the scanner's bitmaps and platform images. Towards an image, the declared
 * sizes are checked against the buffer before a pixel is read; grey rows are then handed over as
 * they are, while colour is repacked into RGBA without row padding. The way back asks the image
 * for RGBA and describes the result as 32-bit rows.
 */
#include "cardscanner/CardEyeBitmapConversion.h"

#include <vector>

std::shared_ptr<plat::Image> CardEyeImageFromBitmap(const CardEyeBitmapImage &bitmap) {
  if (bitmap.width <= 0 || bitmap.height <= 0 || bitmap.bitsPerComponent != 8) return nullptr;
  const int bytesPerPixel = bitmap.bitsPerPixel / 8;
  const bool gray = bitmap.colorSpace == CardEyeColorSpace::Gray;
  if (gray ? bytesPerPixel != 1 : (bytesPerPixel != 3 && bytesPerPixel != 4)) return nullptr;
  // The last row may lack its padding: 3 RGB pixels by 2 rows at 12 bytes per row need 12 + 9 = 21
  // bytes, not 24.
  if (bitmap.bytesPerRow < size_t(bitmap.width) * size_t(bytesPerPixel) ||
      bitmap.pixels.size() < bitmap.bytesPerRow * size_t(bitmap.height - 1) + size_t(bitmap.width) * bytesPerPixel) {
    return nullptr;
  }
  // A zero or negative scale counts as 1.
  const double scale = bitmap.scale > 0 ? bitmap.scale : 1.0;
  if (gray) {
    return plat::Image::imageWithPixels(bitmap.width, bitmap.height, plat::Image::PixelFormat::Gray8,
                                        bitmap.pixels.data(), bitmap.bytesPerRow, scale);
  }
  // Three or four components in RGB order; the image is opaque either way.
  std::vector<uint8_t> rgba(size_t(bitmap.width) * size_t(bitmap.height) * 4);
  for (int y = 0; y < bitmap.height; ++y) {
    const uint8_t *row = bitmap.pixels.data() + bitmap.bytesPerRow * size_t(y);
    uint8_t *out = rgba.data() + size_t(y) * size_t(bitmap.width) * 4;
    for (int x = 0; x < bitmap.width; ++x) {
      const uint8_t *pixel = row + size_t(x) * size_t(bytesPerPixel);
      out[4 * x] = pixel[0];
      out[4 * x + 1] = pixel[1];
      out[4 * x + 2] = pixel[2];
      // A fourth source byte is dropped, not used as alpha.
      out[4 * x + 3] = 255;
    }
  }
  return plat::Image::imageWithPixels(bitmap.width, bitmap.height, plat::Image::PixelFormat::Rgba8, rgba.data(),
                                      size_t(bitmap.width) * 4, scale);
}

CardEyeBitmapImage CardEyeBitmapFromImage(const plat::Image &image) {
  CardEyeBitmapImage bitmap;
  bitmap.width = image.pixelWidth();
  bitmap.height = image.pixelHeight();
  bitmap.bitsPerComponent = 8;
  bitmap.bitsPerPixel = 32;
  bitmap.bytesPerRow = static_cast<size_t>(bitmap.width) * 4;
  bitmap.colorSpace = CardEyeColorSpace::RGB;
  // The row length set above holds only if these rows come unpadded.
  bitmap.pixels = image.pixels(plat::Image::PixelFormat::Rgba8);
  return bitmap;
}
