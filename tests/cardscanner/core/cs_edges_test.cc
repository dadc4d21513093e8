#include "cardscanner/core/cs_edges.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "cardscanner/core/ipl_image_ptr.h"
#include "cardscanner/support/synthetic_card_frame.h"

namespace {

using hbtest::FramePoint;
using hbtest::FrameQuad;

constexpr float kStep = 0.017453292f;

template <typename Call>
cv::Exception raisedBy(Call call) {
  try {
    call();
  } catch (const cv::Exception& e) {
    return e;
  }
  ADD_FAILURE() << "no cv::Exception raised";
  return cv::Exception();
}

IplImagePtr header(int width, int height) {
  return imv_adopt_header(cvCreateImageHeader(cvSize(width, height), IPL_DEPTH_8U, 1));
}

// A plane split at a row (horizontal edge) or a column (vertical edge):
// `dark` before it, `bright` from it on. The default step of 60 keeps the
// 7×7 derivatives beside the boundary below 16-bit saturation.
IplImagePtr stepPlane(int width, int height, bool horizontalEdge, int at, uint8_t dark = 40, uint8_t bright = 100) {
  IplImagePtr plane = hbtest::flatPlane(width, height, dark);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint8_t*>(plane->imageData + y * plane->widthStep);
    for (int x = 0; x < width; ++x) {
      if ((horizontalEdge ? y : x) >= at) row[x] = bright;
    }
  }
  return plane;
}

void expectRect(const CvRect& actual, const CvRect& expected, const std::string& what) {
  EXPECT_EQ(actual.x, expected.x) << what;
  EXPECT_EQ(actual.y, expected.y) << what;
  EXPECT_EQ(actual.width, expected.width) << what;
  EXPECT_EQ(actual.height, expected.height) << what;
}

TEST(CsGuideFrame, InsetsDependOnOrientation) {
  struct Case {
    int orientation;
    float x, y, width, height;
  } cases[] = {
      {3, 0.21875f * 640, 0.165625f * 480, 640 - 2 * 0.21875f * 640, 480 - 2 * 0.165625f * 480},
      {4, 0.21875f * 640, 0.165625f * 480, 640 - 2 * 0.21875f * 640, 480 - 2 * 0.165625f * 480},
      {1, 0.054166667f * 640, 0.2890625f * 480, 640 - 2 * 0.054166667f * 640, 480 - 2 * 0.2890625f * 480},
      {2, 0.054166667f * 640, 0.2890625f * 480, 640 - 2 * 0.054166667f * 640, 480 - 2 * 0.2890625f * 480},
      {0, 0, 0, 640, 480},
      {7, 0, 0, 640, 480},
  };
  for (const Case& c : cases) {
    CsRectF frame = cs_guide_frame(c.orientation, 640, 480);
    EXPECT_FLOAT_EQ(frame.x, c.x) << c.orientation;
    EXPECT_FLOAT_EQ(frame.y, c.y) << c.orientation;
    EXPECT_FLOAT_EQ(frame.width, c.width) << c.orientation;
    EXPECT_FLOAT_EQ(frame.height, c.height) << c.orientation;
  }
}

TEST(CsOppositeOrientation, TurnsByHalfATurn) {
  const int cases[][2] = {{1, 2}, {2, 1}, {3, 4}, {4, 3}, {0, 1}, {5, 1}, {-1, 1}};
  for (const auto& c : cases) EXPECT_EQ(cs_opposite_orientation(c[0]), c[1]) << c[0];
}

TEST(CsEdgeSearchRois, BandsFollowThePlaneAndOrientation) {
  struct Case {
    const char* name;
    int width, height, orientation;
    CvRect top, bottom, left, right;
  } cases[] = {
      // clang-format off
      {"landscape luma", 640, 480, 3, {125, 91, 389, 28}, {125, 360, 389, 28}, {87, 119, 38, 241}, {514, 119, 38, 241}},
      {"other landscape", 640, 480, 4, {125, 91, 389, 28}, {125, 360, 389, 28}, {87, 119, 38, 241}, {514, 119, 38, 241}},
      {"portrait luma", 640, 480, 1, {204, 12, 231, 28}, {204, 439, 231, 28}, {166, 40, 38, 399}, {435, 40, 38, 399}},
      {"landscape chroma", 320, 240, 3, {63, 46, 193, 14}, {63, 179, 193, 14}, {43, 60, 20, 119}, {256, 60, 20, 119}},
      // A wide frame: the 4:3 area is centred, 160 pixels in.
      {"wide frame", 1280, 720, 3, {348, 136, 583, 44}, {348, 539, 583, 44}, {290, 180, 58, 359}, {931, 180, 58, 359}},
      // Unknown orientations search with no insets at all.
      {"no orientation", 640, 480, 0, {0, 0, 639, 0}, {0, 479, 639, 0}, {0, 0, 0, 479}, {639, 0, 0, 479}},
      // clang-format on
  };
  for (const Case& c : cases) {
    IplImagePtr plane = header(c.width, c.height);
    CsEdgeSearchRois rois = cs_edge_search_rois(plane.get(), c.orientation);
    expectRect(rois.top, c.top, std::string(c.name) + " top");
    expectRect(rois.bottom, c.bottom, std::string(c.name) + " bottom");
    expectRect(rois.left, c.left, std::string(c.name) + " left");
    expectRect(rois.right, c.right, std::string(c.name) + " right");
  }
}

