/*
 * Converts between binary property list bytes and Value trees, with libplist doing the parsing and
 * serializing. Reading puts the bytes through a size limit and binaryPlistFault before the library
 * sees them, then copies the resulting nodes into a Value. Writing goes the other way: it builds a
 * node tree from the Value and has the library serialize it. Either conversion gives up as a whole
 * at the first element it cannot represent, and the failure reaches the caller through the error
 * argument.
 */
#include "platform/foundation/plist/binary_plist.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "platform/foundation/plist/binary_plist_check.h"
#include "platform/foundation/plist/plist.h"
#include "platform/foundation/plist/plist_dates.h"
#include "platform/foundation/plist/plist_errors.h"
#include "platform/foundation/text/text.h"

namespace plat::plist::detail {
namespace {

// plist_free releases a node together with everything below it, so a Node may own only a root or a
// node not yet attached to a parent.
struct NodeDeleter {
  void operator()(void* node) const { plist_free(node); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

// For the strings and iterators that the library allocates with malloc and leaves to the caller to
// free.
struct MallocDeleter {
  void operator()(void* memory) const { std::free(memory); }
};
template <typename T>
using Malloced = std::unique_ptr<T, MallocDeleter>;

constexpr const char* kUidKey = "CF$UID";

// The library keeps integers as 64 unsigned bits and remembers only inside
// the node whether one was written as unsigned; its XML form tells.
bool isUnsignedAboveInt64(plist_t node, uint64_t bits) {
  // Up to the int64_t maximum both readings agree, which spares most integers the XML round trip.
  if (bits <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(node, &xml, &length);
  std::unique_ptr<char, decltype(&plist_to_xml_free)> owner(xml, &plist_to_xml_free);
  if (!xml) return false;
  // With all 64 bits set, the node is either -1 or 18446744073709551615; only the first prints a
  // minus sign right after the tag.
  return std::string_view(xml, length).find("<integer>-") == std::string_view::npos;
}

// Copies a borrowed node tree into a Value, recursing through arrayOf and dictionaryOf. An empty
// result from any depth is passed straight up, so no partly converted tree is returned.
class ValueFromNode {
 public:
  std::optional<Value> convert(plist_t node) {
    switch (plist_get_node_type(node)) {
      case PLIST_BOOLEAN: {
        uint8_t flag = 0;
        plist_get_bool_val(node, &flag);
        return Value(flag != 0);
      }
      case PLIST_UINT: {
        uint64_t bits = 0;
        plist_get_uint_val(node, &bits);
        // An unsigned integer this large does not fit the signed Int type, so it becomes a double,
        // which keeps only about 53 significant bits.
        if (isUnsignedAboveInt64(node, bits)) return Value(static_cast<double>(bits));
        return Value(static_cast<int64_t>(bits));
      }
      case PLIST_REAL: {
        double number = 0;
        plist_get_real_val(node, &number);
        return Value(number);
      }
      case PLIST_STRING:
      case PLIST_KEY: return Value(stringOf(node));
      case PLIST_DATA: {
        uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(node, &length);
        // Handles empty data apart, so that no pointer arithmetic is done on a null pointer.
        if (!bytes || length == 0) return Value(Data());
        auto begin = reinterpret_cast<const uint8_t*>(bytes);
        return Value(Data(begin, begin + length));
      }
      case PLIST_DATE: return Value(dateOf(node));
      case PLIST_UID: {
        uint64_t uid = 0;
        plist_get_uid_val(node, &uid);
        // A UID has no Value type of its own, so it is represented as a dictionary with a single
        // entry.
        return Value::dictionary({{kUidKey, Value(static_cast<int64_t>(uid))}});
      }
      case PLIST_ARRAY: return arrayOf(node);
      case PLIST_DICT: return dictionaryOf(node);
      default: return std::nullopt;
    }
  }

 private:
  // Keys and strings have separate getters, and each answers only for its own node type. Both hand
  // back an allocated copy, freed here once it is in the std::string; if there is none, the result
  // is an empty string.
  static std::string stringOf(plist_t node) {
    char* text = nullptr;
    if (plist_get_node_type(node) == PLIST_KEY) {
      plist_get_key_val(node, &text);
    } else {
      plist_get_string_val(node, &text);
    }
    Malloced<char> owner(text);
    return text ? std::string(text) : std::string();
  }

  // The library splits the stored seconds into a truncated whole part and the
  // magnitude of the fraction, so a date before 2001 has its fraction below
  // the whole seconds.
  static Date dateOf(plist_t node) {
    int32_t seconds = 0;
    int32_t microseconds = 0;
    plist_get_date_val(node, &seconds, &microseconds);
    double fraction = std::abs(microseconds) / 1e6;
    double sinceReference = seconds < 0 ? seconds - fraction : seconds + fraction;
    // Binary lists count seconds from 2001 and Date from 1970; dateNode subtracts the same
    // constant on the way out.
    return Date{sinceReference + kSecondsFrom1970To2001};
  }

  std::optional<Value> arrayOf(plist_t node) {
    Value::Array items;
    const uint32_t count = plist_array_get_size(node);
    items.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      // The item still belongs to the array node, so it must not be wrapped in a Node here.
      std::optional<Value> item = convert(plist_array_get_item(node, i));
      if (!item) return std::nullopt;
      items.push_back(std::move(*item));
    }
    return Value(std::move(items));
  }

  std::optional<Value> dictionaryOf(plist_t node) {
    Value::Dictionary entries;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(node, &iterator);
    Malloced<void> iteratorOwner(iterator);
    for (;;) {
      char* key = nullptr;
      plist_t item = nullptr;
      plist_dict_next_item(node, iterator, &key, &item);
      // Takes ownership before the exits below, so the key is freed when the loop ends or a
      // conversion fails as well.
      Malloced<char> keyOwner(key);
      // The library signals the end of the dictionary with a null item.
      if (!item) break;
      std::optional<Value> value = convert(item);
      if (!value) return std::nullopt;
      // If a key occurs twice, the later entry replaces the earlier one.
      entries.insert_or_assign(key ? std::string(key) : std::string(), std::move(*value));
    }
    return Value(std::move(entries));
  }
};

// Builds the node tree from the leaves up. A null Node means failure, with the reason kept in
// fault(); that reason is never reset, so use a new object for each conversion.
class NodeFromValue {
 public:
  Node convert(const Value& value, int depth) {
    switch (value.type()) {
      case Value::Type::Absent: return fail("property lists cannot hold an absent value");
      case Value::Type::Null: return fail("property lists cannot hold the null object");
      case Value::Type::Bool: return Node(plist_new_bool(value.asBool() ? 1 : 0));
      case Value::Type::Int: return Node(plist_new_uint(static_cast<uint64_t>(value.asInt())));
      case Value::Type::Double: return Node(plist_new_real(value.asDouble()));
      case Value::Type::String:
        // isWritableString has already recorded the reason when it returns false.
        if (!isWritableString(value.asString())) return nullptr;
        return Node(plist_new_string(value.asString().c_str()));
      case Value::Type::Data: {
        // An empty vector's data() may be null, so the library gets the address of a real byte
        // instead, with a length of 0.
        static const char kNoBytes = 0;
        const Data& bytes = value.asData();
        const char* start = bytes.empty() ? &kNoBytes : reinterpret_cast<const char*>(bytes.data());
        return Node(plist_new_data(start, bytes.size()));
      }
      case Value::Type::Date: return dateNode(value.asDate());
      case Value::Type::Array: return arrayNode(value.asArray(), depth);
      case Value::Type::Dictionary: return dictionaryNode(value.asDictionary(), depth);
    }
    return fail("unknown value");
  }

  const std::string& fault() const { return fault_; }

 private:
  Node dateNode(Date date) {
    double sinceReference = date.secondsSince1970 - kSecondsFrom1970To2001;
    // Must come before the conversion to an integer, which is undefined for a double too large for
    // the type.
    if (!inBinaryDateRange(sinceReference)) {
      return fail("the date cannot be written in a binary list: it is not between 1933-12-13 and 2069-01-19");
    }
    // Rounding down keeps the fraction non-negative before 2001 too: -1.25 becomes -2 seconds plus
    // 750000 microseconds.
    double whole = std::floor(sinceReference);
    int64_t seconds = static_cast<int64_t>(whole);
    int64_t microseconds = std::llround((sinceReference - whole) * 1e6);
    // Rounding can fill up a whole second: a fraction of 0.9999997 gives 1000000 microseconds,
    // which is carried over as one second and 0 microseconds.
    if (microseconds >= 1000000) {
      seconds += 1;
      microseconds -= 1000000;
    }
    // The carry above may have gone one past the largest 32-bit value, which the cast below could
    // not hold.
    if (seconds > std::numeric_limits<int32_t>::max()) {
      return fail("the date cannot be written in a binary list: it is not between 1933-12-13 and 2069-01-19");
    }
    return Node(plist_new_date(static_cast<int32_t>(seconds), static_cast<int32_t>(microseconds)));
  }

  Node arrayNode(const Value::Array& items, int depth) {
    // The root has depth 0, so kMaxNestingDepth containers may be nested and the next is refused
    // before any node is made for it.
    if (depth >= kMaxNestingDepth) return fail("containers are nested too deeply");
    Node array(plist_new_array());
    for (const Value& item : items) {
      Node child = convert(item, depth + 1);
      if (!child) return nullptr;
      // The array takes over the child, hence release(). If a later item fails, freeing the array
      // also frees the children already attached.
      plist_array_append_item(array.get(), child.release());
    }
    return array;
  }

  Node dictionaryNode(const Value::Dictionary& entries, int depth) {
    if (depth >= kMaxNestingDepth) return fail("containers are nested too deeply");
    Node dictionary(plist_new_dict());
    for (const auto& [key, item] : entries) {
      if (!isWritableString(key)) return nullptr;
      Node child = convert(item, depth + 1);
      if (!child) return nullptr;
      // As with arrays, ownership of the child passes to the dictionary.
      plist_dict_set_item(dictionary.get(), key.c_str(), child.release());
    }
    return dictionary;
  }

  // The library takes strings as C strings of UTF-8.
  bool isWritableString(const std::string& text) {
    // c_str() would end at the NUL, so the library would silently store only the text before it.
    if (text.find('\0') != std::string::npos) {
      fail("a string holds a NUL character");
      return false;
    }
    if (!text::isValidUtf8(text)) {
      fail("a string is not valid UTF-8");
      return false;
    }
    return true;
  }

  // Returns a null pointer so that a method returning a Node can record the reason and fail in one
  // statement. The first reason wins.
  std::nullptr_t fail(std::string fault) {
    if (fault_.empty()) fault_ = std::move(fault);
    return nullptr;
  }

  std::string fault_;
};

}  // namespace

bool looksBinary(const Data& bytes) {
  // sizeof counts the literal's terminating NUL, which is not part of the magic bytes. The length
  // test comes first so that memcmp does not read past a shorter input.
  const size_t magicSize = sizeof kBinaryPlistMagic - 1;
  return bytes.size() >= magicSize && std::memcmp(bytes.data(), kBinaryPlistMagic, magicSize) == 0;
}

std::optional<Value> readBinaryPlist(const Data& bytes, Error* error) {
  // plist_from_bin takes a 32-bit length, so the cast below would cut off a larger size.
  if (bytes.size() > std::numeric_limits<uint32_t>::max()) {
    report(error, readError("the binary property list is too large"));
    return std::nullopt;
  }
  if (std::optional<std::string> fault = binaryPlistFault(bytes.data(), bytes.size())) {
    report(error, readError(*fault));
    return std::nullopt;
  }
  plist_t root = nullptr;
  plist_from_bin(reinterpret_cast<const char*>(bytes.data()), static_cast<uint32_t>(bytes.size()), &root);
  Node owner(root);
  // Parsing success is judged by the root alone: it starts as null and stays so when the library
  // produces no tree.
  if (!root) {
    report(error, readError("the binary property list is malformed"));
    return std::nullopt;
  }
  // The Value holds copies of everything, so the node tree can be freed on return.
  std::optional<Value> value = ValueFromNode().convert(root);
  if (!value) report(error, readError("the list holds an object property lists cannot hold"));
  return value;
}

std::optional<Data> writeBinaryPlist(const Value& value, Error* error) {
  NodeFromValue converter;
  Node root = converter.convert(value, 0);
  if (!root) {
    report(error, writeError(converter.fault()));
    return std::nullopt;
  }
  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_bin(root.get(), &bytes, &length);
  // The library allocated this buffer, so its own function releases it, after the bytes have been
  // copied into the returned Data.
  std::unique_ptr<char, decltype(&plist_to_bin_free)> owner(bytes, &plist_to_bin_free);
  if (!bytes) {
    report(error, writeError("the binary property list could not be produced"));
    return std::nullopt;
  }
  auto begin = reinterpret_cast<const uint8_t*>(bytes);
  return Data(begin, begin + length);
}

}  // namespace plat::plist::detail
