#pragma once
// Rows of a 16-bit signed single-channel image's region of interest (or of
// the whole image): the Sobel derivatives the edge detector reads.

#include <opencv2/core/core_c.h>

#include <cstddef>
#include <cstdint>

struct ImvS16Plane {
  const char* data = nullptr;  // first pixel of the region
  int width = 0;
  int height = 0;
  int step = 0;  // bytes from one row to the next

  const int16_t* row(int y) const { return reinterpret_cast<const int16_t*>(data + static_cast<ptrdiff_t>(y) * step); }
};

inline bool imv_is_s16(const IplImage* image) {
  return image != nullptr && image->depth == static_cast<int>(IPL_DEPTH_16S) && image->nChannels == 1 &&
         image->imageData != nullptr;
}

inline ImvS16Plane imv_s16_plane_of(const IplImage* image) {
  ImvS16Plane plane;
  plane.step = image->widthStep;
  plane.width = image->width;
  plane.height = image->height;
  int x = 0;
  int y = 0;
  if (image->roi != nullptr) {
    x = image->roi->xOffset;
    y = image->roi->yOffset;
    plane.width = image->roi->width;
    plane.height = image->roi->height;
  }
  plane.data = image->imageData + static_cast<ptrdiff_t>(y) * plane.step + static_cast<ptrdiff_t>(x) * 2;
  return plane;
}
