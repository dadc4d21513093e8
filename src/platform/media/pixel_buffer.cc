/*
 * Builds camera pictures in memory and copies them between NV12 and BGRA at another size. A buffer
 * is one block of bytes divided into planes whose addresses are given out only while its lock
 * count is above zero, so the conversions lock first and then wrap the planes as OpenCV matrices.
 * convertPixelBuffer cuts a centred crop with the target's shape, then takes one of two paths:
 * NV12 to NV12 scales each plane by itself and remaps the range if needed, while other pairs go
 * through BGRA pixels.
 */
#include "platform/media/pixel_buffer.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace plat {

namespace {

size_t roundUp(size_t value, size_t multiple) { return (value + multiple - 1) / multiple * multiple; }

// Padding is added before rounding, so a padded row has at least 32 spare bytes: 640 tight bytes
// become 672, then 704.
size_t rowBytes(size_t tightBytes, bool padded) {
  return padded ? roundUp(tightBytes + PixelBuffer::kRowPadding, PixelBuffer::kRowAlignment) : tightBytes;
}

bool isKnownFormat(PixelFormatType format) { return isBiPlanarYCbCr(format) || format == kPixelFormat32BGRA; }

bool isFullRange(PixelFormatType format) { return format == kPixelFormat420YpCbCr8BiPlanarFullRange; }

uint8_t clampByte(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

// Views of a locked buffer's planes as OpenCV matrices (no copy).
cv::Mat planeMat(PixelBuffer& buffer, size_t plane, int type) {
  // Passing the stride makes OpenCV step over row padding. The address is null without a lock, so
  // the caller's lock must outlast the matrix.
  return cv::Mat(buffer.heightOfPlane(plane), buffer.widthOfPlane(plane), type, buffer.baseAddressOfPlane(plane),
                 buffer.bytesPerRowOfPlane(plane));
}

cv::Mat lumaMat(PixelBuffer& buffer) { return planeMat(buffer, 0, CV_8UC1); }
cv::Mat chromaMat(PixelBuffer& buffer) { return planeMat(buffer, 1, CV_8UC2); }
cv::Mat bgraMat(PixelBuffer& buffer) { return planeMat(buffer, 0, CV_8UC4); }

// The part of a width × height picture that covers a target of the given
// size once scaled, centred; even-aligned when `even` (chroma subsampling).
cv::Rect coverCrop(int width, int height, int targetWidth, int targetHeight, bool even) {
  // The larger ratio is the one that leaves no gap. For 1920 × 1080 to 640 × 640 the ratios are
  // 0.333 and 0.593, so the crop is 640 / 0.593 = 1080 square and starts at x = 420, y = 0.
  double scale = std::max(static_cast<double>(targetWidth) / width, static_cast<double>(targetHeight) / height);
  int cropWidth = std::min(width, static_cast<int>(std::lround(targetWidth / scale)));
  int cropHeight = std::min(height, static_cast<int>(std::lround(targetHeight / scale)));
  // The caller halves this rectangle for the chroma plane, so sizes and offsets must be even for
  // both crops to cover the same area. Sizes round down to stay inside the picture; 2 leaves one
  // chroma pair.
  if (even) {
    cropWidth = std::max(2, cropWidth & ~1);
    cropHeight = std::max(2, cropHeight & ~1);
  }
  int x = (width - cropWidth) / 2;
  int y = (height - cropHeight) / 2;
  if (even) {
    x &= ~1;
    y &= ~1;
  }
  return cv::Rect(x, y, std::max(1, cropWidth), std::max(1, cropHeight));
}

// Scales `source` into `destination` (whose size is the target's); copies when the sizes match.
void scaleInto(const cv::Mat& source, cv::Mat& destination) {
  // The destination must already have the source's type: OpenCV then writes into its existing
  // memory, where a mismatch would make it allocate new storage and leave the target buffer
  // untouched.
  if (source.size() == destination.size()) {
    source.copyTo(destination);
    return;
  }
  bool shrinking = source.cols > destination.cols || source.rows > destination.rows;
  cv::resize(source, destination, destination.size(), 0, 0, shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
}

// BT.601 in 8-bit fixed point.
void bgraToNV12(const cv::Mat& bgra, cv::Mat& luma, cv::Mat& chroma, bool fullRange) {
  for (int y = 0; y < bgra.rows; ++y) {
    const uint8_t* in = bgra.ptr<uint8_t>(y);
    uint8_t* out = luma.ptr<uint8_t>(y);
    for (int x = 0; x < bgra.cols; ++x, in += 4) {
      int b = in[0], g = in[1], r = in[2];
      // Full-range weights add up to 256, so white gives 255. Video-range weights add up to 220,
      // so white gives 219 + 16 = 235 and black 16. Adding 128 rounds the shift.
      out[x] = fullRange ? clampByte((77 * r + 150 * g + 29 * b + 128) >> 8)
                         : clampByte(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
    }
  }
  for (int y = 0; y < chroma.rows; ++y) {
    const uint8_t* top = bgra.ptr<uint8_t>(2 * y);
    const uint8_t* bottom = bgra.ptr<uint8_t>(2 * y + 1);
    uint8_t* out = chroma.ptr<uint8_t>(y);
    for (int x = 0; x < chroma.cols; ++x) {
      // Each chroma pair averages a 2 × 2 block: 8 bytes are two BGRA pixels, so the picture must
      // have twice the chroma plane's rows and columns.
      const uint8_t* a = top + 8 * x;
      const uint8_t* c = bottom + 8 * x;
      int b = (a[0] + a[4] + c[0] + c[4] + 2) >> 2;
      int g = (a[1] + a[5] + c[1] + c[5] + 2) >> 2;
      int r = (a[2] + a[6] + c[2] + c[6] + 2) >> 2;
      if (fullRange) {
        // The weights of each sample add up to zero, so greys land on 128. Clamping matters at the
        // ends: full-range pure blue gives 128 + 128 = 256, stored as 255.
        out[2 * x] = clampByte(((-43 * r - 85 * g + 128 * b + 128) >> 8) + 128);
        out[2 * x + 1] = clampByte(((128 * r - 107 * g - 21 * b + 128) >> 8) + 128);
      } else {
        out[2 * x] = clampByte(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
        out[2 * x + 1] = clampByte(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
      }
    }
  }
}

void nv12ToBGRA(const cv::Mat& luma, const cv::Mat& chroma, cv::Mat& bgra, bool fullRange) {
  for (int y = 0; y < luma.rows; ++y) {
    const uint8_t* in = luma.ptr<uint8_t>(y);
    const uint8_t* pairs = chroma.ptr<uint8_t>(y / 2);
    uint8_t* out = bgra.ptr<uint8_t>(y);
    for (int x = 0; x < luma.cols; ++x, out += 4) {
      int d = pairs[2 * (x / 2)] - 128;
      int e = pairs[2 * (x / 2) + 1] - 128;
      if (fullRange) {
        int l = in[x];
        out[2] = clampByte(l + ((359 * e + 128) >> 8));
        out[1] = clampByte(l - ((88 * d + 183 * e - 128) >> 8));
        out[0] = clampByte(l + ((454 * d + 128) >> 8));
      } else {
        // Stretches 16..235 over 0..255: luma 235 with neutral chroma gives (298 * 219 + 128) >> 8
        // = 255, and with luma below 16 the sum goes negative and is clamped to 0.
        int c = 298 * (in[x] - 16);
        out[2] = clampByte((c + 409 * e + 128) >> 8);
        out[1] = clampByte((c - 100 * d - 208 * e + 128) >> 8);
        out[0] = clampByte((c + 516 * d + 128) >> 8);
      }
      out[3] = 255;
    }
  }
}

// Re-maps samples between video and full range (luma or chroma levels).
void convertRange(cv::Mat& plane, bool toFull, bool chroma) {
  // The table does the floating-point work once per level, not per sample. Towards full range luma
  // 235 becomes 255 and 16 becomes 0; chroma is scaled about 128, so neutral colour stays neutral.
  uint8_t table[256];
  for (int v = 0; v < 256; ++v) {
    double value = v;
    if (chroma) {
      value = toFull ? (v - 128) * 255.0 / 224.0 + 128 : (v - 128) * 224.0 / 255.0 + 128;
    } else {
      value = toFull ? (v - 16) * 255.0 / 219.0 : v * 219.0 / 255.0 + 16;
    }
    table[v] = clampByte(static_cast<int>(std::lround(value)));
  }
  cv::Mat lut(1, 256, CV_8UC1, table);
  cv::LUT(plane, lut, plane);
}

}  // namespace

bool isBiPlanarYCbCr(PixelFormatType format) {
  return format == kPixelFormat420YpCbCr8BiPlanarVideoRange || format == kPixelFormat420YpCbCr8BiPlanarFullRange;
}

std::shared_ptr<PixelBuffer> PixelBuffer::create(PixelFormatType format, int width, int height, bool paddedRows) {
  if (!isKnownFormat(format) || width <= 0 || height <= 0) return nullptr;
  if (isBiPlanarYCbCr(format) && (width % 2 != 0 || height % 2 != 0)) return nullptr;
  // Keeps every plane's byte count within what an OpenCV header can describe.
  if (width > 16384 || height > 16384) return nullptr;
  return std::make_shared<PixelBuffer>(Passkey{}, format, width, height, paddedRows);
}

PixelBuffer::PixelBuffer(Passkey, PixelFormatType format, int width, int height, bool paddedRows)
    : format_(format), width_(width), height_(height) {
  const auto w = static_cast<size_t>(width);
  const auto h = static_cast<size_t>(height);
  if (isBiPlanarYCbCr(format)) {
    Plane luma{0, width, height, rowBytes(w, paddedRows)};
    // Half as many pairs of two bytes fill the same row length as luma. A tight 4 × 2 picture has
    // 8 luma bytes, then one chroma row of 4 at offset 8, 12 bytes in all.
    Plane chroma{luma.bytesPerRow * h, width / 2, height / 2, rowBytes(w, paddedRows)};
    planes_ = {luma, chroma};
    bytes_.assign(chroma.offset + chroma.bytesPerRow * (h / 2), 0);
    // Zero chroma would be a strong colour cast, so it starts at 128; video-range luma starts at
    // 16, that range's black.
    std::fill(bytes_.begin() + static_cast<std::ptrdiff_t>(chroma.offset), bytes_.end(), 128);
    if (format == kPixelFormat420YpCbCr8BiPlanarVideoRange) {
      std::fill(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(chroma.offset), 16);
    }
  } else {
    planes_ = {Plane{0, width, height, rowBytes(w * 4, paddedRows)}};
    bytes_.assign(planes_[0].bytesPerRow * h, 0);
  }
}

void PixelBuffer::unlockBaseAddress() {
  int previous = locks_.fetch_sub(1, std::memory_order_acq_rel);
  // An unbalanced unlock is the client's mistake; the count stays at zero.
  if (previous <= 0) locks_.fetch_add(1, std::memory_order_acq_rel);
}

uint8_t* PixelBuffer::baseAddressOfPlane(size_t plane) {
  if (!isLocked() || !hasPlane(plane)) return nullptr;
  return bytes_.data() + planes_[plane].offset;
}

const uint8_t* PixelBuffer::baseAddressOfPlane(size_t plane) const {
  if (!isLocked() || !hasPlane(plane)) return nullptr;
  return bytes_.data() + planes_[plane].offset;
}

int PixelBuffer::widthOfPlane(size_t plane) const { return hasPlane(plane) ? planes_[plane].width : 0; }
int PixelBuffer::heightOfPlane(size_t plane) const { return hasPlane(plane) ? planes_[plane].height : 0; }
size_t PixelBuffer::bytesPerRowOfPlane(size_t plane) const { return hasPlane(plane) ? planes_[plane].bytesPerRow : 0; }

std::shared_ptr<PixelBuffer> convertPixelBuffer(PixelBuffer& source, PixelFormatType format, int width, int height,
                                                bool paddedRows) {
  auto target = PixelBuffer::create(format, width, height, paddedRows);
  if (target == nullptr) return nullptr;
  // Both locks end on return, so the caller gets an unlocked buffer.
  PixelBufferLock sourceLock(source);
  PixelBufferLock targetLock(*target);
  if (source.baseAddress() == nullptr) return nullptr;

  const bool sourcePlanar = source.isPlanar();
  const bool targetPlanar = target->isPlanar();
  // Only an NV12 source needs even edges; a BGRA source is scaled to the target size before any
  // chroma is averaged.
  const cv::Rect crop = coverCrop(source.width(), source.height(), width, height, sourcePlanar);

  if (sourcePlanar && targetPlanar) {
    cv::Mat luma = lumaMat(*target);
    cv::Mat chroma = chromaMat(*target);
    scaleInto(lumaMat(source)(crop), luma);
    const cv::Rect chromaCrop(crop.x / 2, crop.y / 2, crop.width / 2, crop.height / 2);
    scaleInto(chromaMat(source)(chromaCrop), chroma);
    bool sourceFull = isFullRange(source.pixelFormatType());
    // The range is changed on the target's planes after scaling, so the source stays as it was.
    if (sourceFull != isFullRange(format)) {
      convertRange(luma, !sourceFull, false);
      convertRange(chroma, !sourceFull, true);
    }
    return target;
  }

  cv::Mat bgra;
  if (sourcePlanar) {
    const cv::Rect chromaCrop(crop.x / 2, crop.y / 2, crop.width / 2, crop.height / 2);
    bgra.create(crop.height, crop.width, CV_8UC4);
    nv12ToBGRA(lumaMat(source)(crop), chromaMat(source)(chromaCrop), bgra, isFullRange(source.pixelFormatType()));
  } else {
    // A view of the source's own pixels, not a copy, so later steps must only read it.
    bgra = bgraMat(source)(crop);
  }

  if (!targetPlanar) {
    cv::Mat out = bgraMat(*target);
    scaleInto(bgra, out);
    return target;
  }
  // bgraToNV12 does not scale, so the picture is first brought to the target size, which create
  // has already required to be even.
  cv::Mat scaled(height, width, CV_8UC4);
  scaleInto(bgra, scaled);
  cv::Mat luma = lumaMat(*target);
  cv::Mat chroma = chromaMat(*target);
  bgraToNV12(scaled, luma, chroma, isFullRange(format));
  return target;
}

double meanLuma(PixelBuffer& buffer) {
  PixelBufferLock lock(buffer);
  if (buffer.baseAddress() == nullptr) return 0;
  if (buffer.isPlanar()) return cv::mean(lumaMat(buffer))[0];
  // Weighting the three channel means gives the mean of the weighted pixels, so no luma plane has
  // to be built.
  cv::Scalar bgr = cv::mean(bgraMat(buffer));
  return (29 * bgr[0] + 150 * bgr[1] + 77 * bgr[2]) / 256.0;
}

}  // namespace plat
