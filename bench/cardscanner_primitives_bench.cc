// Cost of the card scanner's per-frame image primitives on a 640×480 camera
// plane, and of the card-number rules the scanner checks each result with.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "cardscanner/core/cs_card_number.h"
#include "cardscanner/core/cs_image_measures.h"
#include "cardscanner/core/imv_image_ops.h"
#include "cardscanner/core/ipl_image_ptr.h"

namespace {

constexpr int kImageWidth = 640;
constexpr int kImageHeight = 480;
// Widened to 64 bits before multiplying, so the products with the iteration count below stay
// 64-bit. The value is 307,200.
constexpr int64_t kPixels = int64_t{kImageWidth} * kImageHeight;

// A camera-like plane: a smooth gradient with noise, so that the measures
// have something to find.
IplImagePtr cameraPlane(int channels, unsigned seed) {
  // The returned pointer owns the image, so callers keep it for the whole benchmark and release
  // nothing by hand.
  IplImagePtr image = imv_adopt_image(cvCreateImage(cvSize(kImageWidth, kImageHeight), IPL_DEPTH_8U, channels));
  // A fixed seed gives the same noise on every run, which keeps timings comparable. Callers pass
  // different seeds to get planes that differ.
  std::mt19937 random(seed);
  for (int y = 0; y < kImageHeight; ++y) {
    // Rows are found through widthStep, not the width, because OpenCV may pad the end of a row.
    auto* row = reinterpret_cast<uint8_t*>(image->imageData + y * image->widthStep);
    // x counts bytes, so interleaved channels share one gradient. The mask wraps sums past 255: in
    // the last row, x = 51 gives 17 + 239 = 256 before noise, which becomes 0, so the ramp also
    // holds sharp steps.
    for (int x = 0; x < kImageWidth * channels; ++x) row[x] = static_cast<uint8_t>((x / 3 + y / 2 + random() % 24) & 0xFF);
  }
  return image;
}

void BM_YCbCr2RGB(benchmark::State& state) {
  auto range = static_cast<ImvYCbCrRange>(state.range(0));
  // Both chroma planes are full size here, not the halved planes of a camera picture.
  IplImagePtr y = cameraPlane(1, 1), cb = cameraPlane(1, 2), cr = cameraPlane(1, 3);
  IplImagePtr rgb = imv_adopt_image(cvCreateImage(cvSize(kImageWidth, kImageHeight), IPL_DEPTH_8U, 3));
  // A borrowed pointer, as the conversion takes the address of a raw one; rgb remains the owner.
  IplImage* destination = rgb.get();
  for (auto _ : state) {
    imv_YCbCr2RGB_u8(y.get(), cb.get(), cr.get(), &destination, range);
    benchmark::DoNotOptimize(destination->imageData);
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
  state.SetLabel(range == ImvYCbCrRangeVideo ? "video range" : "full range");
}
BENCHMARK(BM_YCbCr2RGB)->Arg(ImvYCbCrRangeVideo)->Arg(ImvYCbCrRangeFull);

void BM_Split(benchmark::State& state) {
  IplImagePtr cbcr = cameraPlane(2, 4);
  for (auto _ : state) {
    // Both outputs start null and are released in the same pass, so the time includes making and
    // freeing them and memory does not grow from pass to pass.
    IplImage* first = nullptr;
    IplImage* second = nullptr;
    imv_split_u8(cbcr.get(), &first, &second);
    cvReleaseImage(&first);
    cvReleaseImage(&second);
  }
  // An item is one pair of chroma bytes, so each pass reads 614,400 bytes.
  state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_Split);

void BM_ExtractFirstChannel(benchmark::State& state) {
  std::vector<uint8_t> rgba(static_cast<size_t>(kPixels) * 4, 7);
  std::vector<uint8_t> grey(static_cast<size_t>(kPixels));
  for (auto _ : state) {
    // The length is in pixels, not bytes: 1,228,800 bytes are read and 307,200 written.
    imv_extract_first_channel_rgba(rgba.data(), grey.data(), static_cast<size_t>(kPixels));
    benchmark::DoNotOptimize(grey.data());
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_ExtractFirstChannel);

void BM_FocusScore(benchmark::State& state) {
  bool fullGuide = state.range(0) != 0;
  IplImagePtr y = cameraPlane(1, 5);
  for (auto _ : state) benchmark::DoNotOptimize(cs_focus_score(y.get(), fullGuide));
  // No item rate is set, since a region covers only part of the plane: 428x270 is 115,560 pixels
  // and 142x90 is 12,780.
  state.SetLabel(fullGuide ? "428x270 region" : "142x90 region");
}
BENCHMARK(BM_FocusScore)->Arg(0)->Arg(1);

void BM_FocusScoreWholePlane(benchmark::State& state) {
  IplImagePtr y = cameraPlane(1, 6);
  for (auto _ : state) benchmark::DoNotOptimize(cs_focus_score_for_image(y.get()));
  state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_FocusScoreWholePlane);

void BM_BrightnessScore(benchmark::State& state) {
  bool fullGuide = state.range(0) != 0;
  IplImagePtr y = cameraPlane(1, 7);
  for (auto _ : state) benchmark::DoNotOptimize(cs_brightness_score(y.get(), fullGuide));
  state.SetLabel(fullGuide ? "428x270 region" : "142x90 region");
}
BENCHMARK(BM_BrightnessScore)->Arg(0)->Arg(1);

void BM_MorphGradientCross(benchmark::State& state) {
  IplImagePtr src = cameraPlane(1, 8);
  // Made once outside the loop, so its allocation is not timed.
  IplImagePtr dst = imv_adopt_image(cvCreateImage(cvSize(kImageWidth, kImageHeight), IPL_DEPTH_8U, 1));
  for (auto _ : state) {
    cs_morph_gradient_cross(src.get(), dst.get());
    benchmark::DoNotOptimize(dst->imageData);
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_MorphGradientCross);

void BM_EqualizeHist(benchmark::State& state) {
  IplImagePtr src = cameraPlane(1, 9);
  IplImagePtr dst = imv_adopt_image(cvCreateImage(cvSize(kImageWidth, kImageHeight), IPL_DEPTH_8U, 1));
  for (auto _ : state) {
    // Writing to a separate image lets every pass equalise the same input rather than its own
    // earlier result.
    imv_equalize_hist(src.get(), dst.get());
    benchmark::DoNotOptimize(dst->imageData);
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_EqualizeHist);

void BM_CardNumberRules(benchmark::State& state) {
  // Digits are values from 0 to 9, not characters. They pass the Luhn check: the doubled digits
  // give 8 + 7 × 2 = 22, the other eight add 8, and 30 divides by 10.
  const uint8_t digits[16] = {4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  for (auto _ : state) {
    // One iteration times the card lookup and the checksum together.
    benchmark::DoNotOptimize(cs_card_info_for_number(digits, 16, false));
    benchmark::DoNotOptimize(cs_passes_luhn_checksum(digits, 16));
  }
}
BENCHMARK(BM_CardNumberRules);

}  // namespace
