#pragma once
// The contract every analytics schema record is made to. A record keeps, per
// field, a value and a set-flag; one descriptor table per record class (its
// schema) drives writing, reading, validation, description and archiving.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "analytics/thrift/VVTProtocol.h"
#include "platform/foundation/value/value.h"

// Field value types. Object values (strings, binaries, records, lists, maps)
// can be nil: a field set to nil is set yet not written. A set empty list or
// map is written as a header of size 0, and stays distinct from unset and nil.
using VVTString = std::optional<std::string>;
using VVTBinary = std::optional<plat::Data>;
template <class Record>
using VVTList = std::optional<std::vector<std::shared_ptr<Record>>>;
template <class Record>
using VVTMap = std::optional<std::map<std::string, std::shared_ptr<Record>>>;

template <class T>
inline constexpr bool kVVTIsObjectValue = false;
template <class T>
inline constexpr bool kVVTIsObjectValue<std::optional<T>> = true;
template <class T>
inline constexpr bool kVVTIsObjectValue<std::shared_ptr<T>> = true;

template <class T>
struct VVTFieldSlot {
  T value{};
  bool isSet = false;

  void set(T newValue) {
    value = std::move(newValue);
    isSet = true;
  }
  // An object value is dropped; a scalar keeps its last value.
  void unset() {
    isSet = false;
    if constexpr (kVVTIsObjectValue<T>) value = T{};
  }
};

// Declares one field: getter name(), setter setName(), nameIsSet(), unsetName().
#define VVT_FIELD(Type, name, Name)                             \
 public:                                                        \
  const Type& name() const { return name##_.value; }            \
  void set##Name(Type value) { name##_.set(std::move(value)); } \
  bool name##IsSet() const { return name##_.isSet; }            \
  void unset##Name() { name##_.unset(); }                       \
                                                                \
 private:                                                       \
  VVTFieldSlot<Type> name##_;                                   \
                                                                \
 public:

class VVTBase;
class VVTBinaryProtocol;

// What the generic record code can do with one field, without knowing its type.
struct VVTFieldOps {
  bool (*isSet)(const VVTBase&);
  bool (*isSetAndNotNil)(const VVTBase&);
  void (*write)(const VVTBase&, VVTProtocol&);
  // Reads one value of the field's wire type; marks the field set unless the
  // value's contents did not match the schema (then they were skipped).
  void (*read)(VVTBase&, VVTProtocol&);
  // The same two over the binary protocol, calling it directly.
  void (*writeBinary)(const VVTBase&, VVTBinaryProtocol&);
  void (*readBinary)(VVTBase&, VVTBinaryProtocol&);
  void (*describe)(const VVTBase&, std::string&);
  void (*clear)(VVTBase&);
  plat::Value (*archive)(const VVTBase&);
  // False when the archived value has the wrong shape; the field is left alone.
  bool (*unarchive)(VVTBase&, const plat::Value&);
  // Sets an object field to nil; false for scalar fields.
  bool (*setNil)(VVTBase&);
};

struct VVTFieldDescriptor {
  int16_t id;
  const char* name;  // wire name, archive key and description label
  int32_t type;      // wire type code
  bool required;     // enforced only by validate()
  const VVTFieldOps* ops;
};

struct VVTRecordSchema {
  const char* structName;                      // "Response"
  const char* className;                       // "VVTResponse"
  std::span<const VVTFieldDescriptor> fields;  // in id order

  const VVTFieldDescriptor* fieldWithID(int32_t id) const {
    // Ids mostly run 1, 2, 3...: the field with id n is then the n-th.
    if (id >= 1 && static_cast<size_t>(id) <= fields.size() && fields[static_cast<size_t>(id) - 1].id == id) {
      return &fields[static_cast<size_t>(id) - 1];
    }
    for (const VVTFieldDescriptor& field : fields) {
      if (field.id == id) return &field;
    }
    return nullptr;
  }
};

class VVTBase {
 public:
  virtual ~VVTBase() = default;

  virtual const VVTRecordSchema& schema() const = 0;

  // Writes the set, non-nil fields in id order, then the stop byte. Never
  // validates: an unset required field is simply not written. Over the
  // binary protocol (known here or found at run time) no value takes a
  // virtual call.
  void write(VVTProtocol& protocol) const;
  void write(VVTBinaryProtocol& protocol) const;
  // Reads fields until the stop byte. A known id with its schema type is
  // stored and marked set (a field met twice keeps the later value); unknown
  // ids, other types and containers whose element types differ from the
  // schema are skipped and leave the field as it was. Protocol and transport
  // errors propagate; fields read completely before them stay. The records
  // of one list or map are made in blocks that share an allocation: a record
  // kept after its list is gone keeps its block's memory with it.
  void read(VVTProtocol& protocol);
  void read(VVTBinaryProtocol& protocol);
  // Raises VVTProtocolException "Required field '<name>' is not set." for the
  // first unset required field. Looks only at set-flags, not nested records.
  void validate() const;
  // "<struct name>(<name>:<value>,...)" over every field, set or not.
  std::string description() const;

  // Keyed archiving. The archive is a dictionary: "$class" names the record
  // class ("VVTResponse"); each set, non-nil field is stored under its field
  // name (strings as strings, binaries as data, integers as integers, doubles
  // as reals, booleans as booleans, records as their own archive dictionary,
  // lists as arrays of them, maps as dictionaries of them); the names of set
  // fields holding nil are listed in the array "$null". Unset fields are absent.
  void encodeWithCoder(plat::Value& coder) const;
  // Clears every field (no defaults applied) and takes the archived ones.
  // Values of the wrong shape are left out (the field stays unset). False,
  // with the record untouched, when the value is not an archive of this class.
  bool initWithCoder(const plat::Value& coder);
};
