#pragma once
// Synthetic camera frames for the card-edge tests and benchmarks: a textured
// card drawn into a grey frame at a known homography, anti-aliased.

#include <opencv2/core/core_c.h>

#include <Eigen/Dense>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "cardscanner/core/ipl_image_ptr.h"

namespace hbtest {

inline constexpr double kCardWidth = 428;
inline constexpr double kCardHeight = 270;

struct FramePoint {
  double x = 0;
  double y = 0;
};

// Corners of a quadrilateral in a frame, named as the frame sees them.
struct FrameQuad {
  FramePoint topLeft, topRight, bottomLeft, bottomRight;

  FrameQuad scaled(double factor) const {
    auto s = [factor](FramePoint p) { return FramePoint{p.x * factor, p.y * factor}; };
    return FrameQuad{s(topLeft), s(topRight), s(bottomLeft), s(bottomRight)};
  }
};

// A 3×3 homography in double precision.
struct Homography {
  Eigen::Matrix3d m = Eigen::Matrix3d::Identity();

  FramePoint apply(double x, double y) const {
    Eigen::Vector3d p = m * Eigen::Vector3d(x, y, 1);
    return FramePoint{p.x() / p.z(), p.y() / p.z()};
  }
  Homography inverse() const { return Homography{m.inverse()}; }

  // The homography taking from[i] to to[i].
  static Homography between(const std::array<FramePoint, 4>& from, const std::array<FramePoint, 4>& to) {
    Eigen::Matrix<double, 8, 8> a;
    Eigen::Matrix<double, 8, 1> b;
    for (int i = 0; i < 4; ++i) {
      double x = from[i].x, y = from[i].y, u = to[i].x, v = to[i].y;
      a.row(i) << x, y, 1, 0, 0, 0, -x * u, -y * u;
      a.row(i + 4) << 0, 0, 0, x, y, 1, -x * v, -y * v;
      b(i) = u;
      b(i + 4) = v;
    }
    Eigen::Matrix<double, 8, 1> h = a.fullPivLu().solve(b);
    Homography result;
    result.m << h(0), h(1), h(2), h(3), h(4), h(5), h(6), h(7), 1;
    return result;
  }
};

// Which corner of the frame shows the card's top-left, top-right,
// bottom-left and bottom-right corner, for interface orientations 1..4: the
// card turns with the device while the camera's frame does not.
inline std::array<FramePoint, 4> cardCornersInFrame(const FrameQuad& quad, int orientation) {
  switch (orientation) {
    case 1:
      return {quad.bottomLeft, quad.topLeft, quad.bottomRight, quad.topRight};
    case 2:
      return {quad.topRight, quad.bottomRight, quad.topLeft, quad.bottomLeft};
    case 4:
      return {quad.bottomRight, quad.bottomLeft, quad.topRight, quad.topLeft};
    default:
      return {quad.topLeft, quad.topRight, quad.bottomLeft, quad.bottomRight};
  }
}

// Card coordinates (u across 0..428, v down 0..270) to frame coordinates.
inline Homography cardToFrame(const FrameQuad& quad, int orientation) {
  std::array<FramePoint, 4> card = {FramePoint{0, 0}, FramePoint{kCardWidth, 0}, FramePoint{0, kCardHeight},
                                    FramePoint{kCardWidth, kCardHeight}};
  return Homography::between(card, cardCornersInFrame(quad, orientation));
}

// The card's face: brighter than the background, with a number strip of dark
// blocks and a soft pattern, all kept 30 units clear of the border so the
// border is the strongest straight edge near the guide. The border's step is
// kept under 100 grey levels, as a camera sees it: steeper steps saturate the
// 16-bit derivatives into a wide plateau.
inline double cardFace(double u, double v) {
  double value = 175;
  if (u > 30 && u < kCardWidth - 30 && v > 30 && v < kCardHeight - 30) {
    value += 18 * std::sin(u / 9.0) * std::sin(v / 7.0);
  }
  if (v > 150 && v < 178 && u > 40 && u < 390 && std::fmod(u - 40, 22.0) < 14) value = 110;
  return value;
}

// A deterministic ±2 ripple standing in for sensor noise.
inline int frameNoise(int x, int y) {
  uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return static_cast<int>(h % 5) - 2;
}

// A width × height 8-bit frame of `background` with the card drawn through
// `cardToFrame` (pixel x spans x..x+1): each pixel mixes the card's face at
// its centre with the background by the share of 4×4 samples on the card.
inline IplImagePtr drawCardFrame(int width, int height, const Homography& cardToFrame, double background = 95,
                                 bool noise = true) {
  IplImagePtr frame = imv_adopt_image(cvCreateImage(cvSize(width, height), IPL_DEPTH_8U, 1));
  const Eigen::Matrix3d inverse = cardToFrame.m.inverse();
  double h[9];
  for (int i = 0; i < 9; ++i) h[i] = inverse(i / 3, i % 3);
  auto toCard = [&h](double x, double y, double* u, double* v) {
    double w = h[6] * x + h[7] * y + h[8];
    *u = (h[0] * x + h[1] * y + h[2]) / w;
    *v = (h[3] * x + h[4] * y + h[5]) / w;
  };
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint8_t*>(frame->imageData + y * frame->widthStep);
    for (int x = 0; x < width; ++x) {
      int inside = 0;
      for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
          double u = 0, v = 0;
          toCard(x + (i + 0.5) / 4, y + (j + 0.5) / 4, &u, &v);
          inside += u >= 0 && u < kCardWidth && v >= 0 && v < kCardHeight;
        }
      }
      double value = background;
      if (inside > 0) {
        double u = 0, v = 0;
        toCard(x + 0.5, y + 0.5, &u, &v);
        double face = cardFace(std::clamp(u, 0.0, kCardWidth - 1e-9), std::clamp(v, 0.0, kCardHeight - 1e-9));
        value = (face * inside + background * (16 - inside)) / 16;
      }
      if (noise) value += frameNoise(x, y);
      row[x] = static_cast<uint8_t>(std::lround(std::clamp(value, 0.0, 255.0)));
    }
  }
  return frame;
}

