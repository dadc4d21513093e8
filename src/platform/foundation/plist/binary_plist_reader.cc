/*
 * Decodes a binary property list into a Value by recursion from the top object. readTrailer must
 * succeed first, then SharedObjects surveys the references, and only then does object decode,
 * because it relies on both. A container comes back to object through member or dictionaryKey for
 * its members, while states_ catches cycles and lets a shared object be reused. The first fault is
 * kept in fault_. In Salvage mode a member that cannot be read is left out and its container goes
 * on, unless fatal_ is set; otherwise the failure passes up to the top.
 */
#include "platform/foundation/plist/binary_plist_reader.h"

#include <bit>
#include <utility>
#include <vector>

#include "platform/foundation/plist/binary_plist_format.h"
#include "platform/foundation/plist/plist.h"
#include "platform/foundation/plist/plist_dates.h"
#include "platform/foundation/plist/shared_objects.h"
#include "platform/foundation/text/utf8.h"

namespace plat::plist::detail {
namespace {

constexpr const char* kReferenceKey = "CF$UID";

bool isContainerType(uint8_t type) { return type == kArrayType || type == kSetType || type == kDictionaryType; }

class BinaryPlistReader {
 public:
  BinaryPlistReader(const uint8_t* bytes, size_t size, BinaryReadMode mode)
      : bytes_(bytes), size_(size), salvage_(mode == BinaryReadMode::Salvage) {}

  BinaryReadResult read() {
    BinaryReadResult result;
    if (readTrailer()) {
      // The survey comes before any decoding, since object and reuse dereference shared_ without
      // testing it. An empty result is reported as an expansion fault.
      shared_ = SharedObjects::survey(
          topObject_, objectCount_,
          [this](uint64_t index, std::vector<uint64_t>& children) { listReferences(index, children); }, size_);
      uint64_t size = 0;
      result.value = shared_ ? object(topObject_, 0, size) : expansionFault();
      // Once the expansion limit is hit no partial value is handed out, in Salvage mode either.
      if (fatal_) result.value.reset();
    }
    // A salvaged result can hold both a value and a fault: then `complete` is false and the fault
    // names the first thing that went wrong.
    result.complete = result.value.has_value() && !fault_;
    if (fault_) result.fault = *fault_;
    return result;
  }

 private:
  // Reading marks an object whose decoding is still under way further up the call stack. Failed is
  // remembered so that later references to a broken object fail at once instead of decoding it
  // again.
  enum class State : uint8_t { Unread, Reading, Read, Failed };

  // A container's references: `count` members, whose references (the keys'
  // and then the values' for a dictionary) begin at `refsAt`.
  struct Container {
    uint64_t count = 0;
    uint64_t refsAt = 0;
  };

  bool readTrailer() {
    if (size_ < kBinaryMagicSize + kBinaryTrailerSize) return failAll("the binary property list is truncated");
    const uint8_t* trailer = bytes_ + size_ - kBinaryTrailerSize;
    offsetWidth_ = trailer[6];
    refWidth_ = trailer[7];
    objectCount_ = readBigEndian(trailer + 8, 8);
    topObject_ = readBigEndian(trailer + 16, 8);
    const uint64_t tableOffset = readBigEndian(trailer + 24, 8);
    const auto isWidth = [](uint8_t width) { return width >= 1 && width <= kMaxBinaryWidth; };
    // A zero width would divide by zero below. Any width up to 8 is accepted, so three-byte
    // offsets are read too.
    if (!isWidth(offsetWidth_) || !isWidth(refWidth_)) return failAll("the trailer is malformed");
    if (objectCount_ == 0 || topObject_ >= objectCount_) return failAll("the trailer is malformed");
    const uint64_t tableEnd = size_ - kBinaryTrailerSize;
    if (tableOffset <= kBinaryMagicSize || tableOffset > tableEnd) return failAll("the offset table is out of bounds");
    // Ensures that every index below the object count has a full table entry, and keeps the size
    // of states_ within the size of the file.
    if (objectCount_ > (tableEnd - tableOffset) / offsetWidth_) return failAll("the offset table is truncated");
    table_ = bytes_ + tableOffset;
    objectsEnd_ = tableOffset;
    states_.assign(objectCount_, State::Unread);
    return true;
  }

