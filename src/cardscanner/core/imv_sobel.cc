#include "cardscanner/core/imv_sobel.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cardscanner/core/cs_error.h"
#include "cardscanner/core/imv_plane.h"

namespace {

// The 7×7 Sobel kernels are products of two 7-tap kernels, written out
// below: smoothing 1 6 15 20 15 6 1 and derivative -1 -4 -5 0 5 4 1.
constexpr int kRadius = 3;

bool isS16Like(const IplImage* image, const ImvPlane& region) {
  return image != nullptr && image->depth == static_cast<int>(IPL_DEPTH_16S) && image->nChannels == 1 &&
         image->imageData != nullptr && imv_sizes_equal(imv_plane_of(image), region);
}

int16_t* s16Row(IplImage* image, int y) {
  const int x0 = image->roi != nullptr ? image->roi->xOffset : 0;
  const int y0 = image->roi != nullptr ? image->roi->yOffset : 0;
  return reinterpret_cast<int16_t*>(image->imageData + static_cast<ptrdiff_t>(y0 + y) * image->widthStep) + x0;
}

int16_t saturate16(int32_t value) { return static_cast<int16_t>(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX)); }

// Row `y` of the region (which may lie beyond it) widened by the radius on
// both sides; beyond the region's edges its edge pixels repeat.
void readPaddedRow(const ImvPlane& region, int y, uint8_t* out) {
  const uint8_t* pixels = region.row(std::clamp(y, 0, region.height - 1));
  std::memset(out, pixels[0], kRadius);
  std::memcpy(out + kRadius, pixels, static_cast<size_t>(region.width));
  std::memset(out + kRadius + region.width, pixels[region.width - 1], kRadius);
}

// One output row from the seven filtered rows below it (`across` apart):
// smoothing the derivative rows gives dx, differentiating the smoothed rows
// gives dy. Kept apart so that the compiler knows the rows and outputs never
// overlap, and vectorises.
void filterDown(const int16_t* __restrict d, const int16_t* __restrict s, size_t across, int16_t* __restrict outX,
                int16_t* __restrict outY) {
  for (size_t x = 0; x < across; ++x) {
    // The multiples as shifts: SSE2 has no 32-bit multiply to vectorise with.
    const int32_t a = d[x] + d[x + 6 * across];
    const int32_t b = d[x + across] + d[x + 5 * across];
    const int32_t c = d[x + 2 * across] + d[x + 4 * across];
    const int32_t m = d[x + 3 * across];
    const int32_t sx = a + (b << 2) + (b << 1) + (c << 4) - c + (m << 4) + (m << 2);
    const int32_t e = s[x + 6 * across] - s[x];
    const int32_t f = s[x + 5 * across] - s[x + across];
    const int32_t g = s[x + 4 * across] - s[x + 2 * across];
    const int32_t sy = e + (f << 2) + (g << 2) + g;
    outX[x] = saturate16(sx);
    outY[x] = saturate16(sy);
  }
}

}  // namespace

void imv_sobel7(const IplImage* grey, IplImage* dx, IplImage* dy) {
  if (!imv_is_u8(grey, 1) || grey->imageData == nullptr) {
    cs_raise_error(CV_StsUnsupportedFormat, "the source must be 8-bit single-channel", "imv_sobel7", __LINE__);
  }
  const ImvPlane region = imv_plane_of(grey);
  if (!isS16Like(dx, region) || !isS16Like(dy, region)) {
    cs_raise_error(CV_StsUnmatchedSizes, "dx and dy must be 16-bit signed single-channel of the source's size",
                   "imv_sobel7", __LINE__);
  }
  const int width = region.width;
  const int height = region.height;
  if (width == 0 || height == 0) return;

  // Each row of the widened region filtered across: derivative (for dx) and
  // smoothing (for dy). Integer sums, exact whatever the order; across a row
  // they stay within 16 bits (at most 10 × 255 and 64 × 255).
  const int rows = height + 2 * kRadius;
  const size_t across = static_cast<size_t>(width);
  std::vector<uint8_t> padded(across + 2 * kRadius);
  std::vector<int16_t> derivativeRows(across * rows);
  std::vector<int16_t> smoothRows(across * rows);
  for (int r = 0; r < rows; ++r) {
    readPaddedRow(region, r - kRadius, padded.data());
    const uint8_t* __restrict p = padded.data();
    int16_t* __restrict derivative = derivativeRows.data() + across * r;
    int16_t* __restrict smooth = smoothRows.data() + across * r;
    for (int x = 0; x < width; ++x) {
      derivative[x] = static_cast<int16_t>((p[x + 6] - p[x]) + 4 * (p[x + 5] - p[x + 1]) + 5 * (p[x + 4] - p[x + 2]));
      smooth[x] = static_cast<int16_t>((p[x] + p[x + 6]) + 6 * (p[x + 1] + p[x + 5]) + 15 * (p[x + 2] + p[x + 4]) +
                                       20 * p[x + 3]);
    }
  }
  // Then down, in 32 bits.
  for (int y = 0; y < height; ++y) {
    filterDown(derivativeRows.data() + across * y, smoothRows.data() + across * y, across, s16Row(dx, y),
               s16Row(dy, y));
  }
}
