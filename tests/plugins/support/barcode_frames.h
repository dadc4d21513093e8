#pragma once
// Camera frames that show a barcode, written with the decoder library's own
// writer: black modules on white, centred, for tests and benchmarks of the
// barcode scanner.

#include <ZXing/BarcodeFormat.h>

#include <memory>
#include <string>

#include "platform/media/pixel_buffer.h"

namespace hbtest {

struct BarcodeFrameLayout {
  int width = 480;    // the frame
  int height = 360;
  int moduleSize = 4;  // pixels per module (per bar of 1D codes)
  int barHeight = 120;  // the height of 1D codes
  bool quarterTurn = false;  // the code turned a quarter turn clockwise in the frame
};

// A BGRA frame with padded rows, as a camera delivers.
std::shared_ptr<plat::PixelBuffer> barcodeFrame(ZXing::BarcodeFormat format, const std::string& text,
                                                const BarcodeFrameLayout& layout = {});

// A BGRA frame with padded rows, one grey level everywhere.
std::shared_ptr<plat::PixelBuffer> plainFrame(int width, int height, uint8_t grey);

}  // namespace hbtest
