/*
 * Turns PNG, JPEG and raw pixel data into cairo image surfaces and reads or encodes them again.
 * Named lookups go through the file loader, which goes through the byte loader, where the
 * signature picks the decoder. Decoded and copied pixels end up as premultiplied ARGB32 words, so
 * straight-alpha values are converted on the way in and converted back when pixels are read. Image
 * objects share a surface through a handle and add a scale and an orientation that leave the
 * pixels untouched. Failures come back as null, false or an empty vector, with an Error filled in
 * where the caller passed one.
 */
#include "platform/graphics/image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/foundation/bundle/bundle.h"
#include "platform/foundation/files/file_operations.h"
#include "platform/graphics/cairo_internal.h"
#include "platform/graphics/jpeg_codec.h"

namespace plat {

namespace {

enum ImageErrorCode : int64_t { kUnsupportedFormat = 1, kDecodeFailed = 2, kEncodeFailed = 3 };

void fail(Error* error, int64_t code, const std::string& message) {
  if (!error) return;
  *error = Error{kImageErrorDomain, code, Value::dictionary({{kLocalizedDescriptionKey, message}})};
}

// The size test comes first so that the comparison stays inside a short buffer. A match says
// nothing about the rest of the data; damage shows up when decoding.
bool isPng(const std::vector<uint8_t>& bytes) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  return bytes.size() >= 8 && std::memcmp(bytes.data(), kSignature, 8) == 0;
}

bool isJpeg(const std::vector<uint8_t>& bytes) {
  return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

// Takes over the caller's reference. cairo reports failure with a non-null surface in an error
// state, which still has to be destroyed, so callers only need to test for null.
std::shared_ptr<detail::SurfaceHandle> adopt(cairo_surface_t* surface) {
  if (!surface) return nullptr;
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  return std::make_shared<detail::SurfaceHandle>(surface);
}

// The surface starts fully transparent. Sizes too large for cairo come back as an error surface,
// which adopt turns into null.
std::shared_ptr<detail::SurfaceHandle> newSurface(int width, int height) {
  if (width < 0 || height < 0) return nullptr;
  return adopt(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
}

// Every image is kept as ARGB32, whatever its decoder gave.
std::shared_ptr<detail::SurfaceHandle> asArgb32(cairo_surface_t* decoded) {
  auto handle = adopt(decoded);
  if (!handle) return nullptr;
  // A PNG without alpha typically decodes to another format, while the pixel readers below assume
  // one 32-bit premultiplied word per pixel. Painting onto the fresh transparent surface converts
  // it, and pixels without alpha come out opaque.
  if (cairo_image_surface_get_format(handle->surface) == CAIRO_FORMAT_ARGB32) return handle;
  auto converted = newSurface(cairo_image_surface_get_width(handle->surface),
                              cairo_image_surface_get_height(handle->surface));
  if (!converted) return nullptr;
  cairo_t* cairo = cairo_create(converted->surface);
  cairo_set_source_surface(cairo, handle->surface, 0, 0);
  cairo_paint(cairo);
  cairo_destroy(cairo);
  cairo_surface_flush(converted->surface);
  return converted;
}

// Borrows the bytes; it can live on decodePng's stack because cairo finishes reading before the
// create call returns.
struct ReadCursor {
  const std::vector<uint8_t>* bytes;
  size_t offset = 0;
};

cairo_status_t readBytes(void* closure, unsigned char* data, unsigned int length) {
  auto* cursor = static_cast<ReadCursor*>(closure);
  // The offset never passes the size, so the subtraction cannot wrap. cairo expects exactly the
  // length it asked for, so a truncated file fails here instead of giving a partial read.
  if (cursor->bytes->size() - cursor->offset < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, cursor->bytes->data() + cursor->offset, length);
  cursor->offset += length;
  return CAIRO_STATUS_SUCCESS;
}

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<uint8_t>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

std::shared_ptr<detail::SurfaceHandle> decodePng(const std::vector<uint8_t>& bytes) {
  ReadCursor cursor{&bytes};
  return asArgb32(cairo_image_surface_create_from_png_stream(readBytes, &cursor));
}

// Needs no conversion step, since the codec already produces ARGB32.
std::shared_ptr<detail::SurfaceHandle> decodeJpeg(const std::vector<uint8_t>& bytes) {
  return adopt(detail::decodeJpeg(bytes.data(), bytes.size()));
}

// "icon@2x.png" has scale 2.
double scaleFromName(const std::filesystem::path& path) {
  const std::string stem = path.stem().string();
  if (stem.ends_with("@3x")) return 3;
  if (stem.ends_with("@2x")) return 2;
  return 1;
}

// Does no checks of its own: the caller must flush the surface first and keep x and y inside it.
// Rows are found by stride in bytes, which can exceed the width times four.
uint32_t storedPixel(cairo_surface_t* surface, int x, int y) {
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  return reinterpret_cast<const uint32_t*>(data + size_t(y) * stride)[x];
}

// Divides the alpha back out, rounding to nearest: a stored 64 at alpha 128 gives (64 * 255 + 64)
// / 128 = 128. Alpha 0 returns early because it would divide by zero and its colour is gone
// anyway. The cap covers a stored channel larger than its alpha.
Rgba8 unpremultiplied(uint32_t argb) {
  const uint8_t alpha = argb >> 24;
  if (alpha == 0) return Rgba8{};
  auto channel = [alpha](uint32_t premultiplied) {
    return uint8_t(std::min<uint32_t>(255, (premultiplied * 255 + alpha / 2) / alpha));
  };
  return Rgba8{channel((argb >> 16) & 0xFF), channel((argb >> 8) & 0xFF), channel(argb & 0xFF), alpha};
}

// Scales each channel by alpha with rounding: 128 at alpha 128 gives (128 * 128 + 127) / 255 = 64.
// Low alpha loses colour for good: 100 at alpha 1 is stored as 0.
uint32_t premultiplied(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
  auto channel = [alpha](uint32_t value) { return (value * alpha + 127) / 255; };
  return (uint32_t(alpha) << 24) | (channel(red) << 16) | (channel(green) << 8) | channel(blue);
}

bool validScale(double scale) { return std::isfinite(scale) && scale > 0; }

}  // namespace

namespace detail {
cairo_surface_t* imageSurface(const Image& image) { return image.surface()->surface; }
}  // namespace detail

// The surface must not be null, as the accessors dereference it. A zero, negative or non-finite
// scale becomes 1, which keeps the divisions in size() valid.
Image::Image(std::shared_ptr<detail::SurfaceHandle> surface, double scale, Orientation orientation)
    : surface_(std::move(surface)), scale_(validScale(scale) ? scale : 1), orientation_(orientation) {}

std::shared_ptr<Image> Image::imageNamed(std::string_view name) {
  if (name.empty()) return nullptr;
  std::shared_ptr<Bundle> bundle = Bundle::mainBundle();
  const std::string base(name);
  std::vector<std::string> candidates = {base, base + ".png", base + "@2x.png", base + ".jpg"};
  // A name with its extension finds the double-scale file too: "a.png" → "a@2x.png".
  const size_t dot = base.rfind('.');
  // The dot counts as an extension only if it is not the first character and no slash follows it,
  // so "a.b/c" gets no extra candidate.
  if (dot != std::string::npos && dot > 0 && base.find('/', dot) == std::string::npos) {
    candidates.push_back(base.substr(0, dot) + "@2x" + base.substr(dot));
  }
  for (const std::string& candidate : candidates) {
    std::optional<std::filesystem::path> path = bundle->pathForResource(candidate, "");
    // A bare name can match a directory, which is skipped so that the later candidates still get
    // their turn.
    if (!path || std::filesystem::is_directory(*path)) continue;
    if (auto image = imageWithContentsOfFile(*path)) return image;
  }
  return nullptr;
}

std::shared_ptr<Image> Image::imageWithContentsOfFile(const std::filesystem::path& path, Error* error) {
  std::optional<Data> bytes = files::contentsOfFile(path, error);
  if (!bytes) return nullptr;
  return imageWithData(*bytes, scaleFromName(path), error);
}

std::shared_ptr<Image> Image::imageWithData(const std::vector<uint8_t>& bytes, double scale, Error* error) {
  std::shared_ptr<detail::SurfaceHandle> surface;
  if (isPng(bytes)) {
    surface = decodePng(bytes);
  } else if (isJpeg(bytes)) {
    surface = decodeJpeg(bytes);
  } else {
    fail(error, kUnsupportedFormat, "The data is neither PNG nor JPEG.");
    return nullptr;
  }
  if (!surface) {
    fail(error, kDecodeFailed, "The image data cannot be decoded.");
    return nullptr;
  }
  return std::make_shared<Image>(std::move(surface), scale, Orientation::Up);
}

std::shared_ptr<Image> Image::imageWithPixels(int width, int height, PixelFormat format, const uint8_t* pixels,
                                              size_t bytesPerRow, double scale, Orientation orientation) {
  const size_t bytesPerPixel = format == PixelFormat::Gray8 ? 1 : 4;
  // Rows may be padded but not shorter than their pixels. The total buffer length is unknown here,
  // so the caller must supply every row in full.
  if (width <= 0 || height <= 0 || !pixels || bytesPerRow < size_t(width) * bytesPerPixel) return nullptr;
  auto handle = newSurface(width, height);
  if (!handle) return nullptr;
  cairo_surface_flush(handle->surface);
  unsigned char* data = cairo_image_surface_get_data(handle->surface);
  const int stride = cairo_image_surface_get_stride(handle->surface);
  for (int y = 0; y < height; ++y) {
    const uint8_t* source = pixels + size_t(y) * bytesPerRow;
    auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * stride);
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = source + bytesPerPixel * x;
      switch (format) {
        case PixelFormat::Bgra8: row[x] = premultiplied(p[2], p[1], p[0], p[3]); break;
        case PixelFormat::Rgba8: row[x] = premultiplied(p[0], p[1], p[2], p[3]); break;
        case PixelFormat::Gray8: row[x] = premultiplied(p[0], p[0], p[0], 255); break;
      }
    }
  }
  // cairo must be told that the pixels were written behind its back, or it may use stale cached
  // data.
  cairo_surface_mark_dirty(handle->surface);
  return std::make_shared<Image>(std::move(handle), scale, orientation);
}

