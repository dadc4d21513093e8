#pragma once
// A camera picture in memory: one or two planes of pixels with their row
// strides, in one of the pixel formats the capture outputs deliver, readable
// only while its base address is locked.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace plat {

// Four-character pixel-format codes, as the platform names them.
using PixelFormatType = uint32_t;

constexpr PixelFormatType fourCharCode(const char (&code)[5]) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(code[3]));
}

// Bi-planar 4:2:0 YCbCr (NV12): a full-size luma plane, then a half-size
// plane of interleaved Cb and Cr. Video range: luma 16..235, chroma 16..240.
inline constexpr PixelFormatType kPixelFormat420YpCbCr8BiPlanarVideoRange = fourCharCode("420v");
// The same with full-range (0..255) samples.
inline constexpr PixelFormatType kPixelFormat420YpCbCr8BiPlanarFullRange = fourCharCode("420f");
// One plane of 32-bit pixels, bytes blue, green, red, alpha (opaque).
inline constexpr PixelFormatType kPixelFormat32BGRA = fourCharCode("BGRA");

bool isBiPlanarYCbCr(PixelFormatType format);

class PixelBuffer {
  struct Passkey {};

 public:
  // Extra bytes at the end of every row of a buffer made with padded rows,
  // before each row is rounded up to kRowAlignment: camera buffers carry
  // such padding, so clients must step rows by bytesPerRowOfPlane.
  static constexpr size_t kRowPadding = 32;
  static constexpr size_t kRowAlignment = 64;

  // A new buffer of the format (one of the three above) and size, its pixels
  // zero (NV12: black, with neutral chroma). Rows are tight, or padded as a
  // camera's are. Null for a size that is not positive, an odd size for a
  // bi-planar format, or an unknown format.
  static std::shared_ptr<PixelBuffer> create(PixelFormatType format, int width, int height, bool paddedRows = false);

  PixelBuffer(Passkey, PixelFormatType format, int width, int height, bool paddedRows);
  PixelBuffer(const PixelBuffer&) = delete;
  PixelBuffer& operator=(const PixelBuffer&) = delete;

  PixelFormatType pixelFormatType() const { return format_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // 2 for the bi-planar formats, 0 for a buffer of one plane (as the platform counts).
  size_t planeCount() const { return isBiPlanarYCbCr(format_) ? 2 : 0; }
  bool isPlanar() const { return planeCount() > 0; }

  // Locking counts: the base addresses are valid from a lock until the
  // matching unlock. Any thread; locks from several threads may overlap.
  void lockBaseAddress() { locks_.fetch_add(1, std::memory_order_acq_rel); }
  void unlockBaseAddress();
  bool isLocked() const { return locks_.load(std::memory_order_acquire) > 0; }

  // Null while the buffer is not locked, and for a plane it does not have.
  // Plane 0 of a one-plane buffer is the buffer itself. Camera buffers are
  // shared with nobody, but clients read them only.
  uint8_t* baseAddress() { return baseAddressOfPlane(0); }
  uint8_t* baseAddressOfPlane(size_t plane);
  const uint8_t* baseAddressOfPlane(size_t plane) const;
  // Plane geometry (0 for a plane the buffer does not have); available
  // without a lock. The chroma plane of NV12 is width/2 × height/2 pairs.
  int widthOfPlane(size_t plane) const;
  int heightOfPlane(size_t plane) const;
  size_t bytesPerRowOfPlane(size_t plane) const;
  size_t bytesPerRow() const { return bytesPerRowOfPlane(0); }

 private:
  struct Plane {
    size_t offset = 0;
    int width = 0;
    int height = 0;
    size_t bytesPerRow = 0;
  };
  bool hasPlane(size_t plane) const { return plane < planes_.size(); }

  PixelFormatType format_;
  int width_;
  int height_;
  std::vector<Plane> planes_;
  std::vector<uint8_t> bytes_;
  std::atomic<int> locks_{0};
};

// Holds a buffer's base address locked for a scope.
class PixelBufferLock {
 public:
  explicit PixelBufferLock(PixelBuffer& buffer) : buffer_(buffer) { buffer_.lockBaseAddress(); }
  ~PixelBufferLock() { buffer_.unlockBaseAddress(); }
  PixelBufferLock(const PixelBufferLock&) = delete;
  PixelBufferLock& operator=(const PixelBufferLock&) = delete;

 private:
  PixelBuffer& buffer_;
};

// A copy of `source` in `format` (one of the three above) at width × height,
// with padded rows when asked. A different size is reached by scaling the
// picture to cover the new size and cutting what overflows evenly from both
// sides, as a camera preset crops its sensor. Colour follows BT.601 in the
// formats' ranges. Null when the source is not readable (locked here) or the
// target cannot be made.
std::shared_ptr<PixelBuffer> convertPixelBuffer(PixelBuffer& source, PixelFormatType format, int width, int height,
                                                bool paddedRows = false);

// The mean of the luma (NV12) or of BT.601 luma (BGRA) over the whole picture,
// 0..255 in the buffer's own range; 0 for an empty buffer.
double meanLuma(PixelBuffer& buffer);

}  // namespace plat
