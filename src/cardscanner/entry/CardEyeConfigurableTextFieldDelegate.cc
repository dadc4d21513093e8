#include "cardscanner/entry/CardEyeConfigurableTextFieldDelegate.h"

#include <algorithm>

#include "platform/device/system_sound.h"
#include "platform/foundation/text/utf8.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/table_view.h"

namespace {

bool isDigit(char32_t c) { return c >= '0' && c <= '9'; }

// Calls `visit` with each character of `text` and the UTF-16 offset after it,
// until it answers false.
template <typename Visit>
void forEachCharacter(std::string_view text, Visit visit) {
  size_t utf16Offset = 0;
  for (size_t offset = 0; offset < text.size();) {
    const plat::text::Utf8Char c = plat::text::decodeUtf8At(text, offset);
    offset += c.byteLength;
    utf16Offset += c.codePoint > 0xFFFF ? 2 : 1;
    if (!visit(c.codePoint, utf16Offset)) return;
  }
}

}  // namespace

std::string CardEyeDigitsOf(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits += c;
  }
  return digits;
}

size_t CardEyeConfigurableTextFieldDelegate::lengthOfString(std::string_view text, plat::text::Range range,
                                                           std::string_view replacement) {
  const size_t length = plat::text::utf16Length(text);
  return length - std::min(range.length, length) + plat::text::utf16Length(replacement);
}

bool CardEyeConfigurableTextFieldDelegate::containsNumbersOnly(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

size_t CardEyeConfigurableTextFieldDelegate::nonDigitsInTextField(const plat::TextField& field, size_t offset) {
  size_t nonDigits = 0;
  forEachCharacter(field.text(), [&](char32_t c, size_t after) {
    if (after > offset) return false;
    if (!isDigit(c)) ++nonDigits;
    return true;
  });
  return nonDigits;
}

size_t CardEyeConfigurableTextFieldDelegate::positionInTextField(const plat::TextField& field, size_t digits) {
  if (digits == 0) return 0;
  size_t position = field.endOfDocument();
  size_t seen = 0;
  forEachCharacter(field.text(), [&](char32_t c, size_t after) {
    if (isDigit(c) && ++seen == digits) {
      position = after;
      return false;
    }
    return true;
  });
  return position;
}

void CardEyeConfigurableTextFieldDelegate::getSelectionInTextField(const plat::TextField& field,
                                                                   std::optional<plat::TextRange> range,
                                                                   size_t* start, size_t* end) {
  if (!range) return;
  *start = range->start - nonDigitsInTextField(field, range->start);
  *end = range->end - nonDigitsInTextField(field, range->end);
}

void CardEyeConfigurableTextFieldDelegate::vibrate() { plat::SystemSounds::shared().play(plat::kSystemSoundIDVibrate); }

void CardEyeConfigurableTextFieldDelegate::textFieldDidBeginEditing(plat::TextField& field) {
  // The field's row is the first table cell above it (or, outside a table,
  // the view right below the scroll view); from the first table view
  // upwards, the nearest scroll view that scrolls brings the row into view
  // with 10 points of room above and below. A table that does not scroll
  // itself (the entry screen's) passes the question on to its scroll view.
  plat::View* cell = nullptr;
  bool pastTable = false;
  plat::View* row = &field;
  for (plat::View* view = field.superview(); view; row = view, view = view->superview()) {
    if (!cell && dynamic_cast<plat::TableViewCell*>(view)) cell = view;
    if (dynamic_cast<plat::TableView*>(view)) pastTable = true;
    auto* scrollView = dynamic_cast<plat::ScrollView*>(view);
    if (!scrollView || !scrollView->isScrollEnabled()) continue;
    if (cell && !pastTable) continue;  // a scroll view inside the cell
    plat::View* shown = cell ? cell : row;
    plat::Rect rect = shown->convertRectToView(shown->bounds(), scrollView);
    rect = plat::Rect(rect.minX(), rect.minY() - 10, rect.width(), rect.height() + 20);
    scrollView->scrollRectToVisible(rect);
    return;
  }
}

bool CardEyeConfigurableTextFieldDelegate::shouldChangeCharactersInRange(plat::TextField& field,
                                                                        plat::text::Range range,
                                                                        const std::string& replacement) {
  bool allowed = true;
  if (numbersOnly_ && !containsNumbersOnly(replacement)) {
    allowed = false;
  } else if (maxLength_ > 0 && lengthOfString(field.text(), range, replacement) > static_cast<size_t>(maxLength_)) {
    allowed = false;
  }
  if (!allowed) vibrate();
  return allowed;
}

bool CardEyeConfigurableTextFieldDelegate::textFieldShouldReturn(plat::TextField& field) {
  (void)field.resignFirstResponder();
  return true;
}