// Shares the surface instead of copying it, which works because nothing here alters the pixels
// once an image exists.
std::shared_ptr<Image> Image::withScaleAndOrientation(double scale, Orientation orientation) const {
  return std::make_shared<Image>(surface_, scale, orientation);
}

int Image::pixelWidth() const { return cairo_image_surface_get_width(surface_->surface); }
int Image::pixelHeight() const { return cairo_image_surface_get_height(surface_->surface); }

// For example, 100 by 50 pixels at scale 2 measure 50 by 25 points, or 25 by 50 when the
// orientation is a quarter turn.
Size Image::size() const {
  const double width = pixelWidth() / scale_;
  const double height = pixelHeight() / scale_;
  switch (orientation_) {
    case Orientation::Left:
    case Orientation::Right:
    case Orientation::LeftMirrored:
    case Orientation::RightMirrored: return Size{height, width};
    default: return Size{width, height};
  }
}

Rgba8 Image::pixelAt(int x, int y) const {
  if (x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight()) return Rgba8{};
  cairo_surface_flush(surface_->surface);
  return unpremultiplied(storedPixel(surface_->surface, x, y));
}

std::vector<uint8_t> Image::pixels(PixelFormat format) const {
  const int width = pixelWidth();
  const int height = pixelHeight();
  const size_t bytesPerPixel = format == PixelFormat::Gray8 ? 1 : 4;
  std::vector<uint8_t> out;
  out.reserve(size_t(width) * height * bytesPerPixel);
  cairo_surface_flush(surface_->surface);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgba8 p = unpremultiplied(storedPixel(surface_->surface, x, y));
      switch (format) {
        case PixelFormat::Bgra8: out.insert(out.end(), {p.blue, p.green, p.red, p.alpha}); break;
        case PixelFormat::Rgba8: out.insert(out.end(), {p.red, p.green, p.blue, p.alpha}); break;
        case PixelFormat::Gray8:
          // The weights add up to 1, so the result stays within 255; pure red gives 76. Alpha is
          // dropped, and fully transparent pixels become 0.
          out.push_back(uint8_t(std::lround(0.299 * p.red + 0.587 * p.green + 0.114 * p.blue)));
          break;
      }
    }
  }
  return out;
}

