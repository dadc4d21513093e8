/*
 * Turns a format number into its name by position.
 */
#include "plugins/BarcodeScanner/HBbcsFormats.h"

#include <array>

namespace {

// Keep this order in step with kDecoderFormats, which numbers the formats.
constexpr std::array<const char*, kHBbcsLastFormat> kNames = {
    "QR_CODE", "DATA_MATRIX", "UPC_E", "UPC_A", "EAN_8", "EAN_13", "CODE_128", "CODE_39", "ITF",
};

}  // namespace

std::string HBbcsFormatName(int format) {
  if (format < kHBbcsFirstFormat || format > kHBbcsLastFormat) return "???";
  return kNames[static_cast<size_t>(format - kHBbcsFirstFormat)];
}
