#pragma once
// What the barcode decoder reads of one camera frame: the centred square of
// a BGRA frame (its side nine tenths of the frame's shorter side), in grey,
// turned a quarter turn clockwise. Owns its bytes, which are freed with it.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace plat {
class PixelBuffer;
}

// The decoder's failure to read a frame: no barcode, or no memory for the
// grey square. The scanner catches it and tries the next frame.
class HBbcsReaderException : public std::runtime_error {
 public:
  explicit HBbcsReaderException(const std::string& reason) : std::runtime_error(reason) {}
};

class HBbcsLuminanceSource {
 public:
  // Side of the square for a frame: (9 × the shorter side) / 10.
  static int squareSide(int width, int height) { return 9 * (width < height ? width : height) / 10; }

  // Locks the frame while it reads. Throws HBbcsReaderException for a frame
  // that is not BGRA or too small to hold a square, and with "out of memory"
  // when the square cannot be allocated.
  static std::unique_ptr<HBbcsLuminanceSource> fromFrame(plat::PixelBuffer& frame);

  HBbcsLuminanceSource(std::unique_ptr<uint8_t[]> bytes, int side) : bytes_(std::move(bytes)), side_(side) {}
  HBbcsLuminanceSource(const HBbcsLuminanceSource&) = delete;
  HBbcsLuminanceSource& operator=(const HBbcsLuminanceSource&) = delete;

  int side() const { return side_; }
  // side × side bytes, rows without padding.
  const uint8_t* bytes() const { return bytes_.get(); }
  uint8_t at(int column, int row) const { return bytes_[static_cast<size_t>(row) * side_ + column]; }

  // The grey value of one BGRA pixel: blue 0.11, green 0.59, red 0.3, in
  // double precision, truncated.
  static uint8_t grey(uint8_t blue, uint8_t green, uint8_t red) {
    return static_cast<uint8_t>(blue * 0.11 + green * 0.59 + red * 0.3);
  }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  int side_;
};
