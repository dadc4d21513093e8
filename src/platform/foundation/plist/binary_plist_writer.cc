#include "platform/foundation/plist/binary_plist_writer.h"

#include <algorithm>
#include <bit>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/plist/binary_plist_format.h"
#include "platform/foundation/plist/plist.h"
#include "platform/foundation/plist/plist_dates.h"
#include "platform/foundation/plist/plist_errors.h"
#include "platform/foundation/text/text.h"
#include "platform/foundation/text/utf8.h"

namespace plat::plist::detail {
namespace {

template <typename Bytes>
void appendBigEndian(Bytes& out, uint64_t number, size_t width) {
  for (size_t shift = width * 8; shift > 0; shift -= 8) {
    out.push_back(static_cast<typename Bytes::value_type>(number >> (shift - 8)));
  }
}

// An integer object in the fewest bytes the format allows: one, two or four
// unsigned, or eight in two's complement (every negative number).
void appendInteger(std::string& out, int64_t number) {
  const auto bits = static_cast<uint64_t>(number);
  const uint8_t exponent = number < 0 || bits > UINT32_MAX ? 3 : bits > UINT16_MAX ? 2 : bits > UINT8_MAX ? 1 : 0;
  out.push_back(static_cast<char>(kIntegerType << 4 | exponent));
  appendBigEndian(out, bits, size_t{1} << exponent);
}

// A marker with a length: in its low bits when short, else in an integer after it.
void appendMarker(std::string& out, uint8_t type, uint64_t length) {
  if (length < kLengthFollows) {
    out.push_back(static_cast<char>(type << 4 | length));
    return;
  }
  out.push_back(static_cast<char>(type << 4 | kLengthFollows));
  appendInteger(out, static_cast<int64_t>(length));
}

// Scalars already laid out, by their encoded bytes: an open-addressing table
// of object indices and their hashes, so that a list of millions of objects
// costs no allocation per object, and a probe compares bytes only when the
// hashes agree.
class ScalarIndex {
 public:
  // The index of an object whose bytes equal `encoded`, or `candidate`, which
  // is recorded for those bytes. `bytesOf` gives an object's bytes.
  template <typename BytesOf>
  uint64_t findOrAdd(std::string_view encoded, uint64_t candidate, const BytesOf& bytesOf) {
    if (2 * (used_ + 1) > slots_.size()) grow();
    const size_t hash = std::hash<std::string_view>()(encoded);
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
      Slot& slot = slots_[at];
      if (slot.index == kEmpty) {
        slot = Slot{candidate, hash};
        ++used_;
        return candidate;
      }
      if (slot.hash == hash && bytesOf(slot.index) == encoded) return slot.index;
    }
  }

 private:
  static constexpr uint64_t kEmpty = UINT64_MAX;
  struct Slot {
    uint64_t index = kEmpty;
    size_t hash = 0;
  };

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(std::max<size_t>(64, 2 * old.size()), Slot{});
    const size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.index == kEmpty) continue;
      size_t at = slot.hash & mask;
      while (slots_[at].index != kEmpty) at = (at + 1) & mask;
      slots_[at] = slot;
    }
  }

  std::vector<Slot> slots_;
  size_t used_ = 0;
};

// Lays the value out as a table of objects, then writes them with references
// as narrow as the object count allows and offsets as narrow as the file's
// size allows (any width from one to eight bytes). A scalar other than data
// that occurs more than once is written once.
class BinaryPlistWriter {
 public:
  std::optional<Data> write(const Value& root, Error* error) {
    if (!add(root, 0)) {
      report(error, writeError(fault_));
      return std::nullopt;
    }
    return serialize();
  }

 private:
  enum class Kind : uint8_t { Scalar, Blob, Array, Dictionary };

  // A scalar's bytes in scalars_[begin, begin + count); data, blobs_[begin];
  // a container's `count` references in references_ from `begin`.
  struct Object {
    uint64_t begin = 0;
    uint64_t count = 0;
    Kind kind = Kind::Scalar;
  };

  std::optional<uint64_t> add(const Value& value, int depth) {
    switch (value.type()) {
      case Value::Type::Absent: return fail("property lists cannot hold an absent value");
      case Value::Type::Null: return fail("property lists cannot hold the null object");
      case Value::Type::Array: return addArray(value.asArray(), depth);
      case Value::Type::Dictionary: return addDictionary(value.asDictionary(), depth);
      case Value::Type::Data:
        // Written from the value itself: data may be large, and is rarely repeated.
        blobs_.push_back(&value.asData());
        objects_.push_back(Object{blobs_.size() - 1, 0, Kind::Blob});
        return objects_.size() - 1;
      default: {
        const size_t begin = scalars_.size();
        if (!encodeScalar(value, scalars_)) return std::nullopt;
        return addUniqueScalar(begin);
      }
    }
  }

  bool encodeScalar(const Value& value, std::string& out) {
    switch (value.type()) {
      case Value::Type::Bool: out.push_back(static_cast<char>(value.asBool() ? kTrueMarker : kFalseMarker)); return true;
      case Value::Type::Int: appendInteger(out, value.asInt()); return true;
      case Value::Type::Double:
        out.push_back(static_cast<char>(kRealType << 4 | 3));
        appendBigEndian(out, std::bit_cast<uint64_t>(value.asDouble()), 8);
        return true;
      case Value::Type::Date: {
        const double secondsSince2001 = value.asDate().secondsSince1970 - kSecondsFrom1970To2001;
        if (!inBinaryDateRange(secondsSince2001)) {
          fail("the date cannot be written in a binary list: it is not between 1933-12-13 and 2069-01-19");
          return false;
        }
        out.push_back(static_cast<char>(kDateMarker));
        appendBigEndian(out, std::bit_cast<uint64_t>(secondsSince2001), 8);
        return true;
      }
      case Value::Type::String: return encodeString(value.asString(), out);
      default: fail("unknown value"); return false;
    }
  }