  // The objects a container refers to; none for anything else, or for a
  // container that cannot be read (the reader stops there).
  void listReferences(uint64_t index, std::vector<uint64_t>& children) const {
    // Uses the lookups that record no fault. A problem is reported only if decoding reaches the
    // object, so the survey does not decide which fault comes first.
    const std::optional<uint64_t> offset = offsetOf(index);
    if (!offset || !isContainerType(bytes_[*offset] >> 4)) return;
    Container container;
    if (containerFault(*offset, container)) return;
    const uint64_t refs = referenceCount(*offset, container);
    for (uint64_t i = 0; i < refs; ++i) {
      const uint64_t ref = referenceAt(container, i);
      // Bad references are passed over here and reported later by member or dictionaryKey.
      if (ref < objectCount_) children.push_back(ref);
    }
  }

  // The value of a referenced object; its expanded size (the values it
  // holds, itself included) is added to `size`.
  std::optional<Value> object(uint64_t index, int depth, uint64_t& size) {
    switch (states_[index]) {
      // It is the reference back that fails, not the object being read, so in Salvage mode the
      // inner container drops that one member and carries on.
      case State::Reading: return fault("objects refer to each other in a cycle");
      case State::Failed: return std::nullopt;  // its fault is already recorded
      case State::Read: return reuse(index, size);
      case State::Unread: break;
    }
    // The budget is charged before the decoding, so the work is stopped before it is done rather
    // than after.
    if (!shared_->spend(1)) return expansionFault();
    // Must be set before decode, or a reference back to this object would recurse instead of being
    // seen as a cycle.
    states_[index] = State::Reading;
    // Counts the object itself; decode adds its members. An array of two numbers ends at 3.
    uint64_t ownSize = 1;
    std::optional<Value> value = decode(index, depth, ownSize);
    if (value && !shared_->decoded(index, *value, ownSize)) value = expansionFault();
    if (!value) {
      states_[index] = State::Failed;
      return std::nullopt;
    }
    states_[index] = State::Read;
    // Added only on success, so a failed object does not enlarge its container's count.
    size += ownSize;
    return value;
  }

  std::optional<Value> reuse(uint64_t index, uint64_t& size) {
    std::optional<Value> value = shared_->reuse(index, size);
    if (value) return value;
    // An empty result has two causes, and they differ in effect: an exhausted budget ends the
    // whole read, while the other is an ordinary fault that Salvage mode can pass over.
    if (shared_->exhausted()) return expansionFault();
    // Only a list whose references were miscounted, which cannot happen, gets here.
    return fault("an object is referenced more often than counted");
  }

  std::nullopt_t expansionFault() {
    // Makes mustAbandon true for every container on the way up. Without it, Salvage mode would go
    // on to the remaining members with the budget already spent.
    fatal_ = true;
    return fault("shared objects expand to too many values");
  }

  std::optional<Value> decode(uint64_t index, int depth, uint64_t& size) {
    const std::optional<uint64_t> offset = objectOffset(index);
    if (!offset) return std::nullopt;
    const uint8_t marker = bytes_[*offset];
    const uint8_t info = marker & 0xF;
    // May be equal to objectsEnd_, so each case checks its room before it reads the contents.
    uint64_t at = *offset + 1;
    switch (marker >> 4) {
      case kSingletonType:
        if (marker == kFalseMarker || marker == kTrueMarker) return Value(marker == kTrueMarker);
        return fault("the list holds an object property lists cannot hold");
      case kIntegerType: return integer(info, at);
      case kRealType: return real(info, at);
      case kDateType: return date(marker, at);
      case kDataType: {
        uint64_t count = 0;
        // spanFault moves `at` past a separate length object, so afterwards `at` is the first
        // content byte.
        if (const char* why = spanFault(info, at, count, 1)) return fault(why);
        return Value(Data(bytes_ + at, bytes_ + at + count));
      }
      case kAsciiStringType: return asciiString(info, at);
      case kUtf16StringType: return utf16String(info, at);
      case kUidType: {
        // The low nibble is the length less one. The bytes 80 05 give a dictionary with the single
        // entry CF$UID = 5.
        const size_t width = info + 1u;
        if (width > 8) return fault("an object reference is wider than 64 bits");
        if (!fits(at, width, 1)) return fault("an object runs past the object area");
        const auto uid = static_cast<int64_t>(readBigEndian(bytes_ + at, width));
        return Value::dictionary({{kReferenceKey, Value(uid)}});
      }
      case kArrayType:
      case kSetType:
      case kDictionaryType: return container(*offset, depth, size);
      default: return fault("the list holds an object of an unknown type");
    }
  }

