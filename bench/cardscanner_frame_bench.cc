// The whole cost of one camera frame on the capture queue at 640×480: the
// bi-planar picture wrapped and split, focus and brightness scored, the
// card's edges found, the card warped flat on the GPU and read by the
// scanner. Reports the median and the 90th percentile of single frames, as
// spikes matter as much as the typical frame for a camera at 30 frames a
// second. The stages of that cost follow, each timed alone on the same
// frames, to show where a frame's time goes.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "cardscanner/core/cs_edges.h"
#include "cardscanner/gpu/cs_context.h"
#include "cardscanner/video/CardEyeVideoFrame.h"

#define HB_TEST_DATA_DIR HB_SOURCE_DIR "/tests/cardscanner"
#include "cardscanner/support/camera_frames.h"
#include "cardscanner/support/generated_card_fixture.h"
#undef HB_TEST_DATA_DIR  // this file's own: the next file of the batch may name its own
#include "support/frame_times.h"

namespace {

using hbbench::FrameTimes;

// A hand that is not quite still: the generated card at a few tilts, in turn,
// as camera pictures, with the planes and corners that frame processing finds in them.
struct CardFrames {
  struct Frame {
    std::shared_ptr<plat::SampleBuffer> sample;
    IplImagePtr y;
    std::shared_ptr<CardEyeIplImage> cb, cr;
    CsCorners corners{};
    std::shared_ptr<CardEyeIplImage> card;
  };
  std::vector<Frame> frames;

  // Null, with the reason in *failure, when the fixture is missing or a frame does not show the card.
  static std::unique_ptr<CardFrames> make(CsContext* context, const char** failure) {
    auto card = hbtest::loadGeneratedCard(hbtest::kGeneratedCards[0].number);
    if (card == nullptr) {
      *failure = "the generated card image is missing";
      return nullptr;
    }
    auto made = std::make_unique<CardFrames>();
    for (double degrees : {0.8, -0.5, 1.3, -1.0, 0.2}) {
      Frame frame;
      frame.y = hbtest::cardFrameLuma(*card, degrees);
      frame.sample = hbtest::sampleBufferOf(hbtest::nv12Picture(frame.y.get()));
      CardEyeVideoFrame processed(frame.sample, 3);
      processed.setCs(context);
      processed.process();
      frame.cb = processed.cbSample();
      frame.cr = processed.crSample();
      frame.corners = processed.corner_points();
      frame.card = processed.cardY();
      if (frame.card == nullptr) {
        *failure = "a frame does not show the card";
        return nullptr;
      }
      made->frames.push_back(std::move(frame));
    }
    return made;
  }
};

// Shared set-up of every benchmark here; false (the benchmark skipped) when it cannot be made.
bool prepare(benchmark::State& state, CsContextPtr* context, std::unique_ptr<CardFrames>* frames) {
  context->reset(cs_context_create());
  if ((*context)->filter == nullptr) {
    state.SkipWithError("no OpenGL ES 2 context on this machine");
    return false;
  }
  const char* failure = nullptr;
  *frames = CardFrames::make(context->get(), &failure);
  if (*frames == nullptr) state.SkipWithError(failure);
  return *frames != nullptr;
}

void BM_ProcessCameraFrame(benchmark::State& state) {
  CsContextPtr context;
  std::unique_ptr<CardFrames> frames;
  if (!prepare(state, &context, &frames)) return;

  auto scanner = std::make_shared<CardEyeCardScanner>();
  FrameTimes times;
  size_t next = 0, withCard = 0, processed = 0;
  for (auto _ : state) {
    CardEyeVideoFrame frame(frames->frames[next++ % frames->frames.size()].sample, 3);
    frame.setScanner(scanner);
    frame.setCs(context.get());
    frame.setCalculateBrightness(true);
    frame.setIsoSpeed(100);
    times.time([&] { frame.process(); });
    withCard += frame.cardY() != nullptr;
    ++processed;
    if (scanner->complete()) {
      // A read card ends the scan; the next frames start a new one.
      state.PauseTiming();
      scanner = std::make_shared<CardEyeCardScanner>();
      state.ResumeTiming();
    }
  }
  if (withCard != processed) state.SkipWithError("a frame lost the card");
  times.report(state);
}
BENCHMARK(BM_ProcessCameraFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The picture wrapped, focus and brightness scored and the chroma plane split
// (a frame without a core context stops before the edges).
void BM_FrameStageConversion(benchmark::State& state) {
  CsContextPtr context;
  std::unique_ptr<CardFrames> frames;
  if (!prepare(state, &context, &frames)) return;
  FrameTimes times;
  size_t next = 0;
  for (auto _ : state) {
    CardEyeVideoFrame frame(frames->frames[next++ % frames->frames.size()].sample, 3);
    frame.setCalculateBrightness(true);
    times.time([&] { frame.process(); });
  }
  times.report(state);
}
BENCHMARK(BM_FrameStageConversion)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_FrameStageEdges(benchmark::State& state) {
  CsContextPtr context;
  std::unique_ptr<CardFrames> frames;
  if (!prepare(state, &context, &frames)) return;
  FrameTimes times;
  size_t next = 0;
  for (auto _ : state) {
    CardFrames::Frame& frame = frames->frames[next++ % frames->frames.size()];
    CsFrameEdges edges{};
    CsCorners corners{};
    times.time([&] { cs_detect_edges(frame.y.get(), frame.cb->image(), frame.cr->image(), 3, &edges, &corners); });
    benchmark::DoNotOptimize(corners);
  }
  times.report(state);
}
BENCHMARK(BM_FrameStageEdges)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The luma plane warped into a new card image, as frame processing makes one for each frame.
void BM_FrameStageWarp(benchmark::State& state) {
  CsContextPtr context;
  std::unique_ptr<CardFrames> frames;
  if (!prepare(state, &context, &frames)) return;
  FrameTimes times;
  size_t next = 0;
  bool warped = true;
  for (auto _ : state) {
    CardFrames::Frame& frame = frames->frames[next++ % frames->frames.size()];
    IplImage* card = nullptr;
    times.time([&] { warped = cs_transform_card(context.get(), frame.y.get(), &frame.corners, 3, &card) && warped; });
    cvReleaseImage(&card);
  }
  if (!warped) state.SkipWithError("a warp failed");
  times.report(state);
}
BENCHMARK(BM_FrameStageWarp)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The card images read by a scanner; a read card starts a new scan.
void BM_FrameStageRecognition(benchmark::State& state) {
  CsContextPtr context;
  std::unique_ptr<CardFrames> frames;
  if (!prepare(state, &context, &frames)) return;
  auto scanner = std::make_shared<CardEyeCardScanner>();
  FrameTimes times;
  size_t next = 0;
  for (auto _ : state) {
    CardFrames::Frame& frame = frames->frames[next++ % frames->frames.size()];
    times.time([&] { scanner->addFrame(*frame.card, 10.0f, 150.0f, 100, 4.9f, false, false); });
    if (scanner->complete()) {
      state.PauseTiming();
      scanner = std::make_shared<CardEyeCardScanner>();
      state.ResumeTiming();
    }
  }
  times.report(state);
}
BENCHMARK(BM_FrameStageRecognition)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