  // ASCII when every character is, else big-endian UTF-16. U+0000 is written
  // as it stands, like any other character: the format counts a string's
  // length and needs no terminator.
  bool encodeString(const std::string& text, std::string& out) {
    if (!text::isValidUtf8(text)) {
      fail("a string is not valid UTF-8");
      return false;
    }
    if (text::asciiRunLength(text, 0) == text.size()) {
      appendMarker(out, kAsciiStringType, text.size());
      out += text;
      return true;
    }
    const std::u16string units = text::toUtf16(text);
    appendMarker(out, kUtf16StringType, units.size());
    for (char16_t unit : units) appendBigEndian(out, unit, 2);
    return true;
  }

  std::optional<uint64_t> addArray(const Value::Array& items, int depth) {
    if (depth >= kMaxNestingDepth) return fail("containers are nested too deeply");
    const uint64_t index = addContainer(Kind::Array, items.size());
    uint64_t slot = objects_[index].begin;
    for (const Value& item : items) {
      std::optional<uint64_t> ref = add(item, depth + 1);
      if (!ref) return std::nullopt;
      references_[slot++] = *ref;
    }
    return index;
  }

  // The keys' references, then the values'.
  std::optional<uint64_t> addDictionary(const Value::Dictionary& entries, int depth) {
    if (depth >= kMaxNestingDepth) return fail("containers are nested too deeply");
    const uint64_t index = addContainer(Kind::Dictionary, 2 * entries.size());
    uint64_t keySlot = objects_[index].begin;
    uint64_t valueSlot = keySlot + entries.size();
    for (const auto& [key, item] : entries) {
      const size_t begin = scalars_.size();
      if (!encodeString(key, scalars_)) return std::nullopt;
      references_[keySlot++] = addUniqueScalar(begin);
      std::optional<uint64_t> ref = add(item, depth + 1);
      if (!ref) return std::nullopt;
      references_[valueSlot++] = *ref;
    }
    return index;
  }

  // A container whose `count` reference slots its members fill as they are laid out.
  uint64_t addContainer(Kind kind, uint64_t count) {
    objects_.push_back(Object{references_.size(), count, kind});
    references_.resize(references_.size() + count);
    return objects_.size() - 1;
  }

  // The scalar just encoded at scalars_[begin...]: a new object, or the one
  // that already has these bytes (and the bytes are taken back).
  uint64_t addUniqueScalar(size_t begin) {
    const std::string_view encoded(scalars_.data() + begin, scalars_.size() - begin);
    const uint64_t candidate = objects_.size();
    const uint64_t index = unique_.findOrAdd(encoded, candidate, [this](uint64_t object) {
      return std::string_view(scalars_.data() + objects_[object].begin, objects_[object].count);
    });
    if (index != candidate) {
      scalars_.resize(begin);
      return index;
    }
    objects_.push_back(Object{begin, encoded.size(), Kind::Scalar});
    return candidate;
  }

  Data serialize() const {
    const uint8_t refWidth = bytesNeeded(objects_.size());
    size_t blobBytes = 0;
    for (const Data* blob : blobs_) blobBytes += blob->size() + 9;
    Data out(kBinaryPlistMagic, kBinaryPlistMagic + kBinaryMagicSize);
    out.reserve(kBinaryMagicSize + scalars_.size() + blobBytes + references_.size() * refWidth +
                objects_.size() * 10 + kBinaryTrailerSize);
    std::vector<uint64_t> offsets;
    offsets.reserve(objects_.size());
    std::string header;
    for (const Object& object : objects_) {
      offsets.push_back(out.size());
      switch (object.kind) {
        case Kind::Scalar:
          out.insert(out.end(), scalars_.begin() + object.begin, scalars_.begin() + object.begin + object.count);
          continue;
        case Kind::Blob: {
          const Data& blob = *blobs_[object.begin];
          header.clear();
          appendMarker(header, kDataType, blob.size());
          out.insert(out.end(), header.begin(), header.end());
          out.insert(out.end(), blob.begin(), blob.end());
          continue;
        }
        case Kind::Array:
        case Kind::Dictionary: {
          const bool isDictionary = object.kind == Kind::Dictionary;
          header.clear();
          appendMarker(header, isDictionary ? kDictionaryType : kArrayType,
                       isDictionary ? object.count / 2 : object.count);
          out.insert(out.end(), header.begin(), header.end());
          for (uint64_t i = 0; i < object.count; ++i) appendBigEndian(out, references_[object.begin + i], refWidth);
          continue;
        }
      }
    }
    const uint64_t tableOffset = out.size();
    const uint8_t offsetWidth = bytesNeeded(offsets.back());
    for (uint64_t offset : offsets) appendBigEndian(out, offset, offsetWidth);
    out.insert(out.end(), 6, 0);
    out.push_back(offsetWidth);
    out.push_back(refWidth);
    appendBigEndian(out, objects_.size(), 8);
    appendBigEndian(out, 0, 8);  // the top object is the first
    appendBigEndian(out, tableOffset, 8);
    return out;
  }

  std::nullopt_t fail(std::string fault) {
    if (fault_.empty()) fault_ = std::move(fault);
    return std::nullopt;
  }

  std::vector<Object> objects_;
  std::string scalars_;
  std::vector<const Data*> blobs_;
  std::vector<uint64_t> references_;
  ScalarIndex unique_;
  std::string fault_;
};

}  // namespace

std::optional<Data> writeBinaryPlist(const Value& value, Error* error) { return BinaryPlistWriter().write(value, error); }

}  // namespace plat::plist::detail