  std::optional<Value> integer(uint8_t info, uint64_t at) {
    if (info > 4) return fault("an integer is wider than 128 bits");
    const size_t width = size_t{1} << info;
    // The bytes 10 FF give 255, as the narrow value is widened with zeros, while 13 followed by
    // eight FF bytes gives -1.
    if (!fits(at, width, 1)) return fault("an object runs past the object area");
    // Narrower integers are unsigned; eight bytes are two's complement.
    if (width <= 8) return Value(static_cast<int64_t>(readBigEndian(bytes_ + at, width)));
    // 128-bit integers only ever carry unsigned 64-bit values; those past
    // the Int range become Double.
    if (readBigEndian(bytes_ + at, 8) != 0) return fault("an integer is out of range");
    const uint64_t number = readBigEndian(bytes_ + at + 8, 8);
    // A double holds 53 significant bits, so large numbers are rounded: 18446744073709551615
    // becomes 18446744073709551616.
    if (number > static_cast<uint64_t>(INT64_MAX)) return Value(static_cast<double>(number));
    return Value(static_cast<int64_t>(number));
  }

  std::optional<Value> real(uint8_t info, uint64_t at) {
    if (info != 2 && info != 3) return fault("a real has an unknown width");
    if (!fits(at, size_t{1} << info, 1)) return fault("an object runs past the object area");
    if (info == 2) {
      // Four bytes are a float and must be reinterpreted at that width before widening: 3F C0 00
      // 00 gives 1.5.
      const auto bits = static_cast<uint32_t>(readBigEndian(bytes_ + at, 4));
      return Value(static_cast<double>(std::bit_cast<float>(bits)));
    }
    return Value(std::bit_cast<double>(readBigEndian(bytes_ + at, 8)));
  }

  std::optional<Value> date(uint8_t marker, uint64_t at) {
    if (marker != kDateMarker || !fits(at, 8, 1)) return fault("a date is malformed");
    const double secondsSince2001 = std::bit_cast<double>(readBigEndian(bytes_ + at, 8));
    if (!inBinaryDateRange(secondsSince2001)) return fault("a date is outside the span that can be read");
    // The file counts seconds from 2001 and Date from 1970, so a stored 0 becomes
    // kSecondsFrom1970To2001.
    return Value(Date{secondsSince2001 + kSecondsFrom1970To2001});
  }

  // A string must be text: an ASCII string with a byte above 127 would be
  // read as bytes no writer takes back. U+0000 is text like any other.
  std::optional<Value> asciiString(uint8_t info, uint64_t at) {
    uint64_t count = 0;
    if (const char* why = spanFault(info, at, count, 1)) return fault(why);
    // Only a view for the check; the characters are copied into a string of their own once they
    // pass.
    const std::string_view characters(reinterpret_cast<const char*>(bytes_ + at), count);
    if (text::asciiRunLength(characters, 0) != count) return fault("an ASCII string holds a byte above 127");
    return Value(std::string(characters));
  }

