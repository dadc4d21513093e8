/*
 * Converts, splits and equalises 8-bit images by walking them row by row or handing them to
 * OpenCV. The functions taking images check every argument before they write a pixel, then work on
 * regions of interest, mostly through ImvPlane, so sizes are compared between regions and not
 * whole images. Colour conversion picks its range formula once per call and runs it as a template
 * over the planes. The functions share no state and may be called in any order.
 */
#include "cardscanner/core/imv_image_ops.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cardscanner/core/cs_error.h"
#include "cardscanner/core/imv_plane.h"
#include "cardscanner/core/ipl_image_ptr.h"

namespace {

inline uint8_t clampToByte(int value) {
  return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

// 14-bit fixed point, rounded; the shifts of negative values are arithmetic.
struct FullRange {
  // cb and cr arrive already centred on 0. Adding 8192, half of 1 << 14, rounds to nearest: cr =
  // 127 gives (2919349 + 8192) >> 14 = 178, so y = 200 sums to 378 and is clamped to 255.
  static void convert(int y, int cb, int cr, uint8_t* out) {
    out[0] = clampToByte(y + ((cr * 22987 + 8192) >> 14));
    out[1] = clampToByte(y + ((-5636 * cb - 11698 * cr + 8192) >> 14));
    out[2] = clampToByte(y + ((cb * 29049 + 8192) >> 14));
  }
};

// BT.601 with Y stretched from 16-235 and chroma from 16-240.
struct VideoRange {
  static void convert(int y, int cb, int cr, uint8_t* out) {
    // The rounding half is added here once and carried into all three sums. With neutral chroma, y
    // = 16 gives 8192 >> 14 = 0 and y = 235 gives 4186055 >> 14 = 255; values outside that span
    // rely on the clamp.
    int luma = 19077 * (y - 16) + 8192;
    out[0] = clampToByte((luma + 26149 * cr) >> 14);
    out[1] = clampToByte((luma - 6419 * cb - 13320 * cr) >> 14);
    out[2] = clampToByte((luma + 33050 * cb) >> 14);
  }
};

// Range is a type, so the formula is fixed at compile time and not chosen per pixel. Each plane
// steps by its own row size, so differing row padding is fine; the caller has already matched the
// sizes.
template <typename Range>
void convertPlanes(const ImvPlane& y, const ImvPlane& cb, const ImvPlane& cr, const ImvPlane& rgb) {
  for (int row = 0; row < y.height; ++row) {
    const uint8_t* yRow = y.row(row);
    const uint8_t* cbRow = cb.row(row);
    const uint8_t* crRow = cr.row(row);
    uint8_t* out = rgb.row(row);
    if (rgb.channels == 4) {
      for (int x = 0; x < y.width; ++x, out += 4) {
        Range::convert(yRow[x], cbRow[x] - 128, crRow[x] - 128, out);
        out[3] = 255;
      }
    } else {
      for (int x = 0; x < y.width; ++x, out += 3) Range::convert(yRow[x], cbRow[x] - 128, crRow[x] - 128, out);
    }
  }
}

}  // namespace

void imv_YCbCr2RGB_u8(const IplImage* y, const IplImage* cb, const IplImage* cr, IplImage** rgb,
                      ImvYCbCrRange range) {
  static const char* const kFunction = "imv_YCbCr2RGB_u8";
  if (y == nullptr || cb == nullptr || cr == nullptr || rgb == nullptr) {
    cs_raise_error(CV_StsNullPtr, "NULL image or destination address", kFunction, __LINE__);
  }
  if (!imv_is_u8(y, 1) || !imv_is_u8(cb, 1) || !imv_is_u8(cr, 1)) {
    cs_raise_error(CV_StsUnsupportedFormat, "Y, Cb and Cr must be 8-bit single-channel", kFunction, __LINE__);
  }
  ImvPlane yPlane = imv_plane_of(y);
  ImvPlane cbPlane = imv_plane_of(cb);
  ImvPlane crPlane = imv_plane_of(cr);
  if (!imv_sizes_equal(yPlane, cbPlane) || !imv_sizes_equal(yPlane, crPlane)) {
    cs_raise_error(CV_StsUnmatchedSizes, "Y, Cb and Cr must have the same size", kFunction, __LINE__);
  }
  // A caller's image is checked and reused. Creation comes only after the sources have passed, so
  // refused sources leave a null *rgb null.
  if (*rgb != nullptr) {
    if (!imv_is_u8(*rgb, 3) && !imv_is_u8(*rgb, 4)) {
      cs_raise_error(CV_StsUnsupportedFormat, "the destination must be 8-bit with 3 or 4 channels", kFunction,
                     __LINE__);
    }
    if (!imv_sizes_equal(yPlane, imv_plane_of(*rgb))) {
      cs_raise_error(CV_StsUnmatchedSizes, "the destination must have the size of Y", kFunction, __LINE__);
    }
  } else {
    *rgb = cvCreateImage(cvSize(yPlane.width, yPlane.height), IPL_DEPTH_8U, 3);
  }

  ImvPlane rgbPlane = imv_plane_of(*rgb);
  if (range == ImvYCbCrRangeFull) {
    convertPlanes<FullRange>(yPlane, cbPlane, crPlane, rgbPlane);
  } else {
    convertPlanes<VideoRange>(yPlane, cbPlane, crPlane, rgbPlane);
  }
}

void imv_split_u8(const IplImage* src, IplImage** first, IplImage** second) {
  static const char* const kFunction = "imv_split_u8";
  if (src == nullptr || first == nullptr || second == nullptr) {
    cs_raise_error(CV_StsNullPtr, "NULL image or destination address", kFunction, __LINE__);
  }
  if (*first != nullptr || *second != nullptr) {
    // Overwriting would lose the caller's images.
    cs_raise_error(CV_StsBadArg, "the destination addresses must hold no image", kFunction, __LINE__);
  }
  if (!imv_is_u8(src, 2)) {
    cs_raise_error(CV_StsUnsupportedFormat, "the source must be 8-bit with 2 channels", kFunction, __LINE__);
  }
  CvSize size = cvGetSize(src);
  // Both images stay owned here until the split is done: if the second allocation or cvSplit
  // raises, they are released and the caller's addresses are still null.
  IplImagePtr a = imv_adopt_image(cvCreateImage(size, IPL_DEPTH_8U, 1));
  IplImagePtr b = imv_adopt_image(cvCreateImage(size, IPL_DEPTH_8U, 1));
  cvSplit(src, a.get(), b.get(), nullptr, nullptr);
  *first = a.release();
  *second = b.release();
}

void imv_extract_first_channel_rgba(const uint8_t* rgba, uint8_t* grey, size_t count) {
  // Comes before the null check, so an empty run may pass null buffers.
  if (count == 0) return;
  if (rgba == nullptr || grey == nullptr) {
    cs_raise_error(CV_StsNullPtr, "NULL pixel buffer", "imv_extract_first_channel_rgba", __LINE__);
  }
  // The part handled eight pixels at a time: count = 19 gives 16, and the last loop copies pixels
  // 16 to 18.
  size_t whole = count - count % 8;
  size_t i = 0;
  for (; i < whole; i += 8) {
    const uint8_t* in = rgba + 4 * i;
    grey[i + 0] = in[0];
    grey[i + 1] = in[4];
    grey[i + 2] = in[8];
    grey[i + 3] = in[12];
    grey[i + 4] = in[16];
    grey[i + 5] = in[20];
    grey[i + 6] = in[24];
    grey[i + 7] = in[28];
  }
  for (; i < count; ++i) grey[i] = rgba[4 * i];
}

void imv_equalize_hist(const IplImage* src, IplImage* dst) {
  // The null tests must stay first, because imv_plane_of dereferences its argument.
  bool valid = src != nullptr && dst != nullptr && imv_is_u8(src, 1) && imv_is_u8(dst, 1) &&
               imv_sizes_equal(imv_plane_of(src), imv_plane_of(dst));
  if (!valid) {
    cs_raise_error(CV_StsAssert,
                   "CV_ARE_SIZES_EQ(src, dst) && CV_ARE_TYPES_EQ(src, dst) && CV_MAT_TYPE(src->type) == CV_8UC1",
                   "imv_equalize_hist", 121);
  }
  ImvPlane in = imv_plane_of(src);
  ImvPlane out = imv_plane_of(dst);
  // Widened before multiplying so that a large image cannot overflow int; an empty region returns
  // before the division by total.
  int64_t total = static_cast<int64_t>(in.width) * in.height;
  if (total == 0) return;

  uint32_t histogram[256] = {};
  for (int row = 0; row < in.height; ++row) {
    const uint8_t* pixels = in.row(row);
    for (int x = 0; x < in.width; ++x) ++histogram[pixels[x]];
  }

  // The scale and each product are taken in single precision.
  float scale = 255.0f / static_cast<float>(total);
  uint8_t table[256];
  uint64_t atOrBelow = 0;
  // Running count turned into a lookup table. For pixels 10, 10, 20, 30 the scale is 63.75, so 10
  // maps to 128, 20 to 191 and 30 to 255, while values below 10 map to 0. The clamp keeps float
  // rounding from pushing a result past a byte.
  for (int value = 0; value < 256; ++value) {
    atOrBelow += histogram[value];
    long mapped = std::lrint(scale * static_cast<float>(atOrBelow));
    table[value] = static_cast<uint8_t>(std::clamp<long>(mapped, 0, 255));
  }

  // The table is complete before the first write, which is what lets dst be src.
  for (int row = 0; row < in.height; ++row) {
    const uint8_t* pixels = in.row(row);
    uint8_t* mapped = out.row(row);
    for (int x = 0; x < in.width; ++x) mapped[x] = table[pixels[x]];
  }
}
