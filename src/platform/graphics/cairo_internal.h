#pragma once
// Internal to the graphics and ui modules: the cairo objects behind fonts,
// images and contexts. Nothing outside src/platform includes this.

#include <cairo.h>

#include <memory>
#include <string_view>

#include "platform/graphics/font.h"

struct FT_FaceRec_;

namespace plat {

class Image;
class GraphicsContext;

namespace detail {

struct FontFace {
  cairo_font_face_t* face = nullptr;  // owned for the life of the process
  FT_FaceRec_* ftFace = nullptr;      // the same face's FreeType side; null for a toy face
  bool bold = false;
  bool italic = false;
  const char* name = "";  // the face's file name without extension
};

// Whether the face draws the character itself. A toy face (no FreeType face)
// is taken to draw everything. Any thread.
bool faceHasGlyph(const FontFace& face, char32_t character);
// The face that stands in for characters a font's own face lacks (Chinese,
// Japanese, Korean), in the weight asked for; null when no such font is
// installed.
const FontFace* fallbackFace(bool bold);
// The face that draws `character` in `font`: its own, or the fallback when
// only that one has the glyph.
const FontFace& faceForCharacter(const Font& font, char32_t character);
// Draws valid UTF-8 text from the current point as setFont left it, each
// character in the face that has it; the current point ends after the text.
// With `asPath` the glyph outlines are added to the current path instead.
void showText(cairo_t* cairo, const Font& font, std::string_view text, bool asPath = false);

// A scaled font for metrics: unhinted, so that widths do not depend on the
// device scale and measuring matches drawing at any scale. The caller
// destroys it.
cairo_scaled_font_t* createScaledFont(const Font& font);
// The same for one face at the font's size (a fallback face, for measuring).
cairo_scaled_font_t* createScaledFont(const FontFace& face, double pointSize);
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
