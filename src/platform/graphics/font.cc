/*
 * Turns font requests into faces kept for the process, and measures and draws text with them
 * through cairo. The Font factories choose a family and style, sharedFace loads that face on first
 * use, and Font values share it. For drawing, applyFont comes first to set face, size and unhinted
 * options; showText then only swaps faces where the font lacks a character. Metrics use the same
 * unhinted options. Once flags guard the loading of faces, and one mutex guards glyph lookups.
 */
#include "platform/graphics/font.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/foundation/text/utf8.h"

#include "platform/foundation/log/log.h"
#include "platform/graphics/bidi.h"
#include "platform/graphics/cairo_internal.h"

namespace plat {

namespace {

constexpr const char* kFontFolder = "/usr/share/fonts/truetype/dejavu/";
constexpr const char* kSystemFontName = "DejaVuSans";
constexpr const char* kBoldSystemFontName = "DejaVuSans-Bold";

// Faces by family, then by style: regular, bold, italic, bold italic.
constexpr int kStylesPerFamily = 4;
// The numeric value of FontFamily picks the row, so the enum's order must match: sans serif,
// serif, monospace.
constexpr const char* kFaceNames[3][kStylesPerFamily] = {
    {"DejaVuSans", "DejaVuSans-Bold", "DejaVuSans-Oblique", "DejaVuSans-BoldOblique"},
    {"DejaVuSerif", "DejaVuSerif-Bold", "DejaVuSerif-Italic", "DejaVuSerif-BoldItalic"},
    {"DejaVuSansMono", "DejaVuSansMono-Bold", "DejaVuSansMono-Oblique", "DejaVuSansMono-BoldOblique"},
};

// Bold adds 1 and italic adds 2, so bold italic is 3, the last column.
int styleIndex(bool bold, bool italic) { return (bold ? 1 : 0) + (italic ? 2 : 0); }

FT_Library freeTypeLibrary() {
  // Runs once for the process; a failed start is kept as null and is not tried again.
  static FT_Library library = [] {
    FT_Library made = nullptr;
    if (FT_Init_FreeType(&made) != 0) {
      log("fonts: FreeType cannot start; text falls back to the toy font");
      return FT_Library(nullptr);
    }
    return made;
  }();
  return library;
}

// Loads the face from its file; without the file (or FreeType) the system's
// default face of the family stands in, so that text still shows.
std::shared_ptr<detail::FontFace> loadFace(FontFamily family, bool bold, bool italic) {
  auto face = std::make_shared<detail::FontFace>();
  face->bold = bold;
  face->italic = italic;
  face->name = kFaceNames[static_cast<int>(family)][styleIndex(bold, italic)];
  const std::string file = std::string(kFontFolder) + face->name + ".ttf";
  FT_Library library = freeTypeLibrary();
  FT_Face ftFace = nullptr;
  // When either test fails, face->ftFace stays null, which is how faceHasGlyph recognises a toy
  // face.
  if (library && FT_New_Face(library, file.c_str(), 0, &ftFace) == 0) {
    // Faces live as long as the process: nothing ever releases them.
    face->face = cairo_ft_font_face_create_for_ft_face(ftFace, 0);
    face->ftFace = ftFace;
  } else {
    log("fonts: %@ cannot be read; text falls back to the toy font", file);
    const char* toyFamily = family == FontFamily::Serif ? "serif" : family == FontFamily::Monospace ? "monospace"
                                                                                                      : "sans-serif";
    face->face = cairo_toy_font_face_create(toyFamily, italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                                            bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  }
  return face;
}

// Each face is loaded once, when first asked for, and kept for the process.
const std::shared_ptr<detail::FontFace>& sharedFace(FontFamily family, bool bold, bool italic) {
  // Each style has its own flag: threads asking for the same face wait for one load, while another
  // style can load meanwhile. The arrays are static, so the returned reference stays valid.
  static std::once_flag once[3][kStylesPerFamily];
  static std::shared_ptr<detail::FontFace> faces[3][kStylesPerFamily];
  const int familyIndex = static_cast<int>(family);
  const int style = styleIndex(bold, italic);
  std::call_once(once[familyIndex][style],
                 [&] { faces[familyIndex][style] = loadFace(family, bold, italic); });
  return faces[familyIndex][style];
}

// Fonts with the ideographs and syllables DejaVu lacks, the first one
// installed serving; scripts/setup.sh installs the first.
constexpr const char* kFallbackFontFiles[] = {
    "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
    "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
};

// The bold face is the regular one made bolder: these fonts come in one weight.
std::unique_ptr<detail::FontFace> loadFallbackFace(bool bold) {
  FT_Library library = freeTypeLibrary();
  if (!library) return nullptr;
  for (const char* file : kFallbackFontFiles) {
    FT_Face ftFace = nullptr;
    // A file that cannot be opened is passed over without a log line, and the next one is tried.
    if (FT_New_Face(library, file, 0, &ftFace) != 0) continue;
    auto face = std::make_unique<detail::FontFace>();
    face->face = cairo_ft_font_face_create_for_ft_face(ftFace, 0);
    // Each weight opens the file anew, so the thickening is set on a face that the regular weight
    // does not use.
    if (bold) cairo_ft_font_face_set_synthesize(face->face, CAIRO_FT_SYNTHESIZE_BOLD);
    face->ftFace = ftFace;
    face->bold = bold;
    face->name = "fallback";
    return face;
  }
  return nullptr;
}

// FreeType faces are not to be used from two threads at once; text is measured
// on more than the main thread.
std::mutex& glyphLookupMutex() {
  static std::mutex mutex;
  return mutex;
}

// The system fonts and fonts asked for by name come through here, so they are upright sans serif.
const std::shared_ptr<detail::FontFace>& sharedFace(bool bold) {
  return sharedFace(FontFamily::SansSerif, bold, false);
}

// Callers treat a bad size differently: the system and traits factories use the default size,
// fontWithName returns nothing, and fontWithSize keeps the current size.
bool validSize(double size) { return std::isfinite(size) && size > 0; }

bool endsWith(std::string_view text, std::string_view suffix) {
  // The length test must come first: for a shorter text the subtraction would wrap around and
  // substr would throw.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool nameIsBold(std::string_view name) {
  // Only the end of the name counts, and case matters: "Foo-Bold" is bold, "Foo-BoldOblique" is
  // not. Medium and heavier names all map to the one bold face.
  for (std::string_view suffix : {"-Bold", "-BoldMT", "-Black", "-Heavy", "-Semibold", "-Medium"}) {
    if (endsWith(name, suffix)) return true;
  }
  return false;
}

// The caller destroys the result. With metric hinting off, advances are not rounded to whole
// pixels.
cairo_font_options_t* unhintedOptions() {
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  return options;
}

cairo_font_extents_t extentsOf(const Font& font) {
  cairo_scaled_font_t* scaled = detail::createScaledFont(font);
  cairo_font_extents_t extents{};
  cairo_scaled_font_extents(scaled, &extents);
  cairo_scaled_font_destroy(scaled);
  return extents;
}

}  // namespace

namespace detail {

cairo_scaled_font_t* createScaledFont(const Font& font) { return createScaledFont(*font.face(), font.pointSize()); }

cairo_scaled_font_t* createScaledFont(const FontFace& face, double pointSize) {
  cairo_matrix_t fontMatrix;
  // The size goes into the font matrix and the device matrix stays identity, so extents come out
  // in points.
  cairo_matrix_init_scale(&fontMatrix, pointSize, pointSize);
  cairo_matrix_t identity;
  cairo_matrix_init_identity(&identity);
  cairo_font_options_t* options = unhintedOptions();
  cairo_scaled_font_t* scaled = cairo_scaled_font_create(face.face, &fontMatrix, &identity, options);
  cairo_font_options_destroy(options);
  return scaled;
}

bool faceHasGlyph(const FontFace& face, char32_t character) {
  // Every face drawn with covers ASCII; this keeps the lock off plain text.
  if (character < 0x80 || !face.ftFace) return true;
  std::lock_guard<std::mutex> lock(glyphLookupMutex());
  // Index 0 is FreeType's answer for a character the face does not map.
  return FT_Get_Char_Index(face.ftFace, character) != 0;
}

const FontFace* fallbackFace(bool bold) {
  // Kept for the process, like the faces above.
  static std::unique_ptr<FontFace> faces[2];
  static std::once_flag once[2];
  const int index = bold ? 1 : 0;
  // A null result is kept too: a fallback font installed later is not found until the process
  // restarts.
  std::call_once(once[index], [&] { faces[index] = loadFallbackFace(bold); });
  return faces[index].get();
}

const FontFace& faceForCharacter(const Font& font, char32_t character) {
  const FontFace& own = *font.face();
  if (faceHasGlyph(own, character)) return own;
  // The weight follows the font's own face; italic is not carried over to the fallback.
  const FontFace* fallback = fallbackFace(own.bold);
  if (fallback && faceHasGlyph(*fallback, character)) return *fallback;
  return own;  // drawn as the font's missing-glyph box
}

// ASCII goes out in one piece. Other text is put in drawing order, then cut where the face
// changes: "a中b" in a font without the middle character becomes bytes 0-1, 1-4 and 4-5, the middle
// run in the fallback face if it has the glyph.
void showText(cairo_t* cairo, const Font& font, std::string_view logicalText, bool asPath) {
  // Takes a std::string because cairo needs a terminated string, which a string_view does not
  // promise.
  auto draw = [cairo, asPath](const std::string& run) {
    if (asPath) {
      cairo_text_path(cairo, run.c_str());
    } else {
      cairo_show_text(cairo, run.c_str());
    }
  };
  const bool ascii = std::all_of(logicalText.begin(), logicalText.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // This path sets no face, so it relies on the one already on the context being the font's own.
  if (ascii) {
    draw(std::string(logicalText));
    return;
  }
  // Hebrew and Arabic are drawn in reading order from the right.
  const std::string drawn = visualOrder(logicalText);
  const std::string_view text = drawn;
  // Runs of characters that one face draws, each shown from where the last ended.
  const FontFace* runFace = nullptr;
  size_t runStart = 0;
  auto flush = [&](size_t end) {
    if (!runFace || end == runStart) return;
    // Changes the face alone; the size and options set by applyFont stay in force.
    cairo_set_font_face(cairo, runFace->face);
    draw(std::string(text.substr(runStart, end - runStart)));
  };
  for (size_t offset = 0; offset < text.size();) {
    const text::Utf8Char c = text::decodeUtf8At(text, offset);
    const FontFace* face = &faceForCharacter(font, c.codePoint);
    // Comparing addresses is enough, since each face is a single object kept for the process.
    if (face != runFace) {
      // Must come before the two assignments, because flush reads the old run's face and start.
      flush(offset);
      runFace = face;
      runStart = offset;
    }
    offset += c.byteLength;
  }
  // No change of face follows the last run, so it is drawn here.
  flush(text.size());
  // The last run may have left the fallback face set, and later ASCII text would be drawn in it.
  cairo_set_font_face(cairo, font.face()->face);
}

void applyFont(cairo_t* cairo, const Font& font) {
  cairo_set_font_face(cairo, font.face()->face);
  cairo_set_font_size(cairo, font.pointSize());
  cairo_font_options_t* options = unhintedOptions();
  cairo_set_font_options(cairo, options);
  cairo_font_options_destroy(options);
}

}  // namespace detail

Font::Font(std::string name, double pointSize, std::shared_ptr<detail::FontFace> face)
    : name_(std::move(name)), pointSize_(pointSize), face_(std::move(face)) {}

Font Font::systemFontOfSize(double pointSize) {
  return Font(kSystemFontName, validSize(pointSize) ? pointSize : kSystemFontSize, sharedFace(false));
}

Font Font::boldSystemFontOfSize(double pointSize) {
  return Font(kBoldSystemFontName, validSize(pointSize) ? pointSize : kSystemFontSize, sharedFace(true));
}

Font Font::preferredFontForTextStyle(std::string_view textStyle) {
  struct Style {
    std::string_view name;
    double size;
    bool bold;
  };
  static constexpr Style kStyles[] = {
      {"UICTFontTextStyleHeadline", 17, true}, {"UICTFontTextStyleSubhead", 15, false},
      {"UICTFontTextStyleFootnote", 13, false}, {"UICTFontTextStyleCaption1", 12, false},
      {"UICTFontTextStyleCaption2", 11, false},
  };
  for (const Style& style : kStyles) {
    // A name not in the table falls through to the body size and is not an error.
    if (style.name == textStyle) return style.bold ? boldSystemFontOfSize(style.size) : systemFontOfSize(style.size);
  }
  return systemFontOfSize(17);  // the body style
}

std::optional<Font> Font::fontWithName(std::string_view name, double pointSize) {
  if (name.empty() || !validSize(pointSize)) return std::nullopt;
  // The given name is kept, but it only decides between regular and bold; an unknown name still
  // gives a font.
  return Font(std::string(name), pointSize, sharedFace(nameIsBold(name)));
}

Font Font::fontWithTraits(const FontTraits& traits, double pointSize) {
  const std::shared_ptr<detail::FontFace>& face = sharedFace(traits.family, traits.bold, traits.italic);
  // Taking the face's own name makes plain sans-serif traits equal to the system font of the same
  // size.
  return Font(face->name, validSize(pointSize) ? pointSize : kSystemFontSize, face);
}

bool Font::isBold() const { return face_->bold; }
bool Font::isItalic() const { return face_->italic; }

Font Font::fontWithSize(double pointSize) const {
  // Valid sizes are raised to at least 0.5: asking for 0.2 gives 0.5, while asking for 0 keeps the
  // present size.
  const double size = validSize(pointSize) ? std::max(pointSize, 0.5) : pointSize_;
  return Font(name_, size, face_);
}

double Font::ascender() const { return extentsOf(*this).ascent; }
// Cairo gives the descent as a positive distance, so it is negated to lie below the baseline.
double Font::descender() const { return -extentsOf(*this).descent; }
// Cairo's recommended distance between baselines, which may differ from ascent plus descent.
double Font::lineHeight() const { return extentsOf(*this).height; }

bool Font::operator==(const Font& other) const {
  // Faces compare by pointer, which works because sharedFace gives out one object per family and
  // style. Two names that share a face are still different fonts.
  return name_ == other.name_ && pointSize_ == other.pointSize_ && face_ == other.face_;
}

}  // namespace plat
