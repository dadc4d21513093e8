/*
 * Computes focus, brightness and local contrast of 8-bit images straight from their pixels. The
 * two scores that take full_guide share one path: cs_central_region picks a centred rectangle from
 * the image's full size, the region of interest is set to it under a guard, and the pixels are
 * read through a plane view. cs_focus_score then hands over to cs_focus_score_for_image, which
 * measures whatever region is set. The gradient stands apart and needs a destination of its own.
 */
#include "cardscanner/core/cs_image_measures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "cardscanner/core/cs_error.h"
#include "cardscanner/core/imv_plane.h"
#include "cardscanner/core/ipl_image_ptr.h"

namespace {

constexpr int kReferenceWidth = 640;
constexpr int kReferenceHeight = 480;

inline uint32_t absDiagonal(const uint8_t* up, const uint8_t* down, int left, int right) {
  int d = up[left] - up[right] - down[left] + down[right];
  return static_cast<uint32_t>(d < 0 ? -d : d);
}

inline uint8_t crossRange(uint8_t left, uint8_t centre, uint8_t right, uint8_t up, uint8_t down) {
  uint8_t hi = std::max({left, centre, right, up, down});
  uint8_t lo = std::min({left, centre, right, up, down});
  return static_cast<uint8_t>(hi - lo);
}

}  // namespace

// With the small region, 1280 by 720 scales by min(2, 1.5) = 1.5 to 213 by 135 at (533, 292). The
// smaller ratio keeps the region within the image on both axes.
CvRect cs_central_region(int width, int height, bool full_guide) {
  int regionWidth = full_guide ? 428 : 142;
  int regionHeight = full_guide ? 270 : 90;
  if (width != kReferenceWidth || height != kReferenceHeight) {
    float scale = std::min(static_cast<float>(width) / kReferenceWidth, static_cast<float>(height) / kReferenceHeight);
    regionWidth = static_cast<int>(static_cast<float>(regionWidth) * scale);
    regionHeight = static_cast<int>(static_cast<float>(regionHeight) * scale);
  }
  regionWidth = std::max(regionWidth, 0);
  regionHeight = std::max(regionHeight, 0);
  return cvRect((width - regionWidth) / 2, (height - regionHeight) / 2, regionWidth, regionHeight);
}

float cs_focus_score(IplImage* grey, bool full_guide) {
  if (!imv_is_u8(grey, 1)) {
    cs_raise_error(CV_StsUnsupportedFormat, "the image must be 8-bit single-channel", "cs_focus_score", __LINE__);
  }
  CvRect region = cs_central_region(grey->width, grey->height, full_guide);
  if (region.width <= 0 || region.height <= 0) return 0.0f;
  // The guard is made before the region is set, so that the caller's region is the one put back.
  ImvRoiGuard keepRoi(grey);
  cvSetImageROI(grey, region);
  return cs_focus_score_for_image(grey);
}

float cs_focus_score_for_image(const IplImage* grey) {
  if (!imv_is_u8(grey, 1)) {
    cs_raise_error(CV_StsUnsupportedFormat, "the image must be 8-bit single-channel", "cs_focus_score_for_image",
                   __LINE__);
  }
  ImvPlane plane = imv_plane_of(grey);
  int w = plane.width;
  int h = plane.height;
  if (w <= 0 || h <= 0) return 0.0f;

  // Sums of |d| and d² over the region give the standard deviation directly,
  // without a work image.
  uint64_t sum = 0;
  // One |d| can reach 510 and its square 260100, which still fits the 32-bit product below. The
  // sum needs 64 bits: 32 would overflow after some 16500 such pixels, and the full guide region
  // has 115560.
  uint64_t sumOfSquares = 0;
  for (int y = 0; y < h; ++y) {
    // At the first and last row the row itself stands in for the missing neighbour. In a region
    // one row high, up and down are the same row, so d and the score are 0.
    const uint8_t* up = plane.row(y > 0 ? y - 1 : 0);
    const uint8_t* down = plane.row(y + 1 < h ? y + 1 : h - 1);
    if (w == 1) continue;  // left and right neighbours are the pixel itself: d = 0
    uint32_t a = absDiagonal(up, down, 0, 1);
    sum += a;
    sumOfSquares += a * a;
    for (int x = 1; x + 1 < w; ++x) {
      a = absDiagonal(up, down, x - 1, x + 1);
      sum += a;
      sumOfSquares += a * a;
    }
    a = absDiagonal(up, down, w - 2, w - 1);
    sum += a;
    sumOfSquares += a * a;
  }
  double count = static_cast<double>(w) * h;
  double mean = static_cast<double>(sum) / count;
  // Mean of the squares minus square of the mean: half the pixels at 0 and half at 10 give 50 − 25
  // = 25, a score of 5. Rounding can push a flat region slightly below zero, and the clamp keeps
  // the square root from returning NaN.
  double variance = static_cast<double>(sumOfSquares) / count - mean * mean;
  return static_cast<float>(std::sqrt(std::max(variance, 0.0)));
}

