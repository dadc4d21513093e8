#pragma once
// The recognition core's geometric records: a straight line in normal form,
// points, the four card edges of a frame and the card's four corners.

#include <cfloat>
#include <cstdint>

// x cos(theta) + y sin(theta) = rho; rho = theta = FLT_MAX writes "no line".
struct CsParametricLine {
  float rho = FLT_MAX;
  float theta = FLT_MAX;
};

inline bool cs_line_exists(const CsParametricLine& line) { return line.theta != FLT_MAX; }

struct CsPoint {
  float x = 0;
  float y = 0;
};

inline CsPoint cs_point_make(float x, float y) { return CsPoint{x, y}; }

struct CsEdge {
  int32_t found = 0;
  CsParametricLine location;  // in the luma plane's pixels
};

struct CsFrameEdges {
  CsEdge top;
  CsEdge left;
  CsEdge bottom;
  CsEdge right;
};

struct CsCorners {
  CsPoint top_left;
  CsPoint bottom_left;
  CsPoint top_right;
  CsPoint bottom_right;
};
