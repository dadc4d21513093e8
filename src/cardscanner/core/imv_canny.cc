/*
 * Turns precomputed derivatives into a thin binary edge map. One pass over the magnitudes keeps
 * local maxima along the gradient and stacks the strong ones as seeds; the stack is then drained
 * to pull in connected weaker pixels, and the finished map is written out as 0 or 255. The
 * magnitudes and the map share one bordered layout, so the same offsets work in both.
 */
#include "cardscanner/core/imv_canny.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "cardscanner/core/cs_error.h"
#include "cardscanner/core/imv_plane.h"
#include "cardscanner/core/imv_s16_plane.h"

namespace {

constexpr const char* kFunction = "imv_canny7_precomputed_sobel";
constexpr int kShift = 15;
constexpr int kTan22 = 13573;  // tan 22.5° in 15-bit fixed point

// Map cells: 0 a candidate (local maximum above low), 1 not an edge, 2 an edge.
enum : uint8_t { kCandidate = 0, kNotEdge = 1, kEdge = 2 };

}  // namespace

void imv_canny7_precomputed_sobel(const IplImage* source, IplImage* edges, const IplImage* dx, const IplImage* dy,
                                  double low_threshold, double high_threshold) {
  if (!imv_is_u8(source, 1) || !imv_is_u8(edges, 1)) cs_raise_error(CV_StsUnsupportedFormat, "", kFunction, 76);
  ImvPlane sourcePlane = imv_plane_of(source);
  ImvPlane out = imv_plane_of(edges);
  if (!imv_sizes_equal(sourcePlane, out)) cs_raise_error(CV_StsUnmatchedSizes, "", kFunction, 79);
  if (!imv_is_s16(dx) || !imv_is_s16(dy)) cs_raise_error(CV_StsUnsupportedFormat, "", kFunction, __LINE__);
  ImvS16Plane xs = imv_s16_plane_of(dx);
  ImvS16Plane ys = imv_s16_plane_of(dy);
  if (xs.width != out.width || xs.height != out.height || ys.width != out.width || ys.height != out.height) {
    cs_raise_error(CV_StsUnmatchedSizes, "", kFunction, __LINE__);
  }
  if (low_threshold > high_threshold) std::swap(low_threshold, high_threshold);
  // Magnitudes are integers, so flooring changes no comparison: above 50.7 and above 50 both begin
  // at 51.
  const int low = static_cast<int>(std::floor(low_threshold));
  const int high = static_cast<int>(std::floor(high_threshold));

  const int width = out.width;
  const int height = out.height;
  if (width == 0 || height == 0) return;

  // Magnitudes and map carry a one-cell border: magnitude 0, map "not an edge".
  const int step = width + 2;
  // The border lets neighbour reads go one cell outside the image without bounds tests. For width
  // 428 the step is 430 and pixel (0, 0) sits at index 431.
  std::vector<int> magnitude(static_cast<size_t>(step) * (height + 2), 0);
  for (int y = 0; y < height; ++y) {
    const int16_t* gx = xs.row(y);
    const int16_t* gy = ys.row(y);
    int* m = magnitude.data() + static_cast<size_t>(y + 1) * step + 1;
    for (int x = 0; x < width; ++x) m[x] = std::abs(int{gx[x]}) + std::abs(int{gy[x]});
  }
  std::vector<uint8_t> map(magnitude.size(), kNotEdge);
  // Holds pointers into map, which must therefore not be resized from here on.
  std::vector<uint8_t*> stack;

  for (int y = 0; y < height; ++y) {
    const int16_t* gx = xs.row(y);
    const int16_t* gy = ys.row(y);
    const int* above = magnitude.data() + static_cast<size_t>(y) * step + 1;
    const int* here = above + step;
    const int* below = here + step;
    uint8_t* cells = map.data() + static_cast<size_t>(y + 1) * step + 1;
    bool seededInRun = false;

    for (int x = 0; x < width; ++x) {
      int m = here[x];
      bool localMaximum = false;
      if (m > low) {
        int xsValue = gx[x];
        int ysValue = gy[x];
        // 64-bit: a saturated derivative shifted by 16 bits leaves int's range.
        int64_t absX = std::abs(xsValue);
        int64_t absY = int64_t{std::abs(ysValue)} << kShift;
        // Compares |dy| / |dx| with tan 22.5° without dividing, both sides scaled by 2^15. For dx
        // 100 and dy 30, 983040 is below 1357300, so the gradient counts as horizontal and the
        // left and right neighbours are compared.
        int64_t tan22x = absX * kTan22;
        if (absY < tan22x) {
          // Strict on one side only, so of two equal neighbouring peaks the left one survives and
          // the edge stays thin.
          localMaximum = m > here[x - 1] && m >= here[x + 1];
        } else {
          // tan 67.5° equals tan 22.5° + 2, and shifting by one extra bit adds that 2 · |dx|.
          int64_t tan67x = tan22x + (absX << (kShift + 1));
          if (absY > tan67x) {
            localMaximum = m > above[x] && m >= below[x];
          } else {
            // Derivatives of equal sign point along the falling diagonal, so upper left and lower
            // right are compared; opposite signs select the other diagonal.
            int s = (xsValue ^ ysValue) < 0 ? -1 : 1;
            localMaximum = m > above[x - s] && m > below[x + s];
          }
        }
      }
      if (!localMaximum) {
        seededInRun = false;
        cells[x] = kNotEdge;
        continue;
      }
      // One seed per run of adjacent maxima is enough, as is a seed directly above: the remaining
      // cells stay candidates and are reached when the stack is drained.
      if (!seededInRun && m > high && cells[x - step] != kEdge) {
        cells[x] = kEdge;
        stack.push_back(cells + x);
        seededInRun = true;
      } else {
        cells[x] = kCandidate;
      }
    }
  }

  // Hysteresis: edges grow into every 8-connected candidate.
  while (!stack.empty()) {
    uint8_t* cell = stack.back();
    stack.pop_back();
    const ptrdiff_t neighbours[8] = {-step - 1, -step, -step + 1, -1, 1, step - 1, step, step + 1};
    for (ptrdiff_t offset : neighbours) {
      uint8_t* next = cell + offset;
      // Marking a cell before pushing it keeps it from being stacked twice, and the "not an edge"
      // border stops growth at the image's sides.
      if (*next == kCandidate) {
        *next = kEdge;
        stack.push_back(next);
      }
    }
  }

  for (int y = 0; y < height; ++y) {
    const uint8_t* cells = map.data() + static_cast<size_t>(y + 1) * step + 1;
    uint8_t* row = out.row(y);
    for (int x = 0; x < width; ++x) row[x] = cells[x] == kEdge ? 255 : 0;
  }
}
