#include "serviceclient/JsonWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/foundation/text/format.h"
#include "platform/foundation/text/text.h"
#include "platform/foundation/text/utf8.h"

namespace serviceclient {

namespace {

using plat::Value;

constexpr uint64_t kEveryByte = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

// True when some byte of the word is zero (exact as a yes or no).
constexpr bool hasZeroByte(uint64_t word) { return ((word - kEveryByte) & ~word & kHighBits) != 0; }

// True when some byte of the word is not copied as it is: a control byte, the
// quotation mark, the backslash, or a byte of a non-ASCII character (which is
// copied too, but only once checked).
constexpr bool needsAttention(uint64_t word) {
  return (word & kHighBits) != 0 || ((word - 0x20 * kEveryByte) & ~word & kHighBits) != 0 ||
         hasZeroByte(word ^ ('"' * kEveryByte)) || hasZeroByte(word ^ ('\\' * kEveryByte));
}

// The escape of a byte below 0x20, the quotation mark or the backslash.
void appendEscaped(unsigned char byte, std::string& into) {
  switch (byte) {
    case '"': into += "\\\""; return;
    case '\\': into += "\\\\"; return;
    case '\b': into += "\\b"; return;
    case '\t': into += "\\t"; return;
    case '\n': into += "\\n"; return;
    case '\f': into += "\\f"; return;
    case '\r': into += "\\r"; return;
    default: {
      static constexpr char kHex[] = "0123456789abcdef";
      const char escape[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 15]};
      into.append(escape, sizeof escape);
    }
  }
}

template <typename Number>
void appendChars(Number number, std::string& into) {
  char digits[32];
  const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, number);
  into.append(digits, written.ptr);
}

// Whether key `a` sorts before key `b` in UTF-16 order, without converting:
// UTF-8 bytes order like code points, and UTF-16 units differ from that only
// in placing U+E000 to U+FFFF after every character beyond U+FFFF.
bool precedesInUtf16(std::string_view a, std::string_view b) {
  const auto differ = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  if (differ.second == b.end()) return false;  // b is a prefix of a, or equal
  if (differ.first == a.end()) return true;
  // Compare the two characters that contain the first differing bytes.
  auto characterAt = [](std::string_view text, size_t offset) {
    while (offset > 0 && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) --offset;
    return plat::text::decodeUtf8At(text, offset).codePoint;
  };
  auto utf16Rank = [](char32_t c) -> char32_t {
    if (c >= 0x10000) return 0xD800 + (c - 0x10000);  // a surrogate pair, ordered by its code point
    if (c >= 0xE000) return c + 0x100000;             // after every surrogate pair
    return c;
  };
  const char32_t left = characterAt(a, static_cast<size_t>(differ.first - a.begin()));
  const char32_t right = characterAt(b, static_cast<size_t>(differ.second - b.begin()));
  return utf16Rank(left) < utf16Rank(right);
}

}  // namespace

std::optional<std::string> JsonWriter::stringWithFragment(const Value& value) {
  clearErrorTrace();
  resetDepth();
  std::string text;
  text.reserve(128);
  if (!appendValue(value, text)) return std::nullopt;
  return text;
}

std::optional<std::string> JsonWriter::stringWithObject(const Value& value) {
  if (value.isArray() || value.isDictionary()) return stringWithFragment(value);
  clearErrorTrace();
  addErrorWithCode(kJsonErrorType, "Not valid type for JSON");
  return std::nullopt;
}

bool JsonWriter::appendValue(const Value& value, std::string& into) {
  switch (value.type()) {
    case Value::Type::Dictionary: return appendDictionary(value.asDictionary(), into);
    case Value::Type::Array: return appendArray(value.asArray(), into);
    case Value::Type::String: return appendString(value.asString(), into);
    case Value::Type::Bool: into += value.asBool() ? "true" : "false"; return true;
    case Value::Type::Int:
    case Value::Type::Double:
      if (appendNumber(value, into)) return true;
      break;
    case Value::Type::Null: into += "null"; return true;
    default: break;
  }
  const std::string what = value.isDouble() ? std::string("non-finite number") : std::string(plat::typeName(value.type()));
  addErrorWithCode(kJsonErrorUnsupported, plat::format("JSON serialisation not supported for %@", what));
  return false;
}

