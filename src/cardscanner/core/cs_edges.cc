/*
 * Finds the four sides of a card in a frame given as one luma and two chroma planes, and
 * intersects them into corners. cs_detect_edges derives four narrow bands per plane from the
 * orientation; for each side, cs_detect_edge tries the planes in turn until cs_find_edge_line
 * returns a line. That line is moved from band to plane coordinates and scaled to luma pixels, so
 * sides found in different planes can still be intersected. Nothing is kept between calls.
 */
#include "cardscanner/core/cs_edges.h"

#include <opencv2/imgproc/imgproc_c.h>

#include <algorithm>
#include <cmath>

#include "cardscanner/core/cs_error.h"
#include "cardscanner/core/imv_canny.h"
#include "cardscanner/core/imv_hough.h"
#include "cardscanner/core/imv_sobel.h"
#include "cardscanner/core/imv_plane.h"
#include "cardscanner/core/ipl_image_ptr.h"

const CsPoint cs_gl_unit_corners[4] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};

namespace {

constexpr float kThetaStep = 0.017453292f;      // 1°
constexpr float kThetaHalfRange = 0.08726646f;  // 5°
// Angles are those of the line's normal, so a horizontal edge sits at 90° and a vertical one at
// 180°. With 5° of play each way the two are 80° to 100° apart, which keeps the signed determinant
// in cs_intersect_lines positive.
constexpr float kHorizontalEdgeNormal = 1.5707964f;
constexpr float kVerticalEdgeNormal = 3.1415927f;
// cs_find_edge_line uses a sixth of the longer side as its threshold, so a band below 6 pixels
// both ways would give a threshold of 0.
constexpr int kSmallestSearchedBand = 6;

bool isLandscape(int orientation) { return orientation == 3 || orientation == 4; }
bool isPortrait(int orientation) { return orientation == 1 || orientation == 2; }

int roundedInset(float value) { return static_cast<int>(std::roundf(value)); }

bool bandFits(const CvRect& band, const IplImage* plane) {
  return band.x >= 0 && band.y >= 0 && band.width > 0 && band.height > 0 && band.x + band.width <= plane->width &&
         band.y + band.height <= plane->height && std::max(band.width, band.height) >= kSmallestSearchedBand;
}

// The line found in a band, moved to the coordinates of the band's plane.
CsParametricLine toPlaneCoordinates(const CsParametricLine& line, const CvRect& band) {
  // Moving the origin by (bx, by) adds bx cos θ + by sin θ to rho, written here as the offset's
  // length times one cosine. Rho 14 at 90° in a band at (125, 91) becomes rho 105. The fixed angle
  // for x = 0 avoids a division by zero.
  double bx = band.x;
  double by = band.y;
  double phi = band.x == 0 ? M_PI / 2 : std::atan(by / bx);
  double rho = line.rho + std::sqrt(bx * bx + by * by) * std::cos(static_cast<double>(line.theta) - phi);
  return CsParametricLine{static_cast<float>(rho), line.theta};
}

}  // namespace

// The insets are fractions of the view's own sides. A 480 by 640 view gives a 428 by 270 frame at
// (26, 185) in portrait and a 270 by 428 frame at (105, 106) in landscape. Any other orientation
// returns the whole view.
CsRectF cs_guide_frame(int orientation, float view_width, float view_height) {
  float insetX = 0;
  float insetY = 0;
  if (isLandscape(orientation)) {
    insetX = 0.21875f * view_width;
    insetY = 0.165625f * view_height;
  } else if (isPortrait(orientation)) {
    insetX = 0.054166667f * view_width;
    insetY = 0.2890625f * view_height;
  }
  return CsRectF{insetX, insetY, view_width - 2 * insetX, view_height - 2 * insetY};
}

int cs_opposite_orientation(int orientation) {
  switch (orientation) {
    case 1:
      return 2;
    case 2:
      return 1;
    case 3:
      return 4;
    case 4:
      return 3;
    default:
      return 1;
  }
}

