/*
 * Turns CSS font requests into platform fonts held under numeric handles. Creating one picks a
 * family from the CSS list and rounds the metrics to whole pixels. Measuring looks the handle up
 * and remembers each width beside its font, so releasing the handle drops those widths too.
 */
#include "platform/web/html_fonts.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/foundation/text/text.h"
#include "platform/graphics/text_layout.h"

namespace plat::web {

namespace {

// The x-height of the DejaVu faces, as a share of the font size.
constexpr double kXHeightRatio = 0.55;

// Trims inside the quotes as well as outside. The length check keeps a lone quote mark from
// counting as both opening and closing quote.
std::string unquoted(std::string_view name) {
  std::string trimmed = text::trimWhitespace(name);
  if (trimmed.size() >= 2 && (trimmed.front() == '"' || trimmed.front() == '\'') && trimmed.back() == trimmed.front()) {
    return text::trimWhitespace(std::string_view(trimmed).substr(1, trimmed.size() - 2));
  }
  return trimmed;
}

std::optional<FontFamily> familyNamed(std::string_view name) {
  const std::string lower = text::toLower(name);
  for (const char* serif : {"serif", "times", "times new roman", "georgia", "dejavu serif", "palatino", "garamond"}) {
    if (lower == serif) return FontFamily::Serif;
  }
  for (const char* mono : {"monospace", "courier", "courier new", "menlo", "monaco", "consolas", "dejavu sans mono",
                           "ui-monospace", "sfmono-regular"}) {
    if (lower == mono) return FontFamily::Monospace;
  }
  for (const char* sans : {"sans-serif", "helvetica", "helvetica neue", "arial", "dejavu sans", "system-ui",
                           "-apple-system", "blinkmacsystemfont", "roboto", "verdana", "tahoma"}) {
    if (lower == sans) return FontFamily::SansSerif;
  }
  return std::nullopt;
}

}  // namespace

// For "Foo, 'Courier New', serif", Foo maps to nothing and Courier New ends the search with
// Monospace. An empty list makes one pass that matches nothing.
FontFamily fontFamilyFor(std::string_view cssFamilies) {
  size_t start = 0;
  while (start <= cssFamilies.size()) {
    const size_t comma = std::min(cssFamilies.find(',', start), cssFamilies.size());
    if (std::optional<FontFamily> family = familyNamed(unquoted(cssFamilies.substr(start, comma - start)))) {
      return *family;
    }
    start = comma + 1;
  }
  return FontFamily::SansSerif;
}

uintptr_t HtmlFonts::create(std::string_view cssFamilies, int size, int weight, bool italic, unsigned decoration) {
  auto entry = std::make_unique<HtmlFont>(HtmlFont{
      Font::fontWithTraits(FontTraits{fontFamilyFor(cssFamilies), weight >= 600, italic}, std::max(size, 1)),
      decoration,
      {},
      {}});
  const Font& font = entry->font;
  entry->metrics.ascent = static_cast<int>(std::lround(font.ascender()));
  entry->metrics.descent = static_cast<int>(std::lround(-font.descender()));
  entry->metrics.height = static_cast<int>(std::lround(font.lineHeight()));
  entry->metrics.xHeight = static_cast<int>(std::lround(font.pointSize() * kXHeightRatio));
  // Handles count up and are not reused, so a released one finds nothing rather than a newer font.
  const uintptr_t handle = next_++;
  fonts_.emplace(handle, std::move(entry));
  return handle;
}

void HtmlFonts::release(uintptr_t handle) { fonts_.erase(handle); }

// Each font has its own allocation, so the pointer stays good until this handle is released,
// whatever other fonts come and go.
HtmlFont* HtmlFonts::find(uintptr_t handle) {
  auto found = fonts_.find(handle);
  return found == fonts_.end() ? nullptr : found->second.get();
}

int HtmlFonts::textWidth(std::string_view text, uintptr_t handle) {
  HtmlFont* entry = find(handle);
  if (!entry) return 0;
  auto known = entry->widths.find(std::string(text));
  if (known != entry->widths.end()) return known->second;
  // The text is rounded as a whole, so pieces need not add up: two advances of 10.4 give 10 each,
  // while 20.8 gives 21.
  const int width = static_cast<int>(std::lround(plat::textWidth(text, entry->font)));
  entry->widths.emplace(std::string(text), width);
  return width;
}

}  // namespace plat::web
