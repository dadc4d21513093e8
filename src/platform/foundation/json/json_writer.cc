/*
 * Turns a Value tree into JSON text in two passes. The first walks the tree looking for a reason
 * it cannot be written; only when it finds none does the second append text to a single string.
 * Because the checks come first, the writing pass has no failure path, and a caller gets either
 * the whole text or an error. Both passes recurse once per container level, so the depth limit
 * enforced by the first also bounds the second.
 */
#include <charconv>
#include <cmath>

#include "platform/foundation/json/json.h"
#include "platform/foundation/json/json_limits.h"
#include "platform/foundation/text/text.h"

namespace plat::json {

namespace {

// Why a value cannot be written, as the error's description says it.
std::optional<std::string> unwritableReason(const Value& value, int depth) {
  switch (value.type()) {
    case Value::Type::Null:
    case Value::Type::Bool:
    case Value::Type::Int:
      return std::nullopt;
    case Value::Type::Double: {
      const double d = value.asDouble();
      if (std::isnan(d)) return "Invalid number value (NaN) in JSON write";
      if (std::isinf(d)) return "Invalid number value (infinite) in JSON write";
      return std::nullopt;
    }
    case Value::Type::String:
      if (!text::isValidUtf8(value.asString())) return "Invalid string in JSON write (not UTF-8)";
      return std::nullopt;
    case Value::Type::Array:
    case Value::Type::Dictionary:
      break;
    // Absent, data and date values end up here, since JSON has no form for them.
    default:
      return std::string("Invalid type in JSON write (") + typeName(value.type()) + ")";
  }
  // The depth counts the containers around this value, 0 for the root, so exactly kMaxNestingDepth
  // nested containers pass and one more fails, even an empty one. Scalars have already returned
  // and are not limited. Testing before the recursion below keeps a very deep tree from exhausting
  // the stack.
  if (depth >= kMaxNestingDepth) {
    return "Invalid JSON write: nesting deeper than " + std::to_string(kMaxNestingDepth) + " levels";
  }
  if (value.isArray()) {
    for (const Value& item : value.asArray()) {
      // The first fault in iteration order ends the walk and becomes the whole error description.
      if (auto reason = unwritableReason(item, depth + 1)) return reason;
    }
    return std::nullopt;
  }
  for (const auto& [key, item] : value.asDictionary()) {
    if (!text::isValidUtf8(key)) return "Invalid string in JSON write (not UTF-8)";
    if (auto reason = unwritableReason(item, depth + 1)) return reason;
  }
  return std::nullopt;
}

std::optional<std::string> topLevelReason(const Value& value, bool allowFragments) {
  if (!allowFragments && !value.isArray() && !value.isDictionary()) {
    // These types can't be written at any level, so the reason names the type instead of blaming
    // its position at the top.
    if (value.isAbsent() || value.isData() || value.isDate()) return unwritableReason(value, 0);
    return "Invalid top-level type in JSON write";
  }
  return unwritableReason(value, 0);
}

// Writes an already-checked value; the checks above guarantee every case here is writable.
class Writer {
 public:
  explicit Writer(bool pretty) : pretty_(pretty) {}

  // Moves the text out, so call it once, after the last write.
  std::string take() { return std::move(out_); }

  // Here the depth only sets the indentation; the limit was enforced by unwritableReason.
  void write(const Value& value, int depth) {
    switch (value.type()) {
      case Value::Type::Null: out_ += "null"; break;
      case Value::Type::Bool: out_ += value.asBool() ? "true" : "false"; break;
      case Value::Type::Int: out_ += std::to_string(value.asInt()); break;
      case Value::Type::Double: writeDouble(value.asDouble()); break;
      case Value::Type::String: writeString(value.asString()); break;
      case Value::Type::Array: writeArray(value.asArray(), depth); break;
      case Value::Type::Dictionary: writeDictionary(value.asDictionary(), depth); break;
      default: break;
    }
  }

 private:
  void writeDouble(double d) {
    // The shortest text that reads back as the same double; integral values
    // come out without a fraction ("2").
    char buffer[64];
    // to_chars ignores the locale, so the decimal separator is always a point. It writes no
    // terminating NUL, which is why the end comes from result.ptr. The shortest form of a double
    // needs about 24 characters at most, well within the buffer.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
    out_.append(buffer, result.ptr);
  }

  void writeString(const std::string& s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out_ += '"';
    for (char ch : s) {
      // Where char is signed, bytes of multi-byte UTF-8 sequences are negative and would pass the
      // control character test below; the unsigned copy prevents that.
      const auto c = static_cast<unsigned char>(ch);
      // Each continue moves the for loop on to the next byte, so a character with a short escape
      // never reaches the code after the switch.
      switch (ch) {
        case '"': out_ += "\\\""; continue;
        case '\\': out_ += "\\\\"; continue;
        case '\n': out_ += "\\n"; continue;
        case '\r': out_ += "\\r"; continue;
        case '\t': out_ += "\\t"; continue;
        case '\b': out_ += "\\b"; continue;
        case '\f': out_ += "\\f"; continue;
        default: break;
      }
      if (c < 0x20) {
        out_ += "\\u00";
        out_ += kHex[c >> 4];
        out_ += kHex[c & 0x0F];
      } else {
        out_ += ch;
      }
    }
    out_ += '"';
  }

  void writeArray(const Value::Array& items, int depth) {
    // Without this case, pretty output would put a line break between the brackets.
    if (items.empty()) {
      out_ += "[]";
      return;
    }
    out_ += '[';
    for (size_t i = 0; i < items.size(); ++i) {
      if (i > 0) out_ += ',';
      // Items sit one level deeper than the brackets: pretty output of [1,2] at depth 0 puts 1 and
      // 2 on lines of their own, indented by two spaces, and the closing bracket at the margin.
      newline(depth + 1);
      write(items[i], depth + 1);
    }
    newline(depth);
    out_ += ']';
  }

  void writeDictionary(const Value::Dictionary& entries, int depth) {
    if (entries.empty()) {
      out_ += "{}";
      return;
    }
    out_ += '{';
    bool first = true;
    // Entries come out in the dictionary's own iteration order; no sorting happens here.
    for (const auto& [key, item] : entries) {
      if (!first) out_ += ',';
      first = false;
      newline(depth + 1);
      writeString(key);
      out_ += pretty_ ? " : " : ":";
      write(item, depth + 1);
    }
    newline(depth);
    out_ += '}';
  }

  void newline(int depth) {
    if (!pretty_) return;
    out_ += '\n';
    out_.append(static_cast<size_t>(depth) * 2, ' ');
  }

  bool pretty_;
  std::string out_;
};

}  // namespace

// Runs the same check as write(), so true means that write() with the same allowFragments setting
// returns text.
bool isValidJSONObject(const Value& value, bool allowFragments) {
  return !topLevelReason(value, allowFragments).has_value();
}

// The error pointer may be null, and what it points to is left untouched on success.
std::optional<std::string> write(const Value& value, WriteOptions options, Error* error) {
  if (auto reason = topLevelReason(value, options.allowFragments)) {
    if (error) *error = Error{kErrorDomain, kErrorCodeWrite, Value::dictionary({{kLocalizedDescriptionKey, *reason}})};
    return std::nullopt;
  }
  Writer writer(options.pretty);
  writer.write(value, 0);
  return writer.take();
}

}  // namespace plat::json
