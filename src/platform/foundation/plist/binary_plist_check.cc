/*
 * Checks the structure of a binary property list and reports the first thing wrong as a short
 * sentence. readTrailer comes first, because it sets the widths, the offset table and the
 * per-object vectors on which the later steps rely. walkFrom then follows the references from the
 * top object, keeping an explicit path instead of recursing; enter checks a newly met object
 * through inspect and either finishes it or puts it on the path. Objects that the top object does
 * not lead to are not looked at. The helpers return false to stop the walk, and fault_ carries the
 * reason out.
 */
#include "platform/foundation/plist/binary_plist_check.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "platform/foundation/plist/plist.h"
#include "platform/foundation/plist/plist_dates.h"

namespace plat::plist::detail {
namespace {

constexpr size_t kMagicSize = 8;
constexpr size_t kTrailerSize = 32;
// Objects may be shared, and the library copies a shared object wherever it
// is referenced. A list may expand to this many values, or to as many as it
// has bytes when that is more, which no honest list needs to exceed.
constexpr uint64_t kMinimumExpansionLimit = 1u << 20;

uint64_t bigEndian(const uint8_t* at, size_t width) {
  uint64_t number = 0;
  for (size_t i = 0; i < width; ++i) number = (number << 8) | at[i];
  return number;
}

// Zero has to be refused above all: readTrailer and needBytes divide by these widths.
bool isValidWidth(uint8_t width) { return width == 1 || width == 2 || width == 4 || width == 8; }

class BinaryPlistInspector {
 public:
  BinaryPlistInspector(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}

  std::optional<std::string> fault() {
    if (!readTrailer()) return fault_;
    walkFrom(topObject_);
    return fault_;
  }

 private:
  // Visiting means the object is on the current path, so meeting it again is a cycle. Done means
  // its expanded size is recorded, so another reference is charged without a second walk.
  enum class State : uint8_t { Unvisited, Visiting, Done };

  // A container on the walk's path, with the children still to visit.
  struct PathEntry {
    uint64_t object;
    std::vector<uint64_t> children;
    size_t next = 0;
    // Starts at 1 for the container itself; finished children are added to it.
    uint64_t expandedSize = 1;
  };

  bool readTrailer() {
    if (size_ < kMagicSize + kTrailerSize) return fail("the binary property list is truncated");
    const uint8_t* trailer = bytes_ + size_ - kTrailerSize;
    offsetWidth_ = trailer[6];
    refWidth_ = trailer[7];
    objectCount_ = bigEndian(trailer + 8, 8);
    topObject_ = bigEndian(trailer + 16, 8);
    uint64_t tableOffset = bigEndian(trailer + 24, 8);
    // The widths are tested before the division below, and the table's offset before the
    // subtraction, so neither a zero divisor nor a wrapped difference can occur.
    if (!isValidWidth(offsetWidth_) || !isValidWidth(refWidth_)) return fail("the trailer is malformed");
    const uint64_t tableEnd = size_ - kTrailerSize;
    if (objectCount_ == 0 || topObject_ >= objectCount_) return fail("the trailer is malformed");
    if (tableOffset <= kMagicSize || tableOffset > tableEnd) return fail("the offset table is out of bounds");
    // This also bounds the two vectors below: the object count cannot exceed the number of bytes
    // in the table, whatever the trailer claims.
    if (objectCount_ > (tableEnd - tableOffset) / offsetWidth_) return fail("the offset table is truncated");
    table_ = bytes_ + tableOffset;
    // Objects must end where the offset table starts, so this is the exclusive bound for object
    // reads.
    objectsEnd_ = tableOffset;
    expansionLimit_ = std::max<uint64_t>(kMinimumExpansionLimit, size_);
    states_.assign(objectCount_, State::Unvisited);
    expandedSizes_.assign(objectCount_, 0);
    return true;
  }

  std::optional<uint64_t> objectOffset(uint64_t object) {
    uint64_t offset = bigEndian(table_ + object * offsetWidth_, offsetWidth_);
    if (offset < kMagicSize || offset >= objectsEnd_) {
      fail("an object lies outside the object area");
      return std::nullopt;
    }
    return offset;
  }

  // A count in the marker's low bits, or in the integer object that follows.
  std::optional<uint64_t> readCount(uint8_t info, uint64_t& at) {
    if (info != 0xF) return info;
    // Only integer markers 0x10 to 0x13 may carry a length, that is 1, 2, 4 or 8 bytes. For the
    // bytes 5F 10 14, `at` is on the 10, the width is 1, the count is 20, and `at` moves two bytes
    // on to the first character.
    if (at >= objectsEnd_ || (bytes_[at] >> 4) != 0x1 || (bytes_[at] & 0xF) > 3) {
      fail("an object's length is malformed");
      return std::nullopt;
    }
    size_t width = size_t{1} << (bytes_[at] & 0xF);
    if (objectsEnd_ - at - 1 < width) {
      fail("an object's length is truncated");
      return std::nullopt;
    }
    uint64_t count = bigEndian(bytes_ + at + 1, width);
    at += 1 + width;
    return count;
  }

