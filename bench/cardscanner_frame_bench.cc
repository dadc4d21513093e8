// The whole cost of one camera frame on the capture queue at 640×480: the
// bi-planar picture wrapped and split, focus and brightness scored, the
// card's edges found, the card warped flat on the GPU and read by the
// scanner. Reports the median and the 90th percentile of single frames, as
// spikes matter as much as the typical frame for a camera at 30 frames a
// second.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "cardscanner/gpu/cs_context.h"
#include "cardscanner/video/CardEyeVideoFrame.h"

#define HB_TEST_DATA_DIR HB_SOURCE_DIR "/tests/cardscanner"
#include "cardscanner/support/camera_frames.h"
#include "cardscanner/support/generated_card_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

double percentile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<size_t>(q * static_cast<double>(values.size())))];
}

void BM_ProcessCameraFrame(benchmark::State& state) {
  CsContextPtr context(cs_context_create());
  if (context->filter == nullptr) {
    state.SkipWithError("no OpenGL ES 2 context on this machine");
    return;
  }
  auto card = hbtest::loadGeneratedCard(hbtest::kGeneratedCards[0].number);
  if (card == nullptr) {
    state.SkipWithError("the generated card image is missing");
    return;
  }
  // A hand that is not quite still: the card at a few tilts, in turn.
  std::vector<std::shared_ptr<plat::SampleBuffer>> frames;
  for (double degrees : {0.8, -0.5, 1.3, -1.0, 0.2}) {
    IplImagePtr luma = hbtest::cardFrameLuma(*card, degrees);
    frames.push_back(hbtest::sampleBufferOf(hbtest::nv12Picture(luma.get())));
  }

  auto scanner = std::make_shared<CardEyeCardScanner>();
  std::vector<double> milliseconds;
  size_t next = 0, withCard = 0;
  for (auto _ : state) {
    CardEyeVideoFrame frame(frames[next++ % frames.size()], 3);
    frame.setScanner(scanner);
    frame.setCs(context.get());
    frame.setCalculateBrightness(true);
    frame.setIsoSpeed(100);
    const auto start = Clock::now();
    frame.process();
    milliseconds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    withCard += frame.cardY() != nullptr;
    if (scanner->complete()) {
      // A read card ends the scan; the next frames start a new one.
      state.PauseTiming();
      scanner = std::make_shared<CardEyeCardScanner>();
      state.ResumeTiming();
    }
  }
  if (withCard != milliseconds.size()) state.SkipWithError("a frame lost the card");
  state.counters["median_ms"] = percentile(milliseconds, 0.5);
  state.counters["p90_ms"] = percentile(milliseconds, 0.9);
}
BENCHMARK(BM_ProcessCameraFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