// The guide's corners in a 640×480 frame: where the centres of the edge
// search bands cross, for landscape (3, 4) or portrait (1, 2) orientations.
inline FrameQuad guideQuad(int orientation) {
  if (orientation == 1 || orientation == 2) return FrameQuad{{185, 26}, {454, 26}, {185, 453}, {454, 453}};
  return FrameQuad{{106, 105}, {533, 105}, {106, 374}, {533, 374}};
}

// The quad turned by `degrees` about its centre, then its corners nudged by
// the given offsets (a perspective view).
inline FrameQuad tiltedQuad(const FrameQuad& quad, double degrees, const std::array<FramePoint, 4>& nudges = {}) {
  double cx = (quad.topLeft.x + quad.bottomRight.x) / 2;
  double cy = (quad.topLeft.y + quad.bottomRight.y) / 2;
  double c = std::cos(degrees * M_PI / 180), s = std::sin(degrees * M_PI / 180);
  auto turn = [&](FramePoint p, FramePoint nudge) {
    double dx = p.x - cx, dy = p.y - cy;
    return FramePoint{cx + c * dx - s * dy + nudge.x, cy + s * dx + c * dy + nudge.y};
  };
  return FrameQuad{turn(quad.topLeft, nudges[0]), turn(quad.topRight, nudges[1]), turn(quad.bottomLeft, nudges[2]),
                   turn(quad.bottomRight, nudges[3])};
}

// A frame of one grey level (a chroma plane with nothing on it).
inline IplImagePtr flatPlane(int width, int height, uint8_t value) {
  IplImagePtr plane = imv_adopt_image(cvCreateImage(cvSize(width, height), IPL_DEPTH_8U, 1));
  cvSet(plane.get(), cvScalarAll(value));
  return plane;
}

}  // namespace hbtest