TEST(CsFindEdgeLine, FindsAStepEdgeInTheBandsDirection) {
  struct Case {
    const char* name;
    bool horizontalEdge;  // of the picture
    bool searchHorizontal;
    bool found;
    float theta;
  } cases[] = {
      {"horizontal edge, horizontal search", true, true, true, 1.5707964f},
      {"vertical edge, vertical search", false, false, true, 3.1415927f},
      // The gradient points along the band: no pixel votes.
      {"vertical edge, horizontal search", false, true, false, FLT_MAX},
      {"horizontal edge, vertical search", true, false, false, FLT_MAX},
  };
  for (const Case& c : cases) {
    IplImagePtr plane = stepPlane(120, 120, c.horizontalEdge, 60);
    cvSetImageROI(plane.get(), c.horizontalEdge ? cvRect(10, 45, 100, 30) : cvRect(45, 10, 30, 100));
    CsParametricLine line = cs_find_edge_line(plane.get(), c.searchHorizontal);
    ASSERT_EQ(cs_line_exists(line), c.found) << c.name;
    if (!c.found) {
      EXPECT_EQ(line.rho, FLT_MAX) << c.name;
      continue;
    }
    EXPECT_NEAR(line.theta, c.theta, 1.5f * kStep) << c.name;
    // Band coordinates: the boundary lies 15 pixels into the band. The edge
    // map marks the last pixel before it (14), and near 90° the fixed-point
    // tables floor rho one further (13). For a vertical line (theta near pi)
    // rho is minus the column.
    float position = c.horizontalEdge ? line.rho : -line.rho;
    EXPECT_NEAR(position, 14, 1.0) << c.name;
  }
}

TEST(CsFindEdgeLine, QuietBandHasNoLine) {
  IplImagePtr plane = hbtest::flatPlane(100, 40, 128);
  CsParametricLine line = cs_find_edge_line(plane.get(), true);
  EXPECT_EQ(line.rho, FLT_MAX);
  EXPECT_EQ(line.theta, FLT_MAX);
}

TEST(CsFindEdgeLine, BandSmallerThanSixPixelsBothWaysRaises) {
  IplImagePtr plane = stepPlane(40, 40, true, 20);
  cvSetImageROI(plane.get(), cvRect(10, 18, 5, 5));
  cv::Exception e = raisedBy([&] { cs_find_edge_line(plane.get(), true); });
  EXPECT_EQ(e.code, -211);
  EXPECT_EQ(e.err, "rho, theta and threshold must be positive");
  EXPECT_EQ(e.func, "imv_hough");
}

TEST(CsDetectEdge, FallsBackToTheChromaPlanesAndScalesTheirLines) {
  IplImagePtr y = hbtest::flatPlane(640, 480, 128);
  IplImagePtr cb = hbtest::flatPlane(320, 240, 128);
  IplImagePtr cr = stepPlane(320, 240, true, 55);
  IplImage* const planes[3] = {y.get(), cb.get(), cr.get()};
  const float scales[3] = {1, 2, 2};
  CsEdgeSearchRois rois[3] = {cs_edge_search_rois(y.get(), 3), cs_edge_search_rois(cb.get(), 3),
                              cs_edge_search_rois(cr.get(), 3)};
  const CvRect top[3] = {rois[0].top, rois[1].top, rois[2].top};
  CsEdge edge;
  cs_detect_edge(planes, scales, top, &edge, true);
  ASSERT_EQ(edge.found, 1);
  EXPECT_NEAR(edge.location.theta, 1.5707964f, 1.5f * kStep);
  // The boundary before row 55 of the half-size plane is row 110 of the
  // frame. The edge map marks row 54, the tables floor it to 53, and each of
  // the plane's pixels counts twice in the frame.
  EXPECT_NEAR(edge.location.rho, 106, 1e-3);
}