CsEdgeSearchRois cs_edge_search_rois(const IplImage* plane, int orientation) {
  if (plane == nullptr) cs_raise_error(CV_StsNullPtr, "NULL plane", "cs_edge_search_rois", __LINE__);
  const int w = plane->width;
  const int h = plane->height;
  // The insets apply to a centred 4:3 area as high as the plane: 1280 by 720 gives a width of 960
  // and ox = 160. On a plane narrower than 4:3, ox can be negative, and bandFits then drops a band
  // that sticks out.
  const int areaWidth = 4 * h / 3;
  const int ox = (w - areaWidth) / 2;
  const auto height = static_cast<float>(h);
  const auto areaWidthF = static_cast<float>(areaWidth);

  int t = 0, mt = 0, l = 0, ml = 0;
  if (isLandscape(orientation)) {
    t = roundedInset(height * 0.21875f);
    mt = roundedInset(height * 0.03f);
    l = roundedInset(areaWidthF * 0.165625f);
    ml = roundedInset(areaWidthF * 0.03f);
  } else if (isPortrait(orientation)) {
    t = roundedInset(height * 0.054166667f);
    mt = roundedInset(height * 0.03f);
    l = roundedInset(areaWidthF * 0.2890625f);
    ml = roundedInset(areaWidthF * 0.03f);
  }
  // Each band starts where the bands perpendicular to it end, so they do not overlap at the
  // corners. A 640 by 480 plane in landscape has t = 105, mt = 14, l = 106 and ml = 19, which puts
  // the top band at (125, 91), 389 by 28.
  const int T = t + mt;
  const int L = l + ml;

  CsEdgeSearchRois rois;
  rois.top = cvRect(L + ox, t - mt, areaWidth - 1 - 2 * L, 2 * mt);
  rois.bottom = cvRect(L + ox, h - 1 - T, areaWidth - 1 - 2 * L, 2 * mt);
  rois.left = cvRect(ox + l - ml, T, 2 * ml, h - 1 - 2 * T);
  rois.right = cvRect(ox + areaWidth - 1 - L, T, 2 * ml, h - 1 - 2 * T);
  return rois;
}

CsParametricLine cs_find_edge_line(IplImage* grey, bool horizontal) {
  if (!imv_is_u8(grey, 1) || grey->imageData == nullptr) {
    cs_raise_error(CV_StsUnsupportedFormat, "the image must be 8-bit single-channel", "cs_find_edge_line", __LINE__);
  }
  CvSize size = cvGetSize(grey);
  IplImagePtr dx = imv_adopt_image(cvCreateImage(size, IPL_DEPTH_16S, 1));
  IplImagePtr dy = imv_adopt_image(cvCreateImage(size, IPL_DEPTH_16S, 1));
  imv_sobel7(grey, dx.get(), dy.get());

  // |−32768| saturates to 32767, as an absolute difference into 16 bits does.
  double total = 0;
  for (const IplImage* derivative : {dx.get(), dy.get()}) {
    for (int y = 0; y < size.height; ++y) {
      auto* row = reinterpret_cast<const int16_t*>(derivative->imageData + y * derivative->widthStep);
      for (int x = 0; x < size.width; ++x) total += std::min(std::abs(int{row[x]}), 32767);
    }
  }
  // The thresholds follow the band's own contrast. The mean is that of |dx| + |dy| per pixel; 50.4
  // gives low 50 and high 151.
  double mean = total / (static_cast<double>(size.width) * size.height);
  double low = std::floor(mean);
  double high = std::floor(3 * mean);

  IplImagePtr edges = imv_adopt_image(cvCreateImage(size, IPL_DEPTH_8U, 1));
  imv_canny7_precomputed_sobel(grey, edges.get(), dx.get(), dy.get(), low, high);

  float centre = horizontal ? kHorizontalEdgeNormal : kVerticalEdgeNormal;
  int threshold = std::max(size.width, size.height) / 6;
  return imv_hough(edges.get(), dx.get(), dy.get(), 1.0f, kThetaStep, threshold, centre - kThetaHalfRange,
                   centre + kThetaHalfRange, horizontal);
}

