#pragma once
// Reads a barcode of the scanner's nine formats from a grey square with the
// hybrid binariser, as the scanner does for every frame.

#include <optional>
#include <string>

#include "plugins/BarcodeScanner/HBbcsLuminanceSource.h"

struct HBbcsDecodedBarcode {
  std::string text;  // UTF-8, as the decoder gives it
  int format = 0;    // the scanner's format number (HBbcsFormats.h)
};

// Throws HBbcsReaderException when the square holds no readable barcode.
HBbcsDecodedBarcode HBbcsDecode(const HBbcsLuminanceSource& source);
