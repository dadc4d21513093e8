#pragma once
// Internal to the graphics and ui modules: the cairo objects behind fonts,
// images and contexts. Nothing outside src/platform includes this.

#include <cairo.h>

#include <memory>

#include "platform/graphics/font.h"

namespace plat {

class Image;
class GraphicsContext;

namespace detail {

struct FontFace {
  cairo_font_face_t* face = nullptr;  // owned for the life of the process
  bool bold = false;
  bool italic = false;
  const char* name = "";  // the face's file name without extension
};

// A scaled font for metrics: unhinted, so that widths do not depend on the
// device scale and measuring matches drawing at any scale. The caller
// destroys it.
cairo_scaled_font_t* createScaledFont(const Font& font);
// Sets the font on a drawing context with the same unhinted options.
void applyFont(cairo_t* cairo, const Font& font);

// Owns a cairo ARGB32 image surface (premultiplied, native-endian).
struct SurfaceHandle {
  explicit SurfaceHandle(cairo_surface_t* surface) : surface(surface) {}
  ~SurfaceHandle() {
    if (surface) cairo_surface_destroy(surface);
  }
  SurfaceHandle(const SurfaceHandle&) = delete;
  SurfaceHandle& operator=(const SurfaceHandle&) = delete;
  cairo_surface_t* surface;
};

// The image's pixels as a surface; never null for a valid image.
cairo_surface_t* imageSurface(const Image& image);

}  // namespace detail
}  // namespace plat