  bool needBytes(uint64_t at, uint64_t count, uint64_t unit) {
    // Dividing the room that is left avoids the overflow that count * unit could have. With 11
    // bytes left and a unit of 2, a count of 5 passes and 6 fails.
    if (at > objectsEnd_ || count > (objectsEnd_ - at) / unit) return fail("an object runs past the object area");
    return true;
  }

  // Checks one object; a container's references go to `children`.
  bool inspect(uint64_t object, std::vector<uint64_t>& children) {
    std::optional<uint64_t> offset = objectOffset(object);
    if (!offset) return false;
    const uint8_t marker = bytes_[*offset];
    const uint8_t info = marker & 0xF;
    // This may equal objectsEnd_ when the marker is the last object byte, so nothing is read at
    // `at` before a bounds check.
    uint64_t at = *offset + 1;
    switch (marker >> 4) {
      case 0x0:
        if (info == 0x8 || info == 0x9) return true;
        return fail("the list holds an object property lists cannot hold");
      case 0x1: {
        if (info > 4) return fail("an integer is wider than 128 bits");
        const size_t width = size_t{1} << info;
        if (!needBytes(at, width, 1)) return false;
        // 128-bit integers only ever carry unsigned 64-bit values.
        if (width == 16 && bigEndian(bytes_ + at, 8) != 0) return fail("an integer is out of range");
        return true;
      }
      case 0x2:
        if (info != 2 && info != 3) return fail("a real has an unknown width");
        return needBytes(at, size_t{1} << info, 1);
      case 0x3: {
        // When needBytes has already failed, its fault stays, since fail keeps the first one.
        if (info != 3 || !needBytes(at, 8, 1)) return fail("a date is malformed");
        double secondsSince2001 = std::bit_cast<double>(bigEndian(bytes_ + at, 8));
        if (!inBinaryDateRange(secondsSince2001)) return fail("a date is outside the span that can be read");
        return true;
      }
      case 0x4: {
        std::optional<uint64_t> count = readCount(info, at);
        return count && needBytes(at, *count, 1);
      }
      case 0x5: {
        std::optional<uint64_t> count = readCount(info, at);
        if (!count || !needBytes(at, *count, 1)) return false;
        return checkAsciiString(bytes_ + at, *count);
      }
      case 0x6: {
        std::optional<uint64_t> count = readCount(info, at);
        if (!count || !needBytes(at, *count, 2)) return false;
        return checkUtf16String(bytes_ + at, *count);
      }
      case 0x8:
        // The low nibble is the length less one, so 0x80 has one byte after it.
        return needBytes(at, info + 1u, 1);
      case 0xA:
      case 0xC:
      case 0xD: {
        std::optional<uint64_t> count = readCount(info, at);
        if (!count) return false;
        const bool isDictionary = (marker >> 4) == 0xD;
        // Keeps the doubling on the next line from wrapping to a small number that would pass the
        // bounds check.
        if (isDictionary && *count > UINT64_MAX / 2) return fail("a dictionary is too large");
        const uint64_t refs = isDictionary ? *count * 2 : *count;
        if (!needBytes(at, refs, refWidth_)) return false;
        // The bounds check has to come first: it limits this reservation to what the file can
        // hold.
        children.reserve(refs);
        for (uint64_t i = 0; i < refs; ++i) {
          uint64_t child = bigEndian(bytes_ + at + i * refWidth_, refWidth_);
          if (child >= objectCount_) return fail("an object refers to an object that does not exist");
          // Keys fill the first half of the references: with a count of 3, references 0 to 2 are
          // keys and 3 to 5 are values. The child's index must be checked before this, because
          // isStringObject looks it up in the table.
          if (isDictionary && i < *count && !isStringObject(child)) return fail("a dictionary key is not a string");
          children.push_back(child);
        }
        return true;
      }
      default:
        return fail("the list holds an object of an unknown type");
    }
  }

  // The library hands strings out as C strings and aborts on a NUL inside one;
  // and a string must be text, or it is read as bytes no writer takes back.
  bool checkAsciiString(const uint8_t* characters, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
      if (characters[i] == 0) return fail("a string holds a NUL character");
      if (characters[i] > 0x7F) return fail("an ASCII string holds a byte above 127");
    }
    return true;
  }

