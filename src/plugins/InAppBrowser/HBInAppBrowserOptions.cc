/*
 * Turns one options text into a filled HBInAppBrowserOptions. parseOptions starts from the
 * defaults, cuts the text at commas and each piece at its equals signs, and passes the lower-case
 * key with the value as written to setOption. That looks the key up in two tables of setter
 * pointers and converts the value only for the boolean ones. Input that does not fit is dropped
 * without an error.
 */
#include "plugins/InAppBrowser/HBInAppBrowserOptions.h"

#include <charconv>
#include <vector>

#include "platform/foundation/text/text.h"

namespace {

// The pieces are views into `text`, so they must not outlive it. Empty pieces are kept: "a,,b"
// gives "a", "" and "b", and an empty text gives one empty piece.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (true) {
    const size_t at = text.find(separator, start);
    pieces.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return pieces;
    start = at + 1;
  }
}

// A decimal number, as a number formatter reads one: an optional sign,
// digits, and an optional fraction.
std::optional<double> readNumber(const std::string& text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  size_t digits = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) ++digits;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) ++digits;
  }
  // The scan must have met a digit and used up the whole text: "1.", ".5" and "-2" pass, while
  // ".", "1e3" and "5px" do not.
  if (digits == 0 || i != text.size()) return std::nullopt;
  // from_chars accepts a minus sign but no plus sign, so a leading plus is stepped over. text[0]
  // exists here because a digit was found.
  const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
  double value = 0;
  const auto result = std::from_chars(begin, text.data() + text.size(), value);
  if (result.ec != std::errc()) return std::nullopt;
  return value;
}

// The value of a boolean option: yes or no, or a number.
std::optional<bool> readBoolean(const std::string& value) {
  const std::string lower = plat::text::toLower(value);
  if (lower == "yes") return true;
  if (lower == "no") return false;
  if (std::optional<double> number = readNumber(lower)) return *number != 0;
  return std::nullopt;
}

struct BooleanOption {
  const char* key;
  void (HBInAppBrowserOptions::*set)(bool);
};
struct TextOption {
  const char* key;
  void (HBInAppBrowserOptions::*set)(std::optional<std::string>);
};

// Keys in both tables must be lower case, since parseOptions lowers the page's keys before they
// are compared.
constexpr BooleanOption kBooleanOptions[] = {
    {"location", &HBInAppBrowserOptions::setLocation},
    {"toolbar", &HBInAppBrowserOptions::setToolbar},
    {"clearcache", &HBInAppBrowserOptions::setClearcache},
    {"clearsessioncache", &HBInAppBrowserOptions::setClearsessioncache},
    {"enableviewportscale", &HBInAppBrowserOptions::setEnableviewportscale},
    {"mediaplaybackrequiresuseraction", &HBInAppBrowserOptions::setMediaplaybackrequiresuseraction},
    {"allowinlinemediaplayback", &HBInAppBrowserOptions::setAllowinlinemediaplayback},
    {"keyboarddisplayrequiresuseraction", &HBInAppBrowserOptions::setKeyboarddisplayrequiresuseraction},
    {"suppressesincrementalrendering", &HBInAppBrowserOptions::setSuppressesincrementalrendering},
    {"hidden", &HBInAppBrowserOptions::setHidden},
    {"disallowoverscroll", &HBInAppBrowserOptions::setDisallowoverscroll},
};
constexpr TextOption kTextOptions[] = {
    {"closebuttoncaption", &HBInAppBrowserOptions::setClosebuttoncaption},
    {"toolbarposition", &HBInAppBrowserOptions::setToolbarposition},
    {"presentationstyle", &HBInAppBrowserOptions::setPresentationstyle},
    {"transitionstyle", &HBInAppBrowserOptions::setTransitionstyle},
};

}  // namespace

HBInAppBrowserOptions HBInAppBrowserOptions::parseOptions(std::string_view options) {
  HBInAppBrowserOptions parsed;
  for (std::string_view pair : split(options, ',')) {
    const std::vector<std::string_view> parts = split(pair, '=');
    // "hidden" gives one part and "a=b=c" three, so both are skipped; "closebuttoncaption=" gives
    // two.
    if (parts.size() != 2) continue;
    parsed.setOption(plat::text::toLower(std::string(parts[0])), std::string(parts[1]));
  }
  return parsed;
}

// A key given twice is set twice, so the last readable value wins: "hidden=yes,hidden=maybe" stays
// yes.
void HBInAppBrowserOptions::setOption(const std::string& key, const std::string& value) {
  for (const BooleanOption& option : kBooleanOptions) {
    if (key != option.key) continue;
    // Text that is neither yes, no nor a number would otherwise be read as
    // some boolean by accident; the default stands.
    const std::optional<bool> flag = readBoolean(value);
    if (flag) (this->*option.set)(*flag);
    return;
  }
  for (const TextOption& option : kTextOptions) {
    if (key != option.key) continue;
    (this->*option.set)(value);
    return;
  }
}