void cs_detect_edge(IplImage* const planes[3], const float scales[3], const CvRect bands[3], CsEdge* edge,
                    bool horizontal) {
  edge->found = 0;
  edge->location = CsParametricLine{};
  for (int i = 0; i < 3; ++i) {
    IplImage* plane = planes[i];
    if (plane == nullptr || !bandFits(bands[i], plane)) continue;
    CsParametricLine line;
    {
      // The guard's block ends before the line is judged, so the plane's region is put back on the
      // continue and the return path alike.
      ImvRoiGuard guard(plane);
      cvSetImageROI(plane, bands[i]);
      line = cs_find_edge_line(plane, horizontal);
    }
    if (!cs_line_exists(line)) continue;
    CsParametricLine located = toPlaneCoordinates(line, bands[i]);
    edge->found = 1;
    // Scaling both axes alike changes a line's distance but not its angle: rho 52 in a half-size
    // plane is 104 in luma pixels.
    edge->location = CsParametricLine{located.rho * scales[i], located.theta};
    return;
  }
}

// Solves the two normal forms by Cramer's rule. The determinant equals sin(θ2 − θ1), so the
// horizontal edge must come first; swapping the arguments turns 1 into −1 and fails. Rho 105 at
// 90° and rho −106 at 180° meet at (106, 105). On failure the point is left untouched.
bool cs_intersect_lines(const CsParametricLine& first, const CsParametricLine& second, CsPoint* point) {
  double c1 = std::cos(static_cast<double>(first.theta));
  double s1 = std::sin(static_cast<double>(first.theta));
  double c2 = std::cos(static_cast<double>(second.theta));
  double s2 = std::sin(static_cast<double>(second.theta));
  double det = c1 * s2 - s1 * c2;
  if (det < 1e-10) return false;
  double r1 = first.rho;
  double r2 = second.rho;
  point->x = static_cast<float>((r1 * s2 - r2 * s1) / det);
  point->y = static_cast<float>((r2 * c1 - r1 * c2) / det);
  return true;
}

bool cs_detect_edges(IplImage* y, IplImage* cb, IplImage* cr, int orientation, CsFrameEdges* edges,
                     CsCorners* corners) {
  if (!imv_is_u8(y, 1) || !imv_is_u8(cb, 1) || !imv_is_u8(cr, 1)) {
    cs_raise_error(CV_StsUnsupportedFormat, "Y, Cb and Cr must be 8-bit single-channel", "cs_detect_edges", __LINE__);
  }
  if (edges == nullptr || corners == nullptr) {
    cs_raise_error(CV_StsNullPtr, "NULL edges or corners", "cs_detect_edges", __LINE__);
  }
  IplImage* const planes[3] = {y, cb, cr};
  const float scales[3] = {1.0f, 2.0f, 2.0f};
  const CsEdgeSearchRois rois[3] = {cs_edge_search_rois(y, orientation), cs_edge_search_rois(cb, orientation),
                                    cs_edge_search_rois(cr, orientation)};
  edges->top.found = edges->left.found = edges->bottom.found = edges->right.found = 0;

  const CvRect top[3] = {rois[0].top, rois[1].top, rois[2].top};
  const CvRect bottom[3] = {rois[0].bottom, rois[1].bottom, rois[2].bottom};
  const CvRect left[3] = {rois[0].left, rois[1].left, rois[2].left};
  const CvRect right[3] = {rois[0].right, rois[1].right, rois[2].right};
  cs_detect_edge(planes, scales, top, &edges->top, true);
  cs_detect_edge(planes, scales, bottom, &edges->bottom, true);
  cs_detect_edge(planes, scales, left, &edges->left, false);
  cs_detect_edge(planes, scales, right, &edges->right, false);

  if (!edges->top.found || !edges->bottom.found || !edges->left.found || !edges->right.found) return false;
  bool all = cs_intersect_lines(edges->top.location, edges->left.location, &corners->top_left);
  // The call stands before "&& all" so that the remaining corners are still computed after one has
  // failed.
  all = cs_intersect_lines(edges->bottom.location, edges->left.location, &corners->bottom_left) && all;
  all = cs_intersect_lines(edges->top.location, edges->right.location, &corners->top_right) && all;
  all = cs_intersect_lines(edges->bottom.location, edges->right.location, &corners->bottom_right) && all;
  return all;
}
