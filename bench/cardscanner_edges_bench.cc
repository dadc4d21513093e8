// Per-frame cost of finding the card in a 640×480 camera frame and of
// warping a plane into the flat card image on the GPU.

#include <benchmark/benchmark.h>

#include "cardscanner/gpu/cs_context.h"
#include "cardscanner/core/cs_edges.h"
#include "cardscanner/support/synthetic_card_frame.h"

namespace {

// A frame in landscape with a card turned 1.5 degrees inside the guide, and
// flat chroma planes (the card is found in the luma plane).
struct CardFrame {
  hbtest::FrameQuad quad = hbtest::tiltedQuad(hbtest::guideQuad(3), 1.5);
  IplImagePtr y = hbtest::drawCardFrame(640, 480, hbtest::cardToFrame(quad, 3));
  IplImagePtr cb = hbtest::drawCardFrame(320, 240, hbtest::cardToFrame(quad.scaled(0.5), 3));
  IplImagePtr cr = hbtest::flatPlane(320, 240, 128);
};

void BM_DetectEdges(benchmark::State& state) {
  CardFrame frame;
  // Without a card every edge is searched in all three planes before it is given up.
  bool withCard = state.range(0) == 1;
  IplImagePtr empty = hbtest::flatPlane(640, 480, 95);
  IplImagePtr flat = hbtest::flatPlane(320, 240, 128);
  IplImage* y = withCard ? frame.y.get() : empty.get();
  IplImage* cb = withCard ? frame.cb.get() : flat.get();
  for (auto _ : state) {
    CsFrameEdges edges;
    CsCorners corners;
    bool found = cs_detect_edges(y, cb, frame.cr.get(), 3, &edges, &corners);
    benchmark::DoNotOptimize(found);
    benchmark::DoNotOptimize(corners);
  }
  state.SetLabel(withCard ? "card in the guide" : "no card");
}
BENCHMARK(BM_DetectEdges)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_WarpCard(benchmark::State& state) {
  CsContextPtr context(cs_context_create());
  if (context->filter == nullptr) {
    state.SkipWithError("no OpenGL ES 2 context on this machine");
    return;
  }
  CardFrame frame;
  CsFrameEdges edges;
  CsCorners corners;
  if (!cs_detect_edges(frame.y.get(), frame.cb.get(), frame.cr.get(), 3, &edges, &corners)) {
    state.SkipWithError("the synthetic card was not found");
    return;
  }
  bool chroma = state.range(0) == 1;
  const IplImage* plane = chroma ? frame.cb.get() : frame.y.get();
  IplImage* card = nullptr;
  for (auto _ : state) {
    if (!cs_transform_card(context.get(), plane, &corners, 3, &card)) {
      state.SkipWithError("the warp failed");
      break;
    }
    benchmark::DoNotOptimize(card->imageData);
  }
  cvReleaseImage(&card);
  state.SetLabel(chroma ? "320x240 chroma plane" : "640x480 luma plane");
}
BENCHMARK(BM_WarpCard)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
