/*
 * Flattens a Value tree into one byte string and rebuilds it on request. pack() walks the tree
 * depth first and writes each value's tag before its content; Unpacker reads the same sequence
 * through one advancing pointer. The bytes hold no offsets or end marks, so a change to what one
 * side writes needs the matching change on the other.
 */
#include "platform/foundation/value/packed_value.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

namespace plat {
namespace {

// One tag byte starts every value; lengths and counts are unsigned LEB128,
// integers zigzag LEB128, doubles their eight bytes in the machine's order
// (the bytes never leave the process).
enum Tag : uint8_t { kAbsent, kNull, kFalse, kTrue, kInt, kDouble, kString, kData, kDate, kArray, kDictionary, kDecimal };

// Seven bits per byte, lowest first, the high bit set on every byte but the last: 300 becomes AC
// 02.
void putVarint(std::string& out, uint64_t n) {
  while (n >= 0x80) {
    out.push_back(static_cast<char>(n | 0x80));
    n >>= 7;
  }
  out.push_back(static_cast<char>(n));
}

void putDouble(std::string& out, double d) {
  char bytes[sizeof d];
  std::memcpy(bytes, &d, sizeof d);
  out.append(bytes, sizeof d);
}

void putBytes(std::string& out, const void* data, size_t size) {
  putVarint(out, size);
  out.append(static_cast<const char*>(data), size);
}

// Recurses into arrays and dictionaries, so stack use grows with the nesting of the value.
void pack(const Value& value, std::string& out) {
  switch (value.type()) {
    case Value::Type::Absent: out.push_back(kAbsent); return;
    case Value::Type::Null: out.push_back(kNull); return;
    case Value::Type::Bool: out.push_back(value.asBool() ? kTrue : kFalse); return;
    case Value::Type::Int: {
      const int64_t n = value.asInt();
      out.push_back(kInt);
      // n >> 63 is all ones for a negative number and zero otherwise, so 1 becomes 2, -1 becomes 1
      // and -2 becomes 3: numbers near zero stay short whatever their sign. The left shift is done
      // unsigned so that no large value overflows.
      putVarint(out, (static_cast<uint64_t>(n) << 1) ^ static_cast<uint64_t>(n >> 63));
      return;
    }
    case Value::Type::Double:
      // A number that carries its decimal text is stored as both double and text, so unpacking
      // loses no digit.
      if (std::optional<std::string_view> text = value.decimalText()) {
        out.push_back(kDecimal);
        putDouble(out, value.asDouble());
        putBytes(out, text->data(), text->size());
      } else {
        out.push_back(kDouble);
        putDouble(out, value.asDouble());
      }
      return;
    case Value::Type::String:
      out.push_back(kString);
      putBytes(out, value.asString().data(), value.asString().size());
      return;
    case Value::Type::Data:
      out.push_back(kData);
      putBytes(out, value.asData().data(), value.asData().size());
      return;
    case Value::Type::Date:
      out.push_back(kDate);
      putDouble(out, value.asDate().secondsSince1970);
      return;
    case Value::Type::Array:
      out.push_back(kArray);
      putVarint(out, value.asArray().size());
      for (const Value& item : value.asArray()) pack(item, out);
      return;
    case Value::Type::Dictionary:
      out.push_back(kDictionary);
      putVarint(out, value.asDictionary().size());
      for (const auto& [key, item] : value.asDictionary()) {
        // Keys are written without a tag; the reader takes them with bytes() directly.
        putBytes(out, key.data(), key.size());
        pack(item, out);
      }
      return;
  }
}

// Reads what pack() wrote; the bytes are always this process's own.
class Unpacker {
 public:
  explicit Unpacker(std::string_view bytes) : at_(bytes.data()) {}

  Value value() {
    // The tag is consumed here, so each case starts at the content.
    switch (static_cast<Tag>(*at_++)) {
      case kAbsent: return Value();
      case kNull: return Value::null();
      case kFalse: return Value(false);
      case kTrue: return Value(true);
      case kInt: {
        const uint64_t n = varint();
        // The second operand is zero for an even n and all ones for an odd one: 3 gives 1 with
        // every bit flipped, which is -2.
        return Value(static_cast<int64_t>((n >> 1) ^ (~(n & 1) + 1)));
      }
      case kDouble: return Value(readDouble());
      case kString: return Value(std::string(bytes()));
      case kData: {
        const std::string_view data = bytes();
        return Value(Data(data.begin(), data.end()));
      }
      case kDate: return Value(Date{readDouble()});
      case kArray: {
        // Sized from the count first; each recursive call then leaves the pointer at the next
        // item.
        Value::Array array(varint());
        for (Value& item : array) item = value();
        return Value(std::move(array));
      }
      case kDictionary: {
        Value::Dictionary dictionary;
        for (uint64_t left = varint(); left > 0; --left) {
          std::string key(bytes());
          // The keys were written in order: each goes at the end.
          dictionary.emplace_hint(dictionary.end(), std::move(key), value());
        }
        return Value(std::move(dictionary));
      }
      case kDecimal: {
        // Read in its own statement, because the order in which arguments are evaluated is not
        // fixed and the double precedes the text.
        const double number = readDouble();
        return Value::decimal(number, bytes());
      }
    }
    return Value();
  }

 private:
  uint64_t varint() {
    uint64_t n = 0;
    for (int shift = 0;; shift += 7) {
      const uint8_t byte = static_cast<uint8_t>(*at_++);
      // AC 02 gives 44 + (2 << 7) = 300.
      n |= static_cast<uint64_t>(byte & 0x7F) << shift;
      if (byte < 0x80) return n;
    }
  }
  double readDouble() {
    double d;
    // Copied because the double may lie at any alignment among the packed bytes.
    std::memcpy(&d, at_, sizeof d);
    at_ += sizeof d;
    return d;
  }
  std::string_view bytes() {
    const size_t size = static_cast<size_t>(varint());
    // A view into the packed bytes, valid only as long as they are.
    const std::string_view out(at_, size);
    at_ += size;
    return out;
  }

  const char* at_;
};

}  // namespace

PackedValue::PackedValue(const Value& value) {
  pack(value, bytes_);
  // The bytes are complete, so spare capacity left by the appends can go.
  bytes_.shrink_to_fit();
}

Value PackedValue::unpack() const {
  // pack() writes a tag even for an absent value; with no bytes at all there is no tag to read,
  // and the answer is an absent value.
  if (bytes_.empty()) return Value();
  return Unpacker(bytes_).value();
}

}  // namespace plat
