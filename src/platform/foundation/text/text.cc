/*
 * Measures, cuts, converts and compares text held as UTF-8. The UTF-16 functions walk the string
 * character by character and add up the units, because an offset in one encoding says nothing
 * about the other until the text before it has been read. These loops end only because each
 * decoded character moves the offset forward, even an invalid one. The case and trimming functions
 * change or remove ASCII bytes alone, so multi-byte characters pass through intact.
 */
#include "platform/foundation/text/text.h"

#include "platform/foundation/text/utf8.h"

namespace plat::text {

namespace {

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Without the limit, a very large length would wrap to an end before the start, and
// substringWithRange would compute a wrong byte count.
size_t saturatingAdd(size_t a, size_t b) { return b > static_cast<size_t>(-1) - a ? static_cast<size_t>(-1) : a + b; }

}  // namespace

size_t utf16Length(std::string_view utf8) {
  size_t units = 0;
  for (size_t offset = 0; offset < utf8.size();) {
    // An ASCII byte is one unit, so whole runs are counted without decoding. A run may reach the
    // end, where nothing is left to decode.
    const size_t ascii = asciiRunLength(utf8, offset);
    units += ascii;
    offset += ascii;
    if (offset == utf8.size()) break;
    const Utf8Char c = decodeUtf8At(utf8, offset);
    units += c.utf16Units();
    offset += c.byteLength;
  }
  return units;
}

size_t utf8OffsetOfUtf16(std::string_view utf8, size_t utf16Offset) {
  size_t units = 0;
  for (size_t offset = 0; offset < utf8.size();) {
    const Utf8Char c = decodeUtf8At(utf8, offset);
    // In "a", U+1F600, "b" the middle character takes units 1 and 2: offset 2 gives 1 + 2 > 2 and
    // returns byte 1, its start, while offset 3 returns byte 5.
    if (units + c.utf16Units() > utf16Offset) return offset;
    units += c.utf16Units();
    offset += c.byteLength;
  }
  return utf8.size();
}

std::string substringWithRange(std::string_view utf8, Range range) {
  const size_t begin = utf8OffsetOfUtf16(utf8, range.location);
  const size_t end = utf8OffsetOfUtf16(utf8, saturatingAdd(range.location, range.length));
  return std::string(utf8.substr(begin, end - begin));
}

Range rangeOfString(std::string_view utf8, std::string_view needle) {
  if (needle.empty()) return {kNotFound, 0};
  // Compares bytes, so differently composed forms of a letter do not match. A well-formed needle
  // can match only at a character's start, which lets the text before it be measured alone.
  const size_t found = utf8.find(needle);
  if (found == std::string_view::npos) return {kNotFound, 0};
  return {utf16Length(utf8.substr(0, found)), utf16Length(needle)};
}

std::u16string toUtf16(std::string_view utf8) {
  std::u16string out;
  // Enough for any input, as no character takes more UTF-16 units than UTF-8 bytes.
  out.reserve(utf8.size());
  for (size_t offset = 0; offset < utf8.size();) {
    const Utf8Char c = decodeUtf8At(utf8, offset);
    if (c.codePoint > 0xFFFF) {
      // U+1F600 leaves 0xF600, whose upper bits 0x3D and lower ten bits 0x200 give the pair D83D
      // DE00.
      const char32_t v = c.codePoint - 0x10000;
      out += static_cast<char16_t>(0xD800 + (v >> 10));
      out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    } else {
      out += static_cast<char16_t>(c.codePoint);
    }
    offset += c.byteLength;
  }
  return out;
}

std::string fromUtf16(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    const char16_t unit = utf16[i];
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool nextIsLow = i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF;
    if (high && nextIsLow) {
      // Reverses the split in toUtf16; the low half is then skipped, or it would be written again
      // as unpaired.
      appendUtf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
      ++i;
    } else {
      appendUtf8(out, unit);  // an unpaired surrogate becomes U+FFFD
    }
  }
  return out;
}

bool isValidUtf8(std::string_view bytes) {
  for (size_t offset = 0; offset < bytes.size();) {
    offset += asciiRunLength(bytes, offset);
    if (offset == bytes.size()) break;
    const Utf8Char c = decodeUtf8At(bytes, offset);
    if (!c.valid) return false;
    offset += c.byteLength;
  }
  return true;
}

std::string truncateToUtf8Bytes(std::string_view utf8, size_t maxBytes) {
  if (utf8.size() <= maxBytes) return std::string(utf8);
  size_t end = 0;
  while (end < utf8.size()) {
    // With maxBytes 2, an "a" followed by a two-byte character is cut after the "a", as the next
    // end would be 3.
    const size_t next = end + decodeUtf8At(utf8, end).byteLength;
    if (next > maxBytes) break;
    end = next;
  }
  return std::string(utf8.substr(0, end));
}

std::string toLower(std::string_view ascii) {
  std::string out(ascii);
  for (char& c : out) c = lowerAscii(c);
  return out;
}

std::string toUpper(std::string_view ascii) {
  std::string out(ascii);
  for (char& c : out) c = upperAscii(c);
  return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // Folding ASCII letters keeps the length, so different sizes can never match.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

bool hasPrefix(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }

bool hasSuffix(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

std::string trimWhitespace(std::string_view s) {
  // For text that is all white space, begin reaches end and the result is empty.
  size_t begin = 0;
  size_t end = s.size();
  while (begin < end && isAsciiSpace(s[begin])) ++begin;
  while (end > begin && isAsciiSpace(s[end - 1])) --end;
  return std::string(s.substr(begin, end - begin));
}

}  // namespace plat::text
