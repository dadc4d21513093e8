// The decoder over the grey square of a camera frame: each of the nine
// formats the scanner looks for is read with its name, turned or not; other
// formats and empty frames are not.

#include "plugins/BarcodeScanner/HBbcsDecoder.h"

#include <gtest/gtest.h>

#include "plugins/BarcodeScanner/HBbcsFormats.h"
#include "plugins/support/barcode_frames.h"

namespace {

// The grey square is a temporary that lives until the end of the whole expression, so the
// reference passed to the decoder stays valid throughout. A frame that gives no barcode ends in
// HBbcsReaderException.
HBbcsDecodedBarcode decodeFrame(const std::shared_ptr<plat::PixelBuffer>& frame) {
  return HBbcsDecode(*HBbcsLuminanceSource::fromFrame(*frame));
}

TEST(HBbcsDecoder, EachOfTheNineFormatsIsReadWithItsName) {
  // The text is written and expected back unchanged, so the UPC and EAN numbers include their
  // check digit, such as the final 4 of 96385074.
  struct Case {
    ZXing::BarcodeFormat format;
    const char* text;
    int moduleSize;
    const char* name;
  };
  const Case cases[] = {
      {ZXing::BarcodeFormat::QRCode, "QR 1", 6, "QR_CODE"},
      {ZXing::BarcodeFormat::DataMatrix, "DM 2", 8, "DATA_MATRIX"},
      {ZXing::BarcodeFormat::UPCE, "01234565", 3, "UPC_E"},
      {ZXing::BarcodeFormat::UPCA, "036000291452", 2, "UPC_A"},
      {ZXing::BarcodeFormat::EAN8, "96385074", 3, "EAN_8"},
      {ZXing::BarcodeFormat::EAN13, "5901234123457", 2, "EAN_13"},
      {ZXing::BarcodeFormat::Code128, "HB-128", 2, "CODE_128"},
      {ZXing::BarcodeFormat::Code39, "HB39", 2, "CODE_39"},
      {ZXing::BarcodeFormat::ITF, "12345678", 2, "ITF"},
  };
  for (const Case& c : cases) {
    // Nine formats in two positions make 18 reads. The turn matters most for the linear codes,
    // which can be read only across their bars.
    for (bool turned : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (turned ? " turned" : ""));
      const HBbcsDecodedBarcode barcode = decodeFrame(hbtest::barcodeFrame(
          c.format, c.text, {.moduleSize = c.moduleSize, .quarterTurn = turned}));
      EXPECT_EQ(barcode.text, c.text);
      EXPECT_EQ(HBbcsFormatName(barcode.format), c.name);
    }
  }
}

TEST(HBbcsDecoder, OtherFormatsAndEmptyFramesAreNotRead) {
  // An all-white frame holds nothing to find. The next two hold well-formed barcodes, which are
  // passed over because their formats are not among the nine.
  EXPECT_THROW(decodeFrame(hbtest::plainFrame(480, 360, 255)), HBbcsReaderException);
  EXPECT_THROW(decodeFrame(hbtest::barcodeFrame(ZXing::BarcodeFormat::Aztec, "AZTEC", {.moduleSize = 6})),
               HBbcsReaderException);
  EXPECT_THROW(decodeFrame(hbtest::barcodeFrame(ZXing::BarcodeFormat::PDF417, "PDF", {.moduleSize = 3})),
               HBbcsReaderException);
}

// The numbers run from 1 to 9. Zero, a negative number and 10, the first one past the end, fall
// back to a placeholder name and do not throw.
TEST(HBbcsFormats, NamesByNumberAndUnknownNumbers) {
  EXPECT_EQ(HBbcsFormatName(1), "QR_CODE");
  EXPECT_EQ(HBbcsFormatName(9), "ITF");
  for (int unknown : {0, 10, -1}) EXPECT_EQ(HBbcsFormatName(unknown), "???") << unknown;
}

}  // namespace
