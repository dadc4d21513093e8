/*
 * Checks the four-point perspective solver by sending points through its result and by comparing
 * matrix entries. The plain row-major 3×3 result is the reference for the column-major 4×4 one and
 * for output arrays that are shorter or longer than nine entries. The last test feeds points that
 * determine no transform.
 */
#include "cardscanner/core/imv_homography.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Both arrays go left to right, then down; point i of one pairs with point i of the other, so
// their orders must match.
const CsPoint kFrame[4] = {{108, 103}, {531, 108}, {104, 372}, {535, 369}};
const CsPoint kUnit[4] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};

CsPoint apply3x3(const float* h, bool rowMajor, CsPoint p) {
  auto at = [&](int r, int k) { return rowMajor ? h[r * 3 + k] : h[k * 3 + r]; };
  // Dividing by w is what makes the mapping projective; without it only affine transforms would
  // land on their targets.
  float w = at(2, 0) * p.x + at(2, 1) * p.y + at(2, 2);
  return CsPoint{(at(0, 0) * p.x + at(0, 1) * p.y + at(0, 2)) / w, (at(1, 0) * p.x + at(1, 1) * p.y + at(1, 2)) / w};
}

TEST(ImvGetPerspectiveTransform, TakesEachSourcePointToItsDestination) {
  for (int rowMajor : {0, 1}) {
    float h[9];
    ASSERT_TRUE(imv_get_perspective_transform(h, 9, rowMajor, kFrame, kUnit));
    for (int i = 0; i < 4; ++i) {
      CsPoint mapped = apply3x3(h, rowMajor == 1, kFrame[i]);
      EXPECT_NEAR(mapped.x, kUnit[i].x, 1e-4) << rowMajor << " " << i;
      EXPECT_NEAR(mapped.y, kUnit[i].y, 1e-4) << rowMajor << " " << i;
    }
    EXPECT_FLOAT_EQ(h[8], 1.0f);  // the last entry in either layout
  }
}

TEST(ImvGetPerspectiveTransform, FourByFourPlacesTheHomographyAroundAnIdentityZ) {
  float h[9];
  ASSERT_TRUE(imv_get_perspective_transform(h, 9, 1, kFrame, kUnit));
  float columnMajor[16];
  ASSERT_TRUE(imv_get_perspective_transform(columnMajor, 16, 0, kFrame, kUnit));
  // Row by row: [h0 h1 0 h2] [h3 h4 0 h5] [0 0 1 0] [h6 h7 0 1].
  const float expected[4][4] = {{h[0], h[1], 0, h[2]}, {h[3], h[4], 0, h[5]}, {0, 0, 1, 0}, {h[6], h[7], 0, 1}};
  for (int r = 0; r < 4; ++r) {
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(columnMajor[k * 4 + r], expected[r][k]) << r << "," << k;
  }
}

TEST(ImvGetPerspectiveTransform, WritesOnlyTheEntriesTheCountAllows) {
  float full[9];
  ASSERT_TRUE(imv_get_perspective_transform(full, 9, 1, kFrame, kUnit));
  // Count 4 cuts the 3×3 off after its fourth entry; count 12 holds all nine and expects three
  // zeros behind them.
  struct Case {
    int count;
    int written;  // entries of the 3×3 that fit
  } cases[] = {{4, 4}, {9, 9}, {12, 9}};
  for (const Case& c : cases) {
    std::vector<float> out(static_cast<size_t>(c.count) + 2, 42.0f);
    ASSERT_TRUE(imv_get_perspective_transform(out.data(), c.count, 1, kFrame, kUnit));
    for (int i = 0; i < c.count; ++i) EXPECT_FLOAT_EQ(out[i], i < c.written ? full[i] : 0.0f) << c.count << " " << i;
    EXPECT_EQ(out[c.count], 42.0f) << "wrote past the count " << c.count;
  }
}

TEST(ImvGetPerspectiveTransform, PointsOnOneLineFixNoTransform) {
  const CsPoint collinear[4] = {{0, 0}, {10, 10}, {20, 20}, {30, 30}};
  // Left uninitialised, so the zeros seen below must have been written by the failing call itself.
  float out[16];
  EXPECT_FALSE(imv_get_perspective_transform(out, 16, 0, collinear, kUnit));
  for (float value : out) EXPECT_EQ(value, 0.0f);
}

}  // namespace