std::vector<uint8_t> Image::pngData() const {
  std::vector<uint8_t> out;
  // Bytes already appended before a failure are discarded, so an empty result means failure.
  if (cairo_surface_write_to_png_stream(surface_->surface, appendBytes, &out) != CAIRO_STATUS_SUCCESS) return {};
  return out;
}

std::vector<uint8_t> Image::jpegData(double quality) const {
  // NaN is replaced first because clamp would let it through to the rounding; it counts as full
  // quality. A quality of 0.85 becomes 85.
  const int percent = static_cast<int>(std::lround(std::clamp(std::isnan(quality) ? 1.0 : quality, 0.0, 1.0) * 100));
  return detail::encodeJpeg(surface_->surface, percent);
}

bool Image::writePng(const std::filesystem::path& path, Error* error) const {
  std::vector<uint8_t> bytes = pngData();
  // Stopping here leaves an existing file at the path as it was.
  if (bytes.empty()) {
    fail(error, kEncodeFailed, "The image cannot be encoded as PNG.");
    return false;
  }
  return files::writeAtomically(path, bytes, error);
}

bool Image::writeJpeg(const std::filesystem::path& path, double quality, Error* error) const {
  std::vector<uint8_t> bytes = jpegData(quality);
  if (bytes.empty()) {
    fail(error, kEncodeFailed, "The image cannot be encoded as JPEG.");
    return false;
  }
  return files::writeAtomically(path, bytes, error);
}

}  // namespace plat
