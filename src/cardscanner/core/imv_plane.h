#pragma once
// The bytes an 8-bit operation of the core works on: an image's region of
// interest (or the whole image) as a first pixel, a size and a row step.

#include <opencv2/core/core_c.h>

#include <cstddef>
#include <cstdint>

struct ImvPlane {
  uint8_t* data = nullptr;  // first pixel of the region
  int width = 0;
  int height = 0;
  int step = 0;  // bytes from one row to the next
  int channels = 1;

  uint8_t* row(int y) const { return data + static_cast<ptrdiff_t>(y) * step; }
  // The first byte past the region's last pixel.
  const uint8_t* end() const {
    return height == 0 ? data : row(height - 1) + static_cast<ptrdiff_t>(width) * channels;
  }
};

// The region of an 8-bit image; the channel of interest is not consulted.
inline ImvPlane imv_plane_of(const IplImage* image) {
  ImvPlane plane;
  plane.channels = image->nChannels;
  plane.step = image->widthStep;
  int x = 0;
  int y = 0;
  plane.width = image->width;
  plane.height = image->height;
  if (image->roi != nullptr) {
    x = image->roi->xOffset;
    y = image->roi->yOffset;
    plane.width = image->roi->width;
    plane.height = image->roi->height;
  }
  plane.data = reinterpret_cast<uint8_t*>(image->imageData) + static_cast<ptrdiff_t>(y) * plane.step +
               static_cast<ptrdiff_t>(x) * plane.channels;
  return plane;
}

inline bool imv_is_u8(const IplImage* image, int channels) {
  return image != nullptr && image->depth == IPL_DEPTH_8U && image->nChannels == channels;
}

inline bool imv_sizes_equal(const ImvPlane& a, const ImvPlane& b) {
  return a.width == b.width && a.height == b.height;
}
