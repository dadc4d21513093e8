/*
 * Scans UTF-8 for code points in right-to-left blocks and, only when one is found, decodes the
 * line, lets FriBidi reorder it and encodes the result back to UTF-8.
 */
#include "platform/graphics/bidi.h"

#include <fribidi.h>

#include <vector>

#include "platform/foundation/text/utf8.h"

namespace plat::detail {

namespace {

bool isRightToLeft(char32_t c) {
  // Whole blocks are tested, not each character's direction, so an Arabic-Indic digit such as
  // U+0660 counts too.
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
         (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
}

}  // namespace

bool hasRightToLeftCharacters(std::string_view utf8) {
  for (size_t offset = 0; offset < utf8.size();) {
    const text::Utf8Char c = text::decodeUtf8At(utf8, offset);
    if (isRightToLeft(c.codePoint)) return true;
    offset += c.byteLength;
  }
  return false;
}

std::string visualOrder(std::string_view utf8) {
  if (!hasRightToLeftCharacters(utf8)) return std::string(utf8);
  std::vector<FriBidiChar> logical;
  logical.reserve(utf8.size());
  for (size_t offset = 0; offset < utf8.size();) {
    const text::Utf8Char c = text::decodeUtf8At(utf8, offset);
    logical.push_back(c.codePoint);
    offset += c.byteLength;
  }
  std::vector<FriBidiChar> visual(logical.size() + 1);
  // The neutral direction makes FriBidi work out the paragraph's direction from the text itself.
  FriBidiParType direction = FRIBIDI_PAR_ON;
  if (!fribidi_log2vis(logical.data(), static_cast<FriBidiStrIndex>(logical.size()), &direction, visual.data(),
                       nullptr, nullptr, nullptr)) {
    // A failed reordering still gives text to draw, in reading order.
    return std::string(utf8);
  }
  std::string drawn;
  drawn.reserve(utf8.size());
  // FriBidi yields one output per input character, fillers included, so the input's length bounds
  // the loop.
  for (size_t i = 0; i < logical.size(); ++i) {
    // Arabic shaping leaves zero-width fillers where ligatures joined letters.
    if (visual[i] == 0xFEFF) continue;
    text::appendUtf8(drawn, visual[i]);
  }
  return drawn;
}

}  // namespace plat::detail
