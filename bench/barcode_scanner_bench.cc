// The barcode scanner's work for one 640×480 camera frame on the main
// thread: the grey square cut, turned and converted, then searched for the
// nine formats. Frames a second (items_per_second) must stay above the
// camera's 30 on one core, for frames with a barcode and for the far more
// common frames without one.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/media/sample_buffer.h"
#include "plugins/BarcodeScanner/HBbcsDecoder.h"
#include "plugins/BarcodeScanner/HBbcsProcessor.h"
#include "plugins/support/barcode_frames.h"
#include "support/frame_times.h"

namespace {

constexpr int kFrameWidth = 640;
constexpr int kFrameHeight = 480;

// A scene without a barcode: blotches of grey from a fixed pseudo-random
// sequence, with edges for the binariser and the line finders to chew on.
std::shared_ptr<plat::PixelBuffer> clutterFrame() {
  auto frame = hbtest::plainFrame(kFrameWidth, kFrameHeight, 128);
  uint32_t state = 12345;
  std::vector<uint8_t> blocks(static_cast<size_t>(kFrameWidth / 8) * (kFrameHeight / 8));
  for (auto& block : blocks) {
    state = state * 1664525u + 1013904223u;
    block = static_cast<uint8_t>(state >> 24);
  }
  plat::PixelBufferLock lock(*frame);
  for (int y = 0; y < kFrameHeight; ++y) {
    uint8_t* row = frame->baseAddress() + frame->bytesPerRow() * static_cast<size_t>(y);
    for (int x = 0; x < kFrameWidth; ++x) {
      const uint8_t grey = blocks[static_cast<size_t>(y / 8) * (kFrameWidth / 8) + x / 8];
      row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = grey;
    }
  }
  return frame;
}

std::shared_ptr<plat::PixelBuffer> frameOf(int64_t kind) {
  hbtest::BarcodeFrameLayout layout{.width = kFrameWidth, .height = kFrameHeight};
  switch (kind) {
    case 0:
      layout.moduleSize = 8;
      return hbtest::barcodeFrame(ZXing::BarcodeFormat::QRCode, "https://example.com/scan?id=42", layout);
    case 1:
      layout.moduleSize = 3;
      layout.barHeight = 160;
      layout.quarterTurn = true;
      return hbtest::barcodeFrame(ZXing::BarcodeFormat::EAN13, "5901234123457", layout);
    default:
      return clutterFrame();
  }
}

// Arg: 0 a QR code, 1 an EAN-13 turned a quarter, 2 no barcode.
void BM_ReadBarcodeFrame(benchmark::State& state) {
  const auto sample = std::make_shared<plat::SampleBuffer>(frameOf(state.range(0)), plat::Duration(0), plat::Value());
  const bool expectsBarcode = state.range(0) != 2;
  hbbench::FrameTimes times;
  size_t found = 0;
  for (auto _ : state) {
    times.time([&] {
      try {
        auto source = HBbcsProcessor::getLuminanceSourceFromSample(*sample);
        HBbcsDecodedBarcode barcode = HBbcsDecode(*source);
        benchmark::DoNotOptimize(barcode);
        ++found;
      } catch (const HBbcsReaderException&) {
      }
    });
  }
  if (found != (expectsBarcode ? times.count() : 0)) state.SkipWithError("a frame was read wrongly");
  state.SetItemsProcessed(static_cast<int64_t>(times.count()));
  times.report(state);
}
BENCHMARK(BM_ReadBarcodeFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
