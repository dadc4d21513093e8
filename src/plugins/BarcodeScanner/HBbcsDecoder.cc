/*
 * Hands a grey square to ZXing and translates the result into the scanner's own numbers. One table
 * drives both directions: it limits which formats are searched for and gives each its number by
 * position. A square without a barcode leaves by exception rather than by an empty result.
 */
#include "plugins/BarcodeScanner/HBbcsDecoder.h"

#include <ZXing/DecodeHints.h>
#include <ZXing/ImageView.h>
#include <ZXing/ReadBarcode.h>

#include <array>
#include <utility>

#include "plugins/BarcodeScanner/HBbcsFormats.h"

namespace {

// Our format numbers, 1 to 9 in order, and the decoder's formats.
constexpr std::array<ZXing::BarcodeFormat, kHBbcsLastFormat> kDecoderFormats = {
    ZXing::BarcodeFormat::QRCode, ZXing::BarcodeFormat::DataMatrix, ZXing::BarcodeFormat::UPCE,
    ZXing::BarcodeFormat::UPCA,   ZXing::BarcodeFormat::EAN8,       ZXing::BarcodeFormat::EAN13,
    ZXing::BarcodeFormat::Code128, ZXing::BarcodeFormat::Code39,    ZXing::BarcodeFormat::ITF,
};

int formatNumber(ZXing::BarcodeFormat format) {
  for (size_t i = 0; i < kDecoderFormats.size(); ++i) {
    if (kDecoderFormats[i] == format) return static_cast<int>(i) + kHBbcsFirstFormat;
  }
  return 0;
}

ZXing::DecodeHints makeHints() {
  ZXing::BarcodeFormats formats;
  for (ZXing::BarcodeFormat format : kDecoderFormats) formats |= format;
  ZXing::DecodeHints hints;
  hints.setFormats(formats);
  hints.setBinarizer(ZXing::Binarizer::LocalAverage);
  return hints;
}

}  // namespace

HBbcsDecodedBarcode HBbcsDecode(const HBbcsLuminanceSource& source) {
  // Built on the first call and reused, since the hints are the same for every frame.
  static const ZXing::DecodeHints hints = makeHints();
  // The view borrows the bytes without copying them, so the source must outlive the read.
  const ZXing::ImageView square(source.bytes(), source.side(), source.side(), ZXing::ImageFormat::Lum);
  const ZXing::Result result = ZXing::ReadBarcode(square.cropped(0, 0, source.side(), source.side()), hints);
  if (!result.isValid()) throw HBbcsReaderException("no barcode");
  return HBbcsDecodedBarcode{result.text(), formatNumber(result.format())};
}
