/*
 * Finds the single strongest straight line in an edge map within a narrow range of angles. Edge
 * pixels whose gradient suits the wanted direction vote for each (rho, theta) bin they could lie
 * on, and the fullest bin is converted back to a line. The edge map and both derivatives must have
 * the same size, because they are read at the same coordinates.
 */
#include "cardscanner/core/imv_hough.h"

#include <cmath>
#include <vector>

#include "cardscanner/core/cs_error.h"
#include "cardscanner/core/imv_plane.h"
#include "cardscanner/core/imv_s16_plane.h"

namespace {

constexpr const char* kFunction = "imv_hough";
constexpr int kTableShift = 10;  // sine and cosine tables in 10-bit fixed point

double tanOfDegrees(double degrees) { return std::tan(degrees * M_PI / 180.0); }

// Whether an edge pixel's gradient points across the sought edge.
bool votes(int gx, int gy, bool horizontal) {
  static const double kTan80 = tanOfDegrees(80);
  static const double kTan100 = tanOfDegrees(100);
  static const double kTan170 = tanOfDegrees(170);
  static const double kTan190 = tanOfDegrees(190);
  if (horizontal) {
    // Tested before the division. A pixel with both derivatives zero also votes here, while the
    // vertical case refuses it.
    if (gx == 0) return true;
    double slope = static_cast<double>(gy) / gx;
    // The limits are about 5.67 and -5.67, so the gradient must lie within 10° of vertical: gx 10
    // with gy 60 gives 6 and votes.
    return slope >= kTan80 || slope <= kTan100;
  }
  if (gx == 0) return false;
  double slope = static_cast<double>(gy) / gx;
  return slope >= kTan170 && slope <= kTan190;
}

}  // namespace

CsParametricLine imv_hough(const IplImage* edges, const IplImage* dx, const IplImage* dy, float rho_step,
                           float theta_step, int threshold, float theta_min, float theta_max, bool horizontal) {
  if (edges == nullptr || edges->imageData == nullptr) {
    cs_raise_error(CV_StsAssert, "CV_IS_MAT(img) && CV_MAT_TYPE(img->type) == CV_8UC1", kFunction, 86);
  }
  if (!imv_is_u8(edges, 1)) {
    cs_raise_error(CV_StsBadArg, "The source image must be 8-bit, single-channel", kFunction, 63);
  }
  // Written as negated comparisons so that a NaN step is refused too.
  if (!(rho_step > 0) || !(theta_step > 0) || threshold <= 0) {
    cs_raise_error(CV_StsOutOfRange, "rho, theta and threshold must be positive", kFunction, 67);
  }
  if (!(theta_step + theta_min <= theta_max)) {
    cs_raise_error(CV_StsBadArg, "theta + theta_min (param1) must be <= theta_max (param2)", kFunction, 71);
  }
  ImvPlane map = imv_plane_of(edges);
  if (!imv_is_s16(dx) || !imv_is_s16(dy)) {
    cs_raise_error(CV_StsUnsupportedFormat, "the derivatives must be 16-bit signed, single-channel", kFunction,
                   __LINE__);
  }
  ImvS16Plane xs = imv_s16_plane_of(dx);
  ImvS16Plane ys = imv_s16_plane_of(dy);
  if (xs.width != map.width || xs.height != map.height || ys.width != map.width || ys.height != map.height) {
    cs_raise_error(CV_StsUnmatchedSizes, "the derivatives must have the edge map's size", kFunction, __LINE__);
  }

  const int width = map.width;
  const int height = map.height;
  // theta_max itself gets no bin: a range of ten steps gives ten angles, the last one step below
  // it.
  const int numangle = static_cast<int>(std::lrint((theta_max - theta_min) / theta_step));
  const int numrho = static_cast<int>(std::lrint(((width + height) * 2 + 1) / rho_step));
  // Rho can be negative, so zero is put in the middle bin. For 428×270 and a step of 1 there are
  // 1397 bins and rho 0 is bin 698.
  const int rhoOffset = (numrho - 1) / 2;

  std::vector<int> tabSin(static_cast<size_t>(numangle));
  std::vector<int> tabCos(static_cast<size_t>(numangle));
  // Dividing by rho_step here makes the shifted sum below a bin number directly. At angle 0 and
  // step 2 the cosine entry is 512, so x = 100 gives 51200 >> 10 = 50.
  const double scale = (1 << kTableShift) / static_cast<double>(rho_step);
  float angle = theta_min;
  for (int n = 0; n < numangle; ++n, angle += theta_step) {
    tabSin[n] = static_cast<int>(std::floor(std::sin(static_cast<double>(angle)) * scale));
    tabCos[n] = static_cast<int>(std::floor(std::cos(static_cast<double>(angle)) * scale));
  }

  // One row of angles per rho bin, so the search below runs rho-major.
  std::vector<int> accumulator(static_cast<size_t>(numrho) * numangle, 0);
  for (int y = 0; y < height; ++y) {
    const uint8_t* pixels = map.row(y);
    const int16_t* gx = xs.row(y);
    const int16_t* gy = ys.row(y);
    for (int x = 0; x < width; ++x) {
      if (pixels[x] == 0 || !votes(gx[x], gy[x], horizontal)) continue;
      for (int n = 0; n < numangle; ++n) {
        int r = ((tabSin[n] * y + tabCos[n] * x) >> kTableShift) + rhoOffset;
        if (r < 0 || r >= numrho) continue;  // cannot happen for |sin|, |cos| <= 1; kept for safety
        ++accumulator[static_cast<size_t>(r) * numangle + n];
      }
    }
  }

  int bestCount = 0;
  int bestRho = 0;
  int bestAngle = 0;
  for (int r = 0; r < numrho; ++r) {
    for (int n = 0; n < numangle; ++n) {
      int count = accumulator[static_cast<size_t>(r) * numangle + n];
      // Strictly greater, so among equal counts the lowest rho wins, then the lowest angle.
      if (count > bestCount) {
        bestCount = count;
        bestRho = r;
        bestAngle = n;
      }
    }
  }
  // A count equal to the threshold is not enough. An edge map without votes also ends here, as the
  // threshold is at least 1, and yields a default line.
  if (bestCount <= threshold) return CsParametricLine{};
  // Undoes the offset and the scaling: bin 798 with offset 698 and step 1 is rho 100.
  return CsParametricLine{static_cast<float>(bestRho - rhoOffset) * rho_step,
                          theta_min + static_cast<float>(bestAngle) * theta_step};
}