bool JsonWriter::appendNumber(const Value& number, std::string& into) {
  // The platform's own text of the number (its stringValue), made without
  // an allocation.
  if (number.isInt()) {
    appendChars(number.asInt(), into);
    return true;
  }
  // NaN and the infinities have no JSON form; writing them would make text
  // that no parser reads back.
  if (!std::isfinite(number.asDouble())) return false;
  // A parsed number is written as it was read, every digit kept.
  if (const std::optional<std::string_view> text = number.decimalText()) {
    into += *text;
    return true;
  }
  appendChars(number.asDouble(), into);
  return true;
}

bool JsonWriter::appendArray(const Value::Array& array, std::string& into) {
  if (!enterNesting()) return false;
  into += '[';
  bool first = true;
  for (const Value& element : array) {
    if (!first) into += ',';
    first = false;
    if (humanReadable_) indent(into);
    if (!appendValue(element, into)) return false;
  }
  leaveNesting();
  if (humanReadable_ && !array.empty()) indent(into);
  into += ']';
  return true;
}

bool JsonWriter::appendDictionary(const Value::Dictionary& dictionary, std::string& into) {
  if (!enterNesting()) return false;
  into += '{';
  bool first = true;
  auto appendMember = [&](const Value::Dictionary::value_type& member) {
    if (!first) into += ',';
    first = false;
    if (humanReadable_) indent(into);
    if (!appendString(member.first, into)) return false;
    into += humanReadable_ ? " : " : ":";
    if (!appendValue(member.second, into)) {
      addErrorWithCode(kJsonErrorUnsupported, plat::format("Unsupported value for key %@ in object", member.first));
      return false;
    }
    return true;
  };
  if (sortKeys_) {
    std::vector<const Value::Dictionary::value_type*> members;
    members.reserve(dictionary.size());
    for (const auto& member : dictionary) members.push_back(&member);
    std::stable_sort(members.begin(), members.end(),
                     [](const auto* a, const auto* b) { return precedesInUtf16(a->first, b->first); });
    for (const auto* member : members) {
      if (!appendMember(*member)) return false;
    }
  } else {
    for (const auto& member : dictionary) {
      if (!appendMember(member)) return false;
    }
  }
  leaveNesting();
  if (humanReadable_ && !dictionary.empty()) indent(into);
  into += '}';
  return true;
}

bool JsonWriter::appendString(std::string_view text, std::string& into) {
  into += '"';
  // Runs of bytes that are copied as they are go in one append; most text is
  // such a run, passed over a word at a time.
  size_t runStart = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (text.size() - i >= sizeof(uint64_t)) {
      uint64_t word;
      std::memcpy(&word, text.data() + i, sizeof word);
      if (!needsAttention(word)) {
        i += sizeof word;
        continue;
      }
    }
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80) {
      // Text that is not UTF-8 would make text that is not JSON.
      const plat::text::Utf8Char character = plat::text::decodeUtf8At(text, i);
      if (!character.valid) {
        addErrorWithCode(kJsonErrorUnsupported, "JSON serialisation not supported for string that is not UTF-8");
        return false;
      }
      i += character.byteLength;
    } else if (byte < 0x20 || byte == '"' || byte == '\\') {
      into.append(text.data() + runStart, i - runStart);
      appendEscaped(byte, into);
      runStart = ++i;
    } else {
      ++i;
    }
  }
  into.append(text.data() + runStart, text.size() - runStart);
  into += '"';
  return true;
}

void JsonWriter::indent(std::string& into) const {
  into += '\n';
  into.append(depth() * 2, ' ');
}

}  // namespace serviceclient
