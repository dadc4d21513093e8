#pragma once
// What the GPU warp must produce, computed on the CPU from the warp's own
// definition: the 4×4 matrix takes framebuffer-sized positions to the unit
// square, pixel centres are sampled bilinearly with clamp-to-edge, and
// output row 0 is the framebuffer's bottom row.

#include <opencv2/core/core_c.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "cardscanner/core/ipl_image_ptr.h"

namespace hbtest {

inline uint8_t pixelAt(const IplImage* image, int x, int y) {
  return reinterpret_cast<const uint8_t*>(image->imageData + y * image->widthStep)[x];
}

// The source sampled at texture coordinates (u, v) in 0..1, as a linear
// filter with clamp-to-edge wrapping does.
inline double sampleBilinear(const IplImage* source, double u, double v) {
  double s = u * source->width - 0.5;
  double t = v * source->height - 0.5;
  int x0 = static_cast<int>(std::floor(s));
  int y0 = static_cast<int>(std::floor(t));
  double fx = s - x0;
  double fy = t - y0;
  auto at = [&](int x, int y) {
    x = std::clamp(x, 0, source->width - 1);
    y = std::clamp(y, 0, source->height - 1);
    return static_cast<double>(pixelAt(source, x, y));
  };
  double top = at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx;
  double bottom = at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx;
  return top * (1 - fy) + bottom * fy;
}

// The warp of `source` through the column-major 4×4 `matrix` into a new
// image of the destination's size, with a framebuffer of
// framebufferWidth × framebufferHeight (a whole multiple of the source's size).
inline IplImagePtr referenceWarp(const IplImage* source, const float matrix[16], int framebufferWidth,
                                 int framebufferHeight, CvSize destinationSize) {
  auto m = [&](int row, int column) { return static_cast<double>(matrix[column * 4 + row]); };
  Eigen::Matrix3d h;
  h << m(0, 0), m(0, 1), m(0, 3), m(1, 0), m(1, 1), m(1, 3), m(3, 0), m(3, 1), m(3, 3);
  const Eigen::Matrix3d inverse = h.inverse();
  double g[9];
  for (int i = 0; i < 9; ++i) g[i] = inverse(i / 3, i % 3);

  IplImagePtr out = imv_adopt_image(cvCreateImage(destinationSize, IPL_DEPTH_8U, 1));
  for (int j = 0; j < destinationSize.height; ++j) {
    auto* row = reinterpret_cast<uint8_t*>(out->imageData + j * out->widthStep);
    for (int i = 0; i < destinationSize.width; ++i) {
      double ndcX = 2.0 * (i + 0.5) / destinationSize.width - 1;
      double ndcY = 2.0 * (j + 0.5) / destinationSize.height - 1;
      double w = g[6] * ndcX + g[7] * ndcY + g[8];
      double x = (g[0] * ndcX + g[1] * ndcY + g[2]) / w;
      double y = (g[3] * ndcX + g[4] * ndcY + g[5]) / w;
      bool covered = x >= 0 && x <= framebufferWidth && y >= 0 && y <= framebufferHeight;
      double value = covered ? sampleBilinear(source, x / framebufferWidth, y / framebufferHeight) : 0;
      row[i] = static_cast<uint8_t>(std::lround(value));
    }
  }
  return out;
}

struct ImageDifference {
  int largest = 0;
  int x = -1;
  int y = -1;
  std::string describe() const {
    return "largest difference " + std::to_string(largest) + " at (" + std::to_string(x) + ", " + std::to_string(y) +
           ")";
  }
};

inline ImageDifference compareImages(const IplImage* a, const IplImage* b) {
  ImageDifference difference;
  for (int y = 0; y < a->height; ++y) {
    for (int x = 0; x < a->width; ++x) {
      int d = std::abs(int{pixelAt(a, x, y)} - int{pixelAt(b, x, y)});
      if (d > difference.largest) difference = ImageDifference{d, x, y};
    }
  }
  return difference;
}

}  // namespace hbtest
