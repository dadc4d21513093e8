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
#include "serviceclient/JsonOutput.h"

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

using namespace std::string_view_literals;

// The escape of a byte below 0x20, the quotation mark or the backslash.
void appendEscaped(unsigned char byte, JsonOutput& into) {
  switch (byte) {
    case '"': into.put("\\\""sv); return;
    case '\\': into.put("\\\\"sv); return;
    case '\b': into.put("\\b"sv); return;
    case '\t': into.put("\\t"sv); return;
    case '\n': into.put("\\n"sv); return;
    case '\f': into.put("\\f"sv); return;
    case '\r': into.put("\\r"sv); return;
    default: {
      static constexpr char kHex[] = "0123456789abcdef";
      const char escape[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 15]};
      into.put(std::string_view(escape, sizeof escape));
    }
  }
}

template <typename Number>
void appendChars(Number number, JsonOutput& into) {
  // Enough for any int64_t and for the shortest form of any double.
  constexpr size_t kMaxChars = 32;
  char* at = into.reserve(kMaxChars);
  const std::to_chars_result written = std::to_chars(at, at + kMaxChars, number);
  into.advance(static_cast<size_t>(written.ptr - at));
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
  JsonOutput text(128);
  if (!appendValue(value, text)) return std::nullopt;
  return text.take();
}

std::optional<std::string> JsonWriter::stringWithObject(const Value& value) {
  if (value.isArray() || value.isDictionary()) return stringWithFragment(value);
  clearErrorTrace();
  addErrorWithCode(kJsonErrorType, "Not valid type for JSON");
  return std::nullopt;
}

bool JsonWriter::appendValue(const Value& value, JsonOutput& into) {
  switch (value.type()) {
    case Value::Type::Dictionary: return appendDictionary(value.asDictionary(), into);
    case Value::Type::Array: return appendArray(value.asArray(), into);
    case Value::Type::String: return appendString(value.asString(), into);
    case Value::Type::Bool: into.put(value.asBool() ? "true"sv : "false"sv); return true;
    case Value::Type::Int:
    case Value::Type::Double:
      if (appendNumber(value, into)) return true;
      break;
    case Value::Type::Null: into.put("null"sv); return true;
    default: break;
  }
  const std::string what = value.isDouble() ? std::string("non-finite number") : std::string(plat::typeName(value.type()));
  addErrorWithCode(kJsonErrorUnsupported, plat::format("JSON serialisation not supported for %@", what));
  return false;
}

bool JsonWriter::appendNumber(const Value& number, JsonOutput& into) {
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
    into.put(*text);
    return true;
  }
  appendChars(number.asDouble(), into);
  return true;
}

inline bool JsonWriter::appendArray(const Value::Array& array, JsonOutput& into) {
  if (!enterNesting()) return false;
  into.put('[');
  bool first = true;
  for (const Value& element : array) {
    if (!first) into.put(',');
    first = false;
    if (humanReadable_) indent(into);
    if (!appendValue(element, into)) return false;
  }
  leaveNesting();
  if (humanReadable_ && !array.empty()) indent(into);
  into.put(']');
  return true;
}

inline bool JsonWriter::appendMember(const Value::Dictionary::value_type& member, bool first, JsonOutput& into) {
  if (!first) into.put(',');
  if (humanReadable_) indent(into);
  if (!appendString(member.first, into)) return false;
  into.put(humanReadable_ ? " : "sv : ":"sv);
  if (!appendValue(member.second, into)) return memberFailed(member.first);
  return true;
}

bool JsonWriter::memberFailed(const std::string& key) {
  addErrorWithCode(kJsonErrorUnsupported, plat::format("Unsupported value for key %@ in object", key));
  return false;
}

bool JsonWriter::appendMembersSorted(const Value::Dictionary& dictionary, JsonOutput& into) {
  std::vector<const Value::Dictionary::value_type*> members;
  members.reserve(dictionary.size());
  for (const auto& member : dictionary) members.push_back(&member);
  std::stable_sort(members.begin(), members.end(),
                   [](const auto* a, const auto* b) { return precedesInUtf16(a->first, b->first); });
  bool first = true;
  for (const auto* member : members) {
    if (!appendMember(*member, first, into)) return false;
    first = false;
  }
  return true;
}

inline bool JsonWriter::appendDictionary(const Value::Dictionary& dictionary, JsonOutput& into) {
  if (!enterNesting()) return false;
  into.put('{');
  if (sortKeys_) {
    if (!appendMembersSorted(dictionary, into)) return false;
  } else {
    bool first = true;
    for (const auto& member : dictionary) {
      if (!appendMember(member, first, into)) return false;
      first = false;
    }
  }
  leaveNesting();
  if (humanReadable_ && !dictionary.empty()) indent(into);
  into.put('}');
  return true;
}

bool JsonWriter::appendString(std::string_view text, JsonOutput& into) {
  into.put('"');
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
      into.put(text.substr(runStart, i - runStart));
      appendEscaped(byte, into);
      runStart = ++i;
    } else {
      ++i;
    }
  }
  into.put(text.substr(runStart));
  into.put('"');
  return true;
}

void JsonWriter::indent(JsonOutput& into) const {
  const size_t spaces = depth() * 2;
  char* at = into.reserve(1 + spaces);
  at[0] = '\n';
  std::memset(at + 1, ' ', spaces);
  into.advance(1 + spaces);
}

}  // namespace serviceclient