  // Big-endian UTF-16 straight to UTF-8; half a surrogate pair is no text.
  std::optional<Value> utf16String(uint8_t info, uint64_t at) {
    uint64_t count = 0;
    if (const char* why = spanFault(info, at, count, 2)) return fault(why);
    const auto unitAt = [this, at](uint64_t i) -> char32_t {
      return static_cast<char32_t>(bytes_[at + 2 * i] << 8 | bytes_[at + 2 * i + 1]);
    };
    const auto isLow = [](char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; };
    std::string text;
    // spanFault has already bounded the count by the bytes present, so a forged length cannot
    // cause a huge reservation.
    text.reserve(3 * count);  // a unit takes at most three bytes, a pair four
    for (uint64_t i = 0; i < count; ++i) {
      char32_t code = unitAt(i);
      if (isLow(code)) return fault("a UTF-16 string holds a lone surrogate");
      if (code >= 0xD800 && code <= 0xDBFF) {
        // The end test comes first so that no unit beyond the string is read. One lone half fails
        // the whole string.
        if (i + 1 == count || !isLow(unitAt(i + 1))) return fault("a UTF-16 string holds a lone surrogate");
        // Takes the low half and moves past it in one step. For D83D DE00 the sum is 0x10000 +
        // 0xF400 + 0x200 = 0x1F600.
        code = 0x10000 + ((code - 0xD800) << 10) + (unitAt(++i) - 0xDC00);
      }
      text::appendUtf8(text, code);
    }
    return Value(std::move(text));
  }

  std::optional<Value> container(uint64_t offset, int depth, uint64_t& size) {
    Container members;
    if (const char* why = containerFault(offset, members)) return fault(why);
    // The top object has depth 0, so at most kMaxNestingDepth containers nest, which also bounds
    // the recursion. Values that are no containers are not tested and may sit one level deeper.
    if (depth >= kMaxNestingDepth) return fault("containers are nested too deeply");
    if ((bytes_[offset] >> 4) == kDictionaryType) return dictionary(members, depth, size);
    // Arrays and sets both end up as arrays, in the order of their references.
    Value::Array items;
    items.reserve(members.count);
    for (uint64_t i = 0; i < members.count; ++i) {
      std::optional<Value> item = member(referenceAt(members, i), depth + 1, size);
      if (item) {
        // A member dropped in Salvage mode leaves no gap, so the items after it move up.
        items.push_back(std::move(*item));
      } else if (mustAbandon()) {
        return std::nullopt;
      }
    }
    return Value(std::move(items));
  }

  std::optional<Value> dictionary(const Container& members, int depth, uint64_t& size) {
    Value::Dictionary entries;
    for (uint64_t i = 0; i < members.count; ++i) {
      std::optional<Value> key = dictionaryKey(referenceAt(members, i), depth + 1, size);
      // The value of pair i lies `count` references after its key: with three pairs, pair 1 uses
      // references 1 and 4. If the key fails, its value is not decoded.
      std::optional<Value> value =
          key ? member(referenceAt(members, members.count + i), depth + 1, size) : std::nullopt;
      if (!value) {
        if (mustAbandon()) return std::nullopt;
        // The pair is dropped as a whole; a key is not kept without its value.
        continue;
      }
      std::string& name = key->asString();
      // Lists written from sorted keys go in at the end without a search.
      if (entries.empty() || entries.rbegin()->first < name) {
        // The test above is strict so that an equal key takes the other branch: emplace_hint would
        // leave the earlier value in place.
        entries.emplace_hint(entries.end(), std::move(name), std::move(*value));
      } else {
        entries.insert_or_assign(std::move(name), std::move(*value));  // a repeated key keeps its last value
      }
    }
    return Value(std::move(entries));
  }

  std::optional<Value> member(uint64_t ref, int depth, uint64_t& size) {
    // Must come before object, which uses the reference as an index into states_ without a check.
    if (ref >= objectCount_) return fault("an object refers to an object that does not exist");
    return object(ref, depth, size);
  }

  std::optional<Value> dictionaryKey(uint64_t ref, int depth, uint64_t& size) {
    if (ref >= objectCount_) return fault("an object refers to an object that does not exist");
    const std::optional<uint64_t> offset = objectOffset(ref);
    if (!offset) return std::nullopt;
    const uint8_t type = bytes_[*offset] >> 4;
    // The type is read from the marker before decoding, so a container in a key's place is refused
    // without being walked.
    if (type != kAsciiStringType && type != kUtf16StringType) return fault("a dictionary key is not a string");
    return object(ref, depth, size);
  }

  // After a member could not be read: whether its container fails with it.
  bool mustAbandon() const { return fatal_ || !salvage_; }

  // ---- structure ----

