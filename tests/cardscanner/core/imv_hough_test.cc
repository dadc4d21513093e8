/*
 * Exercises the Hough line search on synthetic edge maps holding one row or one column of marked
 * pixels. houghOf pairs a map with constant derivative images, so the gradient is the same
 * everywhere and a test case decides whether all marked pixels vote or none do. The tests then pin
 * down which gradients count, how many votes a line needs, how rho is rounded, which of two equal
 * bins wins and what is returned when nothing is found.
 */
#include "cardscanner/core/imv_hough.h"

#include <gtest/gtest.h>

#include <cfloat>

#include "cardscanner/core/ipl_image_ptr.h"

namespace {

// One degree in radians; the next three are 5°, 90° and 180°, so the searches cover 85° to 95° or
// 175° to 185°.
constexpr float kStep = 0.017453292f;
constexpr float kHalfRange = 0.08726646f;
constexpr float kHorizontal = 1.5707964f;
constexpr float kVertical = 3.1415927f;

IplImagePtr image(int width, int height, int depth = IPL_DEPTH_8U) {
  IplImagePtr made = imv_adopt_image(cvCreateImage(cvSize(width, height), depth, 1));
  cvZero(made.get());
  return made;
}

IplImagePtr constant16(int width, int height, int value) {
  IplImagePtr made = image(width, height, IPL_DEPTH_16S);
  cvSet(made.get(), cvScalarAll(value));
  return made;
}

void mark(IplImage* edges, int x, int y) {
  reinterpret_cast<uint8_t*>(edges->imageData + y * edges->widthStep)[x] = 255;
}

// Theta is the angle of the line's normal, which is why a horizontal edge is searched for around
// 90° and a vertical one around 180°. Rho advances in steps of one pixel.
CsParametricLine houghOf(IplImage* edges, int dxValue, int dyValue, bool horizontal, int threshold = 10) {
  IplImagePtr dx = constant16(edges->width, edges->height, dxValue);
  IplImagePtr dy = constant16(edges->width, edges->height, dyValue);
  float centre = horizontal ? kHorizontal : kVertical;
  return imv_hough(edges, dx.get(), dy.get(), 1, kStep, threshold, centre - kHalfRange, centre + kHalfRange,
                   horizontal);
}

TEST(ImvHough, BadArgumentsRaiseItsErrors) {
  IplImagePtr edges = image(60, 10);
  IplImagePtr deep = image(60, 10, IPL_DEPTH_16S);
  IplImagePtr d = constant16(60, 10, 0);
  // Each case spoils one argument and keeps the others valid, so the code, line and message
  // identify the check that fired.
  struct Case {
    const char* name;
    IplImage* map;
    int threshold;
    float thetaMax;
    int code;
    int line;
    const char* message;
  } cases[] = {
      {"16-bit map", deep.get(), 10, kHorizontal + kHalfRange, -5, 63,
       "The source image must be 8-bit, single-channel"},
      {"no threshold", edges.get(), 0, kHorizontal + kHalfRange, -211, 67, "rho, theta and threshold must be positive"},
      {"range under a step", edges.get(), 10, kHorizontal - kHalfRange + kStep / 2, -5, 71,
       "theta + theta_min (param1) must be <= theta_max (param2)"},
      {"no map", nullptr, 10, kHorizontal + kHalfRange, -215, 86,
       "CV_IS_MAT(img) && CV_MAT_TYPE(img->type) == CV_8UC1"},
  };
  for (const Case& c : cases) {
    try {
      imv_hough(c.map, d.get(), d.get(), 1, kStep, c.threshold, kHorizontal - kHalfRange, c.thetaMax, true);
      ADD_FAILURE() << "no exception: " << c.name;
    } catch (const cv::Exception& e) {
      EXPECT_EQ(e.code, c.code) << c.name;
      EXPECT_EQ(e.line, c.line) << c.name;
      EXPECT_EQ(e.err, c.message) << c.name;
      EXPECT_EQ(e.func, "imv_hough") << c.name;
      EXPECT_EQ(e.file, "OpenCV") << c.name;
    }
  }
}

TEST(ImvHough, OnlyPixelsWhoseGradientCrossesTheEdgeVote) {
  IplImagePtr row = image(60, 10);
  for (int x = 0; x < 60; ++x) mark(row.get(), x, 5);
  IplImagePtr column = image(10, 60);
  for (int y = 0; y < 60; ++y) mark(column.get(), 5, y);
  // The slope is dy/dx. The horizontal search accepts 10 and refuses 5, the vertical one accepts
  // 0.1 and refuses 0.2. A dx of zero counts as infinitely steep, so it passes the first and fails
  // the second.
  struct Case {
    const char* name;
    bool horizontal;
    int dx, dy;
    bool found;
  } cases[] = {
      {"horizontal, no dx", true, 0, 1000, true},
      {"horizontal, steep slope 10", true, 100, 1000, true},
      {"horizontal, steep slope -10", true, -100, 1000, true},
      {"horizontal, slope 5 is too flat", true, 100, 500, false},
      {"vertical, slope 0.1", false, 1000, 100, true},
      {"vertical, slope -0.1", false, -1000, 100, true},
      {"vertical, slope 0.2 is too steep", false, 1000, 200, false},
      {"vertical, no dx", false, 0, 100, false},
  };
  for (const Case& c : cases) {
    CsParametricLine line = houghOf(c.horizontal ? row.get() : column.get(), c.dx, c.dy, c.horizontal);
    EXPECT_EQ(cs_line_exists(line), c.found) << c.name;
  }
}

TEST(ImvHough, CountMustExceedTheThreshold) {
  // With ten pixels the fullest bin can hold at most 10 votes, which only equals the threshold and
  // gives no line; the eleventh pixel tips it.
  for (int length : {10, 11}) {
    IplImagePtr edges = image(60, 10);
    for (int x = 0; x < length; ++x) mark(edges.get(), 20 + x, 5);
    CsParametricLine line = houghOf(edges.get(), 0, 1000, true, 10);
    EXPECT_EQ(cs_line_exists(line), length > 10) << length;
  }
}

TEST(ImvHough, FixedPointTablesFloorTowardsTheOrigin) {
  // Row 5: at 90° the sine table holds 1023 and the cosine -1, so every
  // pixel lands in the bin of rho 4, one short of the row.
  IplImagePtr edges = image(60, 10);
  for (int x = 0; x < 60; ++x) mark(edges.get(), x, 5);
  // In units of 1/1024 the sum 5×1023 - x runs from 5115 down to 5056 for x from 0 to 59, and both
  // divide down to 4.
  CsParametricLine line = houghOf(edges.get(), 0, 1000, true);
  ASSERT_TRUE(cs_line_exists(line));
  EXPECT_EQ(line.rho, 4.0f);
  EXPECT_NEAR(line.theta, kHorizontal, 1e-5);

  // Column 5 at 180°: the cosine table holds -1024 and the sine 0 (the
  // accumulated angle falls just short of pi), so rho is exactly -5.
  IplImagePtr column = image(10, 200);
  // The 200 rows prevent a tie with 179°: its sine of 17 moves a pixel out of the bin once 17y
  // reaches 1024, so only rows 0 to 60 stay there, while 180° keeps all 200.
  for (int y = 0; y < 200; ++y) mark(column.get(), 5, y);
  line = houghOf(column.get(), 1000, 0, false);
  ASSERT_TRUE(cs_line_exists(line));
  EXPECT_EQ(line.rho, -5.0f);
  EXPECT_NEAR(line.theta, kVertical, 1e-5);
}

TEST(ImvHough, EqualCountsKeepTheFirstBinRhoMajor) {
  // A short column votes equally for 179° and 180° (the 179° sine of 17
  // moves no pixel of 60 rows into another bin): the lower angle, met first
  // in the bin of rho -5, is kept.
  IplImagePtr column = image(10, 60);
  // The largest shift at 179° is 17×59 = 1003, still below 1024, so both angles collect 60 votes.
  // In the search, 179° is the start of 175° plus four steps.
  for (int y = 0; y < 60; ++y) mark(column.get(), 5, y);
  CsParametricLine line = houghOf(column.get(), 1000, 0, false);
  ASSERT_TRUE(cs_line_exists(line));
  EXPECT_EQ(line.rho, -5.0f);
  EXPECT_FLOAT_EQ(line.theta, kVertical - kHalfRange + 4 * kStep);
}

TEST(ImvHough, EmptyMapHasNoLine) {
  IplImagePtr edges = image(60, 10);
  CsParametricLine line = houghOf(edges.get(), 0, 1000, true);
  EXPECT_EQ(line.rho, FLT_MAX);
  EXPECT_EQ(line.theta, FLT_MAX);
}

}  // namespace
