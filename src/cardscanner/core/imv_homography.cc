/*
 * Finds the perspective transform between two quadrilaterals by solving eight linear equations,
 * two per point pair, then lays the coefficients out as a 3×3 or 4×4 matrix in the requested
 * order.
 */
#include "cardscanner/core/imv_homography.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>

bool imv_get_perspective_transform(float* out, int count, int row_major, const CsPoint src[4], const CsPoint dst[4]) {
  if (count <= 0) return true;
  std::fill(out, out + count, 0.0f);

  Eigen::Matrix<float, 8, 8> system;
  Eigen::Matrix<float, 8, 1> target;
  for (int i = 0; i < 4; ++i) {
    float x = src[i].x;
    float y = src[i].y;
    float u = dst[i].x;
    float v = dst[i].y;
    // Comes from u = (h0·x + h1·y + h2) / (h6·x + h7·y + 1), multiplied out so that the unknowns
    // are linear.
    system.row(i) << x, y, 1, 0, 0, 0, -x * u, -y * u;
    system.row(i + 4) << 0, 0, 0, x, y, 1, -x * v, -y * v;
    target(i) = u;
    target(i + 4) = v;
  }
  Eigen::Matrix<float, 8, 1> h = system.householderQr().solve(target);
  // A degenerate quadrilateral leaves the system singular: the solve then
  // yields infinities or a residual far from zero, neither a transform.
  float residual = (system * h - target).cwiseAbs().maxCoeff();
  float size = std::max(1.0f, target.cwiseAbs().maxCoeff());
  // The tolerance grows with the largest target coordinate, 0.428 for 428; the negated comparison
  // also rejects NaN.
  if (!h.allFinite() || !(residual <= 1e-3f * size)) return false;

  const int n = count < 16 ? 3 : 4;
  float matrix[4][4] = {};
  if (n == 3) {
    float rows[3][3] = {{h(0), h(1), h(2)}, {h(3), h(4), h(5)}, {h(6), h(7), 1}};
    for (int r = 0; r < 3; ++r) std::copy(rows[r], rows[r] + 3, matrix[r]);
  } else {
    float rows[4][4] = {{h(0), h(1), 0, h(2)}, {h(3), h(4), 0, h(5)}, {0, 0, 1, 0}, {h(6), h(7), 0, 1}};
    for (int r = 0; r < 4; ++r) std::copy(rows[r], rows[r] + 4, matrix[r]);
  }
  for (int r = 0; r < n; ++r) {
    for (int k = 0; k < n; ++k) {
      // Column by column, entry (0, 2) of a 3×3 lands at index 6, not 2.
      int index = row_major != 0 ? r * n + k : k * n + r;
      if (index < count) out[index] = matrix[r][k];
    }
  }
  return true;
}
