#pragma once
// Finding the card in a camera frame: one straight line near each edge of
// the on-screen guide, searched in narrow bands of the frame's planes, and
// the four corners where those lines meet.

#include <opencv2/core/core_c.h>

#include "cardscanner/core/cs_parametric_line.h"

// Interface orientations: 1 portrait, 2 portrait upside down, 3 landscape
// right, 4 landscape left.

// The corners of the flat card image in the GPU's unit square, matched in
// this order by the warp: (-1,-1), (1,-1), (-1,1), (1,1).
extern const CsPoint cs_gl_unit_corners[4];

// Start-up work of the core. The unit corners are constant, so nothing is
// left to prepare; start-up code still has the one call to make.
inline void cs_static_init() {}

struct CsRectF {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
};

// The card guide inside a view of the given size, for an orientation.
CsRectF cs_guide_frame(int orientation, float view_width, float view_height);

// The orientation turned by 180 degrees (1 for anything but 1..4).
int cs_opposite_orientation(int orientation);

// The four bands of a plane searched for the card's edges.
struct CsEdgeSearchRois {
  CvRect top;
  CvRect bottom;
  CvRect left;
  CvRect right;
};

// The bands of a plane (its whole size, any region of interest aside) for an
// orientation. Outside 1..4 the insets are 0, so the bands have no height
// (top, bottom) or no width (left, right).
CsEdgeSearchRois cs_edge_search_rois(const IplImage* plane, int orientation);

// The strongest nearly horizontal (or nearly vertical) line in the region of
// interest of an 8-bit single-channel image, in the region's coordinates;
// FLT_MAX twice when there is none. A region smaller than 6 pixels both ways
// raises cv::Exception -211.
CsParametricLine cs_find_edge_line(IplImage* grey, bool horizontal);

// One edge from the planes, tried in order until one gives a line: the line
// found in planes[i]'s band bands[i], converted to that plane's coordinates
// and multiplied by scales[i] (the luma plane's pixels per plane pixel). A
// band that does not lie within its plane, or is too small to search, is
// skipped. Each plane's region of interest is as before afterwards.
void cs_detect_edge(IplImage* const planes[3], const float scales[3], const CvRect bands[3], CsEdge* edge,
                    bool horizontal);

// The four edges of the card in the Y, Cb and Cr planes (8-bit, single
// channel; Cb and Cr at half size) for an orientation, and, when all four are
// found, their corners. True only when all four corners exist.
bool cs_detect_edges(IplImage* y, IplImage* cb, IplImage* cr, int orientation, CsFrameEdges* edges, CsCorners* corners);

// Where two lines meet; false when they are parallel or the determinant
// cos θ1 sin θ2 − sin θ1 cos θ2 is below 1e-10 (a signed test).
bool cs_intersect_lines(const CsParametricLine& first, const CsParametricLine& second, CsPoint* point);
