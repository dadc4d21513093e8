#include "serviceclient/JsonWriter.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "platform/foundation/text/format.h"
#include "platform/foundation/text/text.h"

namespace serviceclient {

namespace {

using plat::Value;

bool needsEscaping(unsigned char byte) { return byte < 0x20 || byte == '"' || byte == '\\'; }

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
    case Value::Type::Int: into += value.stringValue(); return true;
    case Value::Type::Double:
      // NaN and the infinities have no JSON form; writing them would make
      // text that no parser reads back.
      if (!std::isfinite(value.asDouble())) break;
      into += value.stringValue();
      return true;
    case Value::Type::Null: into += "null"; return true;
    default: break;
  }
  const std::string what = value.isDouble() ? std::string("non-finite number") : std::string(plat::typeName(value.type()));
  addErrorWithCode(kJsonErrorUnsupported, plat::format("JSON serialisation not supported for %@", what));
  return false;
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
  const char* separator = humanReadable_ ? " : " : ":";
  std::vector<const Value::Dictionary::value_type*> members;
  members.reserve(dictionary.size());
  for (const auto& member : dictionary) members.push_back(&member);
  if (sortKeys_) {
    std::stable_sort(members.begin(), members.end(), [](const auto* a, const auto* b) {
      return plat::text::toUtf16(a->first) < plat::text::toUtf16(b->first);
    });
  }
  bool first = true;
  for (const auto* member : members) {
    if (!first) into += ',';
    first = false;
    if (humanReadable_) indent(into);
    if (!appendString(member->first, into)) return false;
    into += separator;
    if (!appendValue(member->second, into)) {
      addErrorWithCode(kJsonErrorUnsupported, plat::format("Unsupported value for key %@ in object", member->first));
      return false;
    }
  }
  leaveNesting();
  if (humanReadable_ && !dictionary.empty()) indent(into);
  into += '}';
  return true;
}

bool JsonWriter::appendString(const std::string& text, std::string& into) {
  // Text that is not UTF-8 would make text that is not JSON.
  if (!plat::text::isValidUtf8(text)) {
    addErrorWithCode(kJsonErrorUnsupported, "JSON serialisation not supported for string that is not UTF-8");
    return false;
  }
  into += '"';
  const bool plain = std::none_of(text.begin(), text.end(),
                                  [](char c) { return needsEscaping(static_cast<unsigned char>(c)); });
  if (plain) {
    into += text;
    into += '"';
    return true;
  }
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (byte) {
      case '"': into += "\\\""; break;
      case '\\': into += "\\\\"; break;
      case '\b': into += "\\b"; break;
      case '\t': into += "\\t"; break;
      case '\n': into += "\\n"; break;
      case '\f': into += "\\f"; break;
      case '\r': into += "\\r"; break;
      default:
        if (byte < 0x20) {
          into += plat::format("\\u%04x", static_cast<unsigned>(byte));
        } else {
          into += c;
        }
    }
  }
  into += '"';
  return true;
}

void JsonWriter::indent(std::string& into) const {
  into += '\n';
  into.append(depth() * 2, ' ');
}

}  // namespace serviceclient
