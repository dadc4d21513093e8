#pragma once
// Images: pixels with a scale (pixels per point) and an orientation, decoded
// from PNG or JPEG files or bytes, made from raw pixels or drawn in a bitmap
// context, and written back as PNG or JPEG.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/foundation/value/error.h"
#include "platform/graphics/color.h"
#include "platform/graphics/geometry.h"

namespace plat {

namespace detail {
struct SurfaceHandle;
}

inline constexpr const char* kImageErrorDomain = "plat.image";

// Immutable. Held by shared_ptr: the same image object is the same image.
class Image {
 public:
  // The platform's values. The pixels are stored as captured; the
  // orientation says how to turn them for display.
  enum class Orientation { Up = 0, Down = 1, Left = 2, Right = 3, UpMirrored = 4, DownMirrored = 5,
                           LeftMirrored = 6, RightMirrored = 7 };
  // Byte order of raw pixels in memory.
  enum class PixelFormat { Bgra8, Rgba8, Gray8 };

  // A resource of the main bundle: "name", "name.png", "name@2x.png" (scale
  // 2) or "name.jpg", in that order, and for a name with an extension
  // ("name.png") "name@2x.png" last; null when none decodes.
  static std::shared_ptr<Image> imageNamed(std::string_view name);
  // A PNG or JPEG file; "@2x" or "@3x" before the extension gives the scale.
  static std::shared_ptr<Image> imageWithContentsOfFile(const std::filesystem::path& path, Error* error = nullptr);
  // PNG or JPEG bytes, told apart by their signature.
  static std::shared_ptr<Image> imageWithData(const std::vector<uint8_t>& bytes, double scale = 1,
                                              Error* error = nullptr);
  // Copies raw pixels with straight (not premultiplied) alpha; Gray8 is opaque.
  // Null when the sizes do not fit the buffer.
  static std::shared_ptr<Image> imageWithPixels(int pixelWidth, int pixelHeight, PixelFormat format,
                                                const uint8_t* pixels, size_t bytesPerRow, double scale = 1,
                                                Orientation orientation = Orientation::Up);

  // The same pixels with another scale and orientation.
  std::shared_ptr<Image> withScaleAndOrientation(double scale, Orientation orientation) const;

  // In points, with the orientation applied (left and right swap the sides).
  Size size() const;
  double scale() const { return scale_; }
  Orientation orientation() const { return orientation_; }
  int pixelWidth() const;
  int pixelHeight() const;

  // The stored pixel at (x, y), straight alpha; transparent black outside.
  Rgba8 pixelAt(int x, int y) const;
  // The stored pixels, row after row without padding, straight alpha.
  std::vector<uint8_t> pixels(PixelFormat format) const;

  // Encoders write the stored pixels; the orientation is not applied.
  std::vector<uint8_t> pngData() const;
  // JPEG has no alpha: transparent parts come out black. Quality is 0..1.
  std::vector<uint8_t> jpegData(double quality) const;
  bool writePng(const std::filesystem::path& path, Error* error = nullptr) const;
  bool writeJpeg(const std::filesystem::path& path, double quality, Error* error = nullptr) const;

  // Takes over a cairo surface; for the graphics module.
  Image(std::shared_ptr<detail::SurfaceHandle> surface, double scale, Orientation orientation);
  const std::shared_ptr<detail::SurfaceHandle>& surface() const { return surface_; }

 private:
  std::shared_ptr<detail::SurfaceHandle> surface_;
  double scale_;
  Orientation orientation_;
};

}  // namespace plat