TEST(CsDetectEdge, NoPlaneWithALineLeavesTheEdgeNotFoundAndRegionsAsBefore) {
  IplImagePtr y = hbtest::flatPlane(640, 480, 128);
  IplImagePtr cb = hbtest::flatPlane(320, 240, 128);
  IplImagePtr cr = hbtest::flatPlane(320, 240, 128);
  cvSetImageROI(y.get(), cvRect(1, 2, 30, 40));
  IplImage* const planes[3] = {y.get(), cb.get(), cr.get()};
  const float scales[3] = {1, 2, 2};
  const CvRect bands[3] = {cvRect(125, 91, 389, 28), cvRect(63, 46, 193, 14), cvRect(63, 46, 193, 14)};
  CsEdge edge;
  edge.found = 1;
  cs_detect_edge(planes, scales, bands, &edge, true);
  EXPECT_EQ(edge.found, 0);
  EXPECT_EQ(edge.location.rho, FLT_MAX);
  EXPECT_EQ(edge.location.theta, FLT_MAX);
  ASSERT_NE(y->roi, nullptr);
  EXPECT_EQ(y->roi->xOffset, 1);
  EXPECT_EQ(y->roi->height, 40);
  EXPECT_EQ(cb->roi, nullptr);
}

TEST(CsDetectEdge, BandsOutsideThePlaneAreSkippedNotRaised) {
  IplImagePtr y = stepPlane(640, 480, true, 100);
  IplImagePtr cb = stepPlane(320, 240, true, 50);
  IplImage* const planes[3] = {y.get(), cb.get(), cb.get()};
  const float scales[3] = {1, 2, 2};
  // Past the luma plane's bottom, then too small to search: the third band decides.
  const CvRect bands[3] = {cvRect(125, 470, 389, 28), cvRect(63, 46, 5, 4), cvRect(63, 40, 193, 14)};
  CsEdge edge;
  cs_detect_edge(planes, scales, bands, &edge, true);
  ASSERT_EQ(edge.found, 1);
  EXPECT_NEAR(edge.location.rho, 96, 1e-3);  // row 50 marked at 49, floored to 48, doubled
}

TEST(CsIntersectLines, MeetsOnlyWhenTheDeterminantIsClearlyPositive) {
  CsParametricLine top{100, 1.5707964f};       // y = 100
  CsParametricLine left{-50, 3.1415927f};      // x = 50
  CsParametricLine parallel{200, 1.5707964f};  // y = 200
  CsPoint point{-1, -1};
  ASSERT_TRUE(cs_intersect_lines(top, left, &point));
  EXPECT_NEAR(point.x, 50, 1e-3);
  EXPECT_NEAR(point.y, 100, 1e-3);

  point = CsPoint{-1, -1};
  EXPECT_FALSE(cs_intersect_lines(top, parallel, &point));
  // The same pair the other way round has a negative determinant.
  EXPECT_FALSE(cs_intersect_lines(left, top, &point));
  EXPECT_EQ(point.x, -1);
}

struct FrameCase {
  const char* name;
  int orientation;
  double tiltDegrees;
  std::array<FramePoint, 4> nudges;  // top-left, top-right, bottom-left, bottom-right
  double tolerance;                  // pixels
};

// Lines are found at whole degrees. For a card turned by whole degrees the
// corners come within two pixels (the edge map marks the pixel before a
// boundary, and near 90° rho is floored one further). A line between two
// angles is drawn at the nearer one: half a degree over half of a 428-pixel
// edge moves its ends by up to 1.9 pixels more.
const FrameCase kFrameCases[] = {
    {"landscape right, square on", 3, 0, {}, 2.0},
    {"landscape right, turned 2 degrees", 3, 2, {}, 2.0},
    {"landscape left, turned -1 degree", 4, -1, {}, 2.0},
    {"portrait, turned -2 degrees", 1, -2, {}, 2.0},
    {"portrait upside down, turned 3 degrees", 2, 3, {}, 2.0},
    {"landscape right, turned 1.5 degrees", 3, 1.5, {}, 4.0},
    {"landscape left, in perspective", 4, -1, {{{4, 3}, {-3, 2}, {2, -2}, {-4, -3}}}, 4.0},
    {"portrait upside down, in perspective", 2, 0.5, {{{3, 4}, {-2, 5}, {4, -3}, {-3, -4}}}, 4.0},
};

