/*
 * Owns an ARGB32 cairo surface and the drawing context on it. Creation checks size and scale
 * before pixels are allocated, and the constructor scales the context so that callers draw in
 * points. The readers flush pending drawing first, then copy the pixels into an independent image
 * or undo the alpha premultiplication of a single pixel.
 */
#include "platform/graphics/bitmap_context.h"

#include <cairo.h>

#include <cmath>

#include "platform/graphics/cairo_internal.h"

namespace plat {

namespace {

// Part of a pixel takes a whole one, but rounding noise does not: 20.3 gives 21, while
// 20.0000000001 gives 20.
int pixelsFor(double points, double scale) { return static_cast<int>(std::ceil(points * scale - 1e-9)); }

}  // namespace

std::unique_ptr<BitmapContext> BitmapContext::create(Size size, double scale) {
  if (scale == 0) scale = 1;
  if (!std::isfinite(scale) || scale < 0) return nullptr;
  if (!std::isfinite(size.width) || !std::isfinite(size.height) || size.width <= 0 || size.height <= 0) {
    return nullptr;
  }
  const double widthPixels = size.width * scale;
  const double heightPixels = size.height * scale;
  // Compared as doubles, because a huge finite side would not fit the int it is cast to below.
  if (widthPixels > kMaxPixelSide || heightPixels > kMaxPixelSide) return nullptr;
  const int width = std::max(1, pixelsFor(size.width, scale));
  const int height = std::max(1, pixelsFor(size.height, scale));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  return std::unique_ptr<BitmapContext>(new BitmapContext(size, scale, surface));
}

BitmapContext::BitmapContext(Size size, double scale, cairo_surface_t* surface)
    : size_(size), scale_(scale), surface_(surface) {
  cairo_t* cairo = cairo_create(surface_);
  cairo_scale(cairo, scale_, scale_);
  context_.reset(new GraphicsContext(cairo));
  // Drops only the reference made by cairo_create; the GraphicsContext needs its own to go on
  // drawing.
  cairo_destroy(cairo);
}

BitmapContext::~BitmapContext() {
  // The drawing context must go before its surface; as a member it would otherwise outlive this
  // body.
  context_.reset();
  cairo_surface_destroy(surface_);
}

int BitmapContext::pixelWidth() const { return cairo_image_surface_get_width(surface_); }
int BitmapContext::pixelHeight() const { return cairo_image_surface_get_height(surface_); }

std::shared_ptr<Image> BitmapContext::makeImage() const {
  cairo_surface_flush(surface_);
  cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelWidth(), pixelHeight());
  cairo_t* cairo = cairo_create(copy);
  cairo_set_operator(cairo, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cairo, surface_, 0, 0);
  cairo_paint(cairo);
  cairo_destroy(cairo);
  cairo_surface_flush(copy);
  // Cairo ignores drawing on a failed surface, so a failed creation is noticed here.
  if (cairo_surface_status(copy) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(copy);
    return nullptr;
  }
  return std::make_shared<Image>(std::make_shared<detail::SurfaceHandle>(copy), scale_, Image::Orientation::Up);
}

Rgba8 BitmapContext::pixelAt(int x, int y) const {
  if (x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight()) return Rgba8{};
  cairo_surface_flush(surface_);
  const unsigned char* data = cairo_image_surface_get_data(surface_);
  const uint32_t argb =
      reinterpret_cast<const uint32_t*>(data + size_t(y) * cairo_image_surface_get_stride(surface_))[x];
  const uint8_t alpha = argb >> 24;
  // Also keeps the division below from dividing by zero.
  if (alpha == 0) return Rgba8{};
  auto channel = [alpha](uint32_t value) {
    // Rounds to nearest: a stored 64 at alpha 128 gives (64 * 255 + 64) / 128 = 128.
    return uint8_t(std::min<uint32_t>(255, (value * 255 + alpha / 2) / alpha));
  };
  return Rgba8{channel((argb >> 16) & 0xFF), channel((argb >> 8) & 0xFF), channel(argb & 0xFF), alpha};
}

Rgba8 BitmapContext::pixelAtPoint(Point point) const {
  // Floor, unlike a plain cast, sends -0.2 to pixel -1, which is outside, and not to pixel 0.
  return pixelAt(static_cast<int>(std::floor(point.x * scale_)), static_cast<int>(std::floor(point.y * scale_)));
}

}  // namespace plat
