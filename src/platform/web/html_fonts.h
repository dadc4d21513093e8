#pragma once
// The fonts of a laid-out page. The layout names a font by its CSS family
// list, size, weight, slant and decorations; each becomes a platform font,
// with the whole-pixel metrics and word widths the layout works in.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/graphics/font.h"

namespace plat::web {

// CSS text decorations of a font (combinable bits, as the layout passes them).
inline constexpr unsigned kDecorationUnderline = 1;
inline constexpr unsigned kDecorationLineThrough = 2;
inline constexpr unsigned kDecorationOverline = 4;

struct HtmlFontMetrics {
  int ascent = 0;
  int descent = 0;  // below the baseline, positive
  int height = 0;   // the font's normal line height
  int xHeight = 0;
};

struct HtmlFont {
  Font font;
  unsigned decoration = 0;
  HtmlFontMetrics metrics;
  // Widths of the words measured so far, in whole pixels.
  std::unordered_map<std::string, int> widths;
};

// The platform family a CSS family list asks for: the first family it names
// that maps to one (generic names, and the usual serif and monospaced faces);
// sans-serif when none does.
FontFamily fontFamilyFor(std::string_view cssFamilies);

// Main thread only, like the layout that uses it.
class HtmlFonts {
 public:
  // A handle for the layout (never 0) to a font of `size` CSS pixels.
  // Weights of 600 and above are bold.
  uintptr_t create(std::string_view cssFamilies, int size, int weight, bool italic, unsigned decoration);
  void release(uintptr_t handle);
  // Null for an unknown handle.
  HtmlFont* find(uintptr_t handle);
  // The advance of `text` in whole pixels (0 for an unknown handle).
  int textWidth(std::string_view text, uintptr_t handle);

 private:
  std::map<uintptr_t, std::unique_ptr<HtmlFont>> fonts_;
  uintptr_t next_ = 1;
};

}  // namespace plat::web