TEST(CsDetectEdges, FindsTheCornersOfADrawnCard) {
  for (const FrameCase& c : kFrameCases) {
    FrameQuad quad = hbtest::tiltedQuad(hbtest::guideQuad(c.orientation), c.tiltDegrees, c.nudges);
    hbtest::Homography toFrame = hbtest::cardToFrame(quad, c.orientation);
    IplImagePtr y = hbtest::drawCardFrame(640, 480, toFrame);
    IplImagePtr cb = hbtest::flatPlane(320, 240, 128);
    IplImagePtr cr = hbtest::flatPlane(320, 240, 128);

    CsFrameEdges edges;
    CsCorners corners;
    ASSERT_TRUE(cs_detect_edges(y.get(), cb.get(), cr.get(), c.orientation, &edges, &corners)) << c.name;
    EXPECT_EQ(edges.top.found + edges.left.found + edges.bottom.found + edges.right.found, 4) << c.name;
    const std::pair<CsPoint, FramePoint> pairs[] = {{corners.top_left, quad.topLeft},
                                                    {corners.top_right, quad.topRight},
                                                    {corners.bottom_left, quad.bottomLeft},
                                                    {corners.bottom_right, quad.bottomRight}};
    for (const auto& [found, truth] : pairs) {
      EXPECT_NEAR(found.x, truth.x, c.tolerance) << c.name;
      EXPECT_NEAR(found.y, truth.y, c.tolerance) << c.name;
    }
  }
}

TEST(CsDetectEdges, ChromaPlanesStandInForAFlatLumaPlane) {
  FrameQuad quad = hbtest::tiltedQuad(hbtest::guideQuad(3), 1);
  IplImagePtr y = hbtest::flatPlane(640, 480, 128);
  IplImagePtr cb = hbtest::drawCardFrame(320, 240, hbtest::cardToFrame(quad.scaled(0.5), 3));
  IplImagePtr cr = hbtest::flatPlane(320, 240, 128);
  CsFrameEdges edges;
  CsCorners corners;
  ASSERT_TRUE(cs_detect_edges(y.get(), cb.get(), cr.get(), 3, &edges, &corners));
  // Half-size pixels: each error counts twice in the frame.
  EXPECT_NEAR(corners.top_left.x, quad.topLeft.x, 4.0);
  EXPECT_NEAR(corners.top_left.y, quad.topLeft.y, 4.0);
  EXPECT_NEAR(corners.bottom_right.x, quad.bottomRight.x, 4.0);
  EXPECT_NEAR(corners.bottom_right.y, quad.bottomRight.y, 4.0);
}

TEST(CsDetectEdges, MissingEdgeMeansNoCard) {
  // The card reaches past the bottom band: three edges only.
  FrameQuad quad = hbtest::guideQuad(3);
  quad.bottomLeft.y = quad.bottomRight.y = 470;
  IplImagePtr y = hbtest::drawCardFrame(640, 480, hbtest::cardToFrame(quad, 3));
  IplImagePtr cb = hbtest::flatPlane(320, 240, 128);
  IplImagePtr cr = hbtest::flatPlane(320, 240, 128);
  CsFrameEdges edges;
  CsCorners corners;
  EXPECT_FALSE(cs_detect_edges(y.get(), cb.get(), cr.get(), 3, &edges, &corners));
  EXPECT_EQ(edges.top.found, 1);
  EXPECT_EQ(edges.left.found, 1);
  EXPECT_EQ(edges.right.found, 1);
  EXPECT_EQ(edges.bottom.found, 0);

  IplImagePtr empty = hbtest::flatPlane(640, 480, 60);
  EXPECT_FALSE(cs_detect_edges(empty.get(), cb.get(), cr.get(), 3, &edges, &corners));
  EXPECT_EQ(edges.top.found + edges.left.found + edges.bottom.found + edges.right.found, 0);
}

TEST(CsDetectEdges, WrongPlanesRaise) {
  IplImagePtr y = hbtest::flatPlane(640, 480, 128);
  IplImagePtr colour = imv_adopt_image(cvCreateImage(cvSize(320, 240), IPL_DEPTH_8U, 3));
  CsFrameEdges edges;
  CsCorners corners;
  cv::Exception e = raisedBy([&] { cs_detect_edges(y.get(), colour.get(), colour.get(), 3, &edges, &corners); });
  EXPECT_EQ(e.code, CV_StsUnsupportedFormat);
  EXPECT_EQ(e.func, "cs_detect_edges");
}

}  // namespace