float cs_brightness_score(IplImage* grey, bool full_guide) {
  if (grey == nullptr || grey->depth != IPL_DEPTH_8U) {
    cs_raise_error(CV_StsUnsupportedFormat, "the image must be 8-bit", "cs_brightness_score", __LINE__);
  }
  CvRect region = cs_central_region(grey->width, grey->height, full_guide);
  if (region.width <= 0 || region.height <= 0) return 0.0f;
  ImvRoiGuard keepRoi(grey);
  cvSetImageROI(grey, region);
  ImvPlane plane = imv_plane_of(grey);
  uint64_t sum = 0;
  for (int y = 0; y < plane.height; ++y) {
    const uint8_t* pixels = plane.row(y);
    // Stepping by the channel count reads the first channel alone, so interleaved images with
    // several channels are accepted here, unlike in the focus score.
    for (int x = 0; x < plane.width; ++x) sum += pixels[x * plane.channels];
  }
  return static_cast<float>(static_cast<double>(sum) / (static_cast<double>(plane.width) * plane.height));
}

void cs_morph_gradient_cross(const IplImage* src, IplImage* dst) {
  static const char* const kFunction = "cs_morph_gradient_cross";
  if (!imv_is_u8(src, 1) || !imv_is_u8(dst, 1)) {
    cs_raise_error(CV_StsUnsupportedFormat, "source and destination must be 8-bit single-channel", kFunction,
                   __LINE__);
  }
  ImvPlane in = imv_plane_of(src);
  ImvPlane out = imv_plane_of(dst);
  if (!imv_sizes_equal(in, out)) {
    cs_raise_error(CV_StsUnmatchedSizes, "source and destination must have the same size", kFunction, __LINE__);
  }
  // Every output pixel reads its neighbours, so writing over the source would
  // corrupt the pixels still to come.
  if (in.data < out.end() && out.data < in.end()) {
    cs_raise_error(CV_StsInplaceNotSupported, "source and destination must not share pixels", kFunction, __LINE__);
  }
  int w = in.width;
  int h = in.height;
  for (int y = 0; y < h; ++y) {
    const uint8_t* up = in.row(y > 0 ? y - 1 : 0);
    const uint8_t* centre = in.row(y);
    const uint8_t* down = in.row(y + 1 < h ? y + 1 : h - 1);
    uint8_t* result = out.row(y);
    // A single column has no second pixel, so the edge cases below, which read centre[1] and
    // centre[w - 2], would leave the row.
    if (w == 1) {
      result[0] = crossRange(centre[0], centre[0], centre[0], up[0], down[0]);
      continue;
    }
    result[0] = crossRange(centre[0], centre[0], centre[1], up[0], down[0]);
    for (int x = 1; x + 1 < w; ++x) {
      result[x] = crossRange(centre[x - 1], centre[x], centre[x + 1], up[x], down[x]);
    }
    result[w - 1] = crossRange(centre[w - 2], centre[w - 1], centre[w - 1], up[w - 1], down[w - 1]);
  }
}