  std::optional<uint64_t> offsetOf(uint64_t index) const {
    // The index must be below objectCount_; readTrailer has checked the table for exactly that
    // many entries.
    const uint64_t offset = readBigEndian(table_ + index * offsetWidth_, offsetWidth_);
    if (offset < kBinaryMagicSize || offset >= objectsEnd_) return std::nullopt;
    return offset;
  }

  // The recording form of offsetOf, for decoding; the survey uses the silent one.
  std::optional<uint64_t> objectOffset(uint64_t index) {
    std::optional<uint64_t> offset = offsetOf(index);
    if (!offset) fault("an object lies outside the object area");
    return offset;
  }

  bool fits(uint64_t at, uint64_t count, uint64_t unit) const {
    // The first test keeps the subtraction from wrapping, and dividing avoids overflow in count *
    // unit. `unit` must not be zero.
    return at <= objectsEnd_ && count <= (objectsEnd_ - at) / unit;
  }

  // Reads a length (in the marker's low bits, or in the integer object after
  // it) and checks that `count` units of `unit` bytes follow; nullptr, or
  // what is wrong.
  const char* spanFault(uint8_t info, uint64_t& at, uint64_t& count, uint64_t unit) const {
    count = info;
    if (info == kLengthFollows) {
      if (at >= objectsEnd_ || (bytes_[at] >> 4) != kIntegerType || (bytes_[at] & 0xF) > 3) {
        return "an object's length is malformed";
      }
      const size_t width = size_t{1} << (bytes_[at] & 0xF);
      // The test above has shown that `at` is below objectsEnd_, so this difference cannot wrap.
      if (objectsEnd_ - at - 1 < width) return "an object's length is truncated";
      count = readBigEndian(bytes_ + at + 1, width);
      at += 1 + width;
    }
    if (!fits(at, count, unit)) return "an object runs past the object area";
    return nullptr;
  }

  const char* containerFault(uint64_t offset, Container& out) const {
    const uint8_t marker = bytes_[offset];
    uint64_t at = offset + 1;
    uint64_t count = 0;
    // A first bound of one byte per member. The exact check with refWidth_ follows once the type
    // has settled how many references there are.
    if (const char* why = spanFault(marker & 0xF, at, count, 1)) return why;
    if ((marker >> 4) == kDictionaryType && count > UINT64_MAX / 2) return "a dictionary is too large";
    out = Container{count, at};
    if (!fits(at, referenceCount(offset, out), refWidth_)) return "an object runs past the object area";
    return nullptr;
  }

  uint64_t referenceCount(uint64_t offset, const Container& container) const {
    // The doubling cannot overflow because containerFault has refused counts above half the range.
    return (bytes_[offset] >> 4) == kDictionaryType ? container.count * 2 : container.count;
  }

  // In bounds only for a container that containerFault accepted and for `i` below referenceCount.
  uint64_t referenceAt(const Container& container, uint64_t i) const {
    return readBigEndian(bytes_ + container.refsAt + i * refWidth_, refWidth_);
  }

  // ---- faults ----

  std::nullopt_t fault(const char* why) {
    // An outer failure does not replace the first cause. The nullopt it returns converts to
    // whichever optional the caller returns.
    if (!fault_) fault_ = why;
    return std::nullopt;
  }

  // For readTrailer, which fails before there is a value to discard, so fatal_ is not needed.
  bool failAll(const char* why) {
    fault(why);
    return false;
  }

  const uint8_t* bytes_;
  const size_t size_;
  const bool salvage_;
  const uint8_t* table_ = nullptr;
  uint64_t objectsEnd_ = 0;
  uint8_t offsetWidth_ = 0;
  uint8_t refWidth_ = 0;
  uint64_t objectCount_ = 0;
  uint64_t topObject_ = 0;
  // Indexed by object; object() moves an entry from Unread through Reading to Read or Failed.
  std::vector<State> states_;
  std::optional<SharedObjects> shared_;
  bool fatal_ = false;
  std::optional<std::string> fault_;
};

}  // namespace

// States, budget and fault belong to a single list, so each call has its own reader.
BinaryReadResult readBinaryPlist(const uint8_t* bytes, size_t size, BinaryReadMode mode) {
  return BinaryPlistReader(bytes, size, mode).read();
}

}  // namespace plat::plist::detail