  bool checkUtf16String(const uint8_t* units, uint64_t count) {
    auto unitAt = [units](uint64_t i) { return static_cast<uint16_t>(units[2 * i] << 8 | units[2 * i + 1]); };
    for (uint64_t i = 0; i < count; ++i) {
      const uint16_t unit = unitAt(i);
      if (unit == 0) return fail("a string holds a NUL character");
      if (unit >= 0xDC00 && unit <= 0xDFFF) return fail("a UTF-16 string holds a lone surrogate");
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        // The end test comes first so that unitAt does not read beyond the string. D83D followed
        // by DE00 passes as a pair; D83D as the last unit fails.
        if (i + 1 == count || unitAt(i + 1) < 0xDC00 || unitAt(i + 1) > 0xDFFF) {
          return fail("a UTF-16 string holds a lone surrogate");
        }
        // Steps over the low half, which would otherwise be taken for a lone surrogate on the next
        // round.
        ++i;
      }
    }
    return true;
  }

  bool isStringObject(uint64_t object) {
    std::optional<uint64_t> offset = objectOffset(object);
    // objectOffset has recorded its own fault here, and the caller's message about keys does not
    // replace it.
    if (!offset) return false;
    uint8_t type = bytes_[*offset] >> 4;
    return type == 0x5 || type == 0x6;
  }

  // Depth-first over the object graph, each object inspected once; finds
  // cycles, nesting past the limit and the size the library would expand to.
  void walkFrom(uint64_t top) {
    std::vector<PathEntry> path;
    if (!enter(top, path)) return;
    while (!path.empty()) {
      PathEntry& entry = path.back();
      // A container's size is known only once its last child is finished, so it is recorded here
      // and then charged to the container above.
      if (entry.next == entry.children.size()) {
        states_[entry.object] = State::Done;
        expandedSizes_[entry.object] = entry.expandedSize;
        // Copied out because pop_back destroys `entry`.
        uint64_t finished = entry.expandedSize;
        path.pop_back();
        if (!path.empty() && !addExpanded(path.back(), finished)) return;
        continue;
      }
      // `next` advances before enter is called, since enter may grow `path` and leave `entry`
      // dangling. For the same reason `entry` is not used after that call.
      uint64_t child = entry.children[entry.next++];
      switch (states_[child]) {
        case State::Visiting: fail("objects refer to each other in a cycle"); return;
        case State::Done:
          if (!addExpanded(entry, expandedSizes_[child])) return;
          break;
        case State::Unvisited:
          if (!enter(child, path)) return;
          break;
      }
    }
  }

  // Inspects an object; a container joins the path, anything else is done at once.
  bool enter(uint64_t object, std::vector<PathEntry>& path) {
    PathEntry entry{object, {}};
    if (!inspect(object, entry.children)) return false;
    // The offset can be dereferenced without a test because inspect has just accepted the same
    // object.
    const uint8_t type = bytes_[*objectOffset(object)] >> 4;
    const bool isContainer = type == 0xA || type == 0xC || type == 0xD;
    if (!isContainer) {
      states_[object] = State::Done;
      expandedSizes_[object] = 1;
      return path.empty() || addExpanded(path.back(), 1);
    }
    // The path holds the containers around this one, so at most kMaxNestingDepth of them nest. A
    // value that is no container is finished above and does not count as a level.
    if (path.size() >= static_cast<size_t>(kMaxNestingDepth)) return fail("containers are nested too deeply");
    states_[object] = State::Visiting;
    path.push_back(std::move(entry));
    return true;
  }

  bool addExpanded(PathEntry& parent, uint64_t childSize) {
    // The sum cannot wrap: the parent is within the limit before the addition and gains at most
    // the limit. Arrays that each refer twice to the next one grow as 3, 7, 15 and so on, so a
    // small file passes 1048576 values at the twentieth level, if the nesting limit has not
    // stopped it before.
    parent.expandedSize += std::min(childSize, expansionLimit_);
    if (parent.expandedSize > expansionLimit_) return fail("shared objects expand to too many values");
    return true;
  }

  bool fail(const char* fault) {
    // The first fault is the cause; callers that fail because of it must not overwrite it.
    if (!fault_) fault_ = fault;
    return false;
  }

  const uint8_t* bytes_;
  size_t size_;
  const uint8_t* table_ = nullptr;
  uint64_t objectsEnd_ = 0;
  uint8_t offsetWidth_ = 0;
  uint8_t refWidth_ = 0;
  uint64_t objectCount_ = 0;
  uint64_t topObject_ = 0;
  uint64_t expansionLimit_ = 0;
  std::vector<State> states_;
  // Indexed by object like states_, and meaningful only where the state is Done.
  std::vector<uint64_t> expandedSizes_;
  std::optional<std::string> fault_;
};

}  // namespace

// The inspector's state belongs to one list, so a new one is made for each call. The first eight
// bytes are not compared with the magic here.
std::optional<std::string> binaryPlistFault(const uint8_t* bytes, size_t size) {
  return BinaryPlistInspector(bytes, size).fault();
}

}  // namespace plat::plist::detail
