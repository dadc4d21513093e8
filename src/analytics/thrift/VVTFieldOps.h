#pragma once
// How each field value type is written, read, described and archived, and the
// template that turns a record's member into the operations of its descriptor.
// Writing and reading are templates over the protocol: instantiated for the
// binary protocol, whose type is then known, they make no virtual call per
// value. Included only by the records' implementation files.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>

#include "analytics/thrift/VVTBase.h"
#include "analytics/thrift/VVTBinaryProtocol.h"
#include "analytics/thrift/VVTProtocolUtil.h"

template <class T>
struct VVTValueTraits;

template <>
struct VVTValueTraits<bool> {
  static constexpr int32_t kType = VVTType::BOOL;
  static bool isNil(bool) { return false; }
  template <class Protocol>
  static void write(Protocol& protocol, bool value) { protocol.writeBool(value); }
  template <class Protocol>
  static bool read(Protocol& protocol, bool& value) {
    value = protocol.readBool();
    return true;
  }
  static void describe(bool value, std::string& out) { out += value ? "1" : "0"; }
  static plat::Value archive(bool value) { return plat::Value(value); }
  static bool unarchive(const plat::Value& archived, bool& value) {
    if (!archived.isBool()) return false;
    value = archived.asBool();
    return true;
  }
};

template <>
struct VVTValueTraits<int32_t> {
  static constexpr int32_t kType = VVTType::I32;
  static bool isNil(int32_t) { return false; }
  template <class Protocol>
  static void write(Protocol& protocol, int32_t value) { protocol.writeI32(value); }
  template <class Protocol>
  static bool read(Protocol& protocol, int32_t& value) {
    value = protocol.readI32();
    return true;
  }
  static void describe(int32_t value, std::string& out) { out += std::to_string(value); }
  static plat::Value archive(int32_t value) { return plat::Value(value); }
  static bool unarchive(const plat::Value& archived, int32_t& value) {
    if (!archived.isInt() || archived.asInt() < INT32_MIN || archived.asInt() > INT32_MAX) return false;
    value = static_cast<int32_t>(archived.asInt());
    return true;
  }
};

template <>
struct VVTValueTraits<int64_t> {
  static constexpr int32_t kType = VVTType::I64;
  static bool isNil(int64_t) { return false; }
  template <class Protocol>
  static void write(Protocol& protocol, int64_t value) { protocol.writeI64(value); }
  template <class Protocol>
  static bool read(Protocol& protocol, int64_t& value) {
    value = protocol.readI64();
    return true;
  }
  static void describe(int64_t value, std::string& out) { out += std::to_string(value); }
  static plat::Value archive(int64_t value) { return plat::Value(static_cast<long long>(value)); }
  static bool unarchive(const plat::Value& archived, int64_t& value) {
    if (!archived.isInt()) return false;
    value = archived.asInt();
    return true;
  }
};

template <>
struct VVTValueTraits<double> {
  static constexpr int32_t kType = VVTType::DOUBLE;
  static bool isNil(double) { return false; }
  template <class Protocol>
  static void write(Protocol& protocol, double value) { protocol.writeDouble(value); }
  template <class Protocol>
  static bool read(Protocol& protocol, double& value) {
    value = protocol.readDouble();
    return true;
  }
  static void describe(double value, std::string& out) {
    char text[512];
    std::snprintf(text, sizeof text, "%f", value);
    out += text;
  }
  static plat::Value archive(double value) { return plat::Value(value); }
  static bool unarchive(const plat::Value& archived, double& value) {
    if (!archived.isDouble() && !archived.isInt()) return false;
    value = archived.doubleValue();
    return true;
  }
};

template <>
struct VVTValueTraits<VVTString> {
  static constexpr int32_t kType = VVTType::STRING;
  static bool isNil(const VVTString& value) { return !value; }
  template <class Protocol>
  static void write(Protocol& protocol, const VVTString& value) { protocol.writeString(*value); }
  template <class Protocol>
  static bool read(Protocol& protocol, VVTString& value) {
    // Nil when the bytes are not UTF-8.
    if constexpr (std::is_same_v<Protocol, VVTBinaryProtocol>) {
      protocol.readStringInto(value);
    } else {
      value = protocol.readString();
    }
    return true;
  }
  static void describe(const VVTString& value, std::string& out) {
    out += '"';
    out += value ? *value : "(null)";
    out += '"';
  }
  static plat::Value archive(const VVTString& value) { return plat::Value(*value); }
  static bool unarchive(const plat::Value& archived, VVTString& value) {
    if (!archived.isString()) return false;
    value = archived.asString();
    return true;
  }
};

// Binary values travel as STRING on the wire.
template <>
struct VVTValueTraits<VVTBinary> {
  static constexpr int32_t kType = VVTType::STRING;
  static bool isNil(const VVTBinary& value) { return !value; }
  template <class Protocol>
  static void write(Protocol& protocol, const VVTBinary& value) { protocol.writeBinary(*value); }
  template <class Protocol>
  static bool read(Protocol& protocol, VVTBinary& value) {
    value = protocol.readBinary();
    return true;
  }
  static void describe(const VVTBinary& value, std::string& out) {
    out += '"';
    out += value ? plat::Value(*value).description() : "(null)";
    out += '"';
  }
  static plat::Value archive(const VVTBinary& value) { return plat::Value(*value); }
  static bool unarchive(const plat::Value& archived, VVTBinary& value) {
    if (!archived.isData()) return false;
    value = archived.asData();
    return true;
  }
};

namespace vvt_detail {
// Collection descriptions in the platform's style; keys quoted unless plain.
void appendDescriptionKey(const std::string& key, std::string& out);
// Skip the elements after a container header whose element types do not
// match the schema.
void skipListElements(VVTProtocol& protocol, int32_t size, int32_t elementType);
void skipMapEntries(VVTProtocol& protocol, int32_t size, int32_t keyType, int32_t valueType);

// Makes the records of one list or map as they are read, in blocks of up to
// kRecordsPerBlock that share one allocation: a long list costs a few
// allocations instead of one per record. An element kept alive keeps the
// memory of its block with it. Blocks are made as reading reaches them, so a
// count from the wire never allocates much beyond the records read.
template <class Record>
class VVTRecordBlocks {
 public:
  static constexpr size_t kRecordsPerBlock = 64;

  explicit VVTRecordBlocks(int32_t count) : left_(static_cast<size_t>(count)) {}

  std::shared_ptr<Record> next() {
    if (used_ == blockSize_) {
      blockSize_ = std::min(left_, kRecordsPerBlock);
      block_ = std::make_shared<Record[]>(blockSize_);
      used_ = 0;
    }
    --left_;
    return std::shared_ptr<Record>(block_, &block_[used_++]);
  }

 private:
  std::shared_ptr<Record[]> block_;
  size_t blockSize_ = 0;
  size_t used_ = 0;
  size_t left_;
};
}  // namespace vvt_detail

template <class Record>
struct VVTValueTraits<std::shared_ptr<Record>> {
  static constexpr int32_t kType = VVTType::STRUCT;
  static bool isNil(const std::shared_ptr<Record>& value) { return !value; }
  template <class Protocol>
  static void write(Protocol& protocol, const std::shared_ptr<Record>& value) { value->write(protocol); }
  template <class Protocol>
  static bool read(Protocol& protocol, std::shared_ptr<Record>& value) {
    auto record = std::make_shared<Record>();
    record->read(protocol);
    value = std::move(record);
    return true;
  }
  static void describe(const std::shared_ptr<Record>& value, std::string& out) {
    out += value ? value->description() : "(null)";
  }
  static plat::Value archive(const std::shared_ptr<Record>& value) {
    plat::Value coder = plat::Value::dictionary();
    value->encodeWithCoder(coder);
    return coder;
  }
  static bool unarchive(const plat::Value& archived, std::shared_ptr<Record>& value) {
    auto record = std::make_shared<Record>();
    if (!record->initWithCoder(archived)) return false;
    value = std::move(record);
    return true;
  }
};

// Lists of records. Null elements carry nothing and are left out of the
// count and the elements alike, so the header always matches what follows.
template <class Record>
struct VVTValueTraits<VVTList<Record>> {
  static constexpr int32_t kType = VVTType::LIST;
  static bool isNil(const VVTList<Record>& value) { return !value; }
  template <class Protocol>
  static void write(Protocol& protocol, const VVTList<Record>& value) {
    int32_t count = 0;
    for (const auto& item : *value) count += item ? 1 : 0;
    protocol.writeListBeginWithElementType(VVTType::STRUCT, count);
    for (const auto& item : *value) {
      if (item) item->write(protocol);
    }
    protocol.writeListEnd();
  }
  template <class Protocol>
  static bool read(Protocol& protocol, VVTList<Record>& value) {
    int32_t elementType = VVTType::STOP, size = 0;
    protocol.readListBeginReturningElementType(&elementType, &size);
    if (size > 0 && elementType != VVTType::STRUCT) {
      vvt_detail::skipListElements(protocol, size, elementType);
      protocol.readListEnd();
      return false;
    }
    std::vector<std::shared_ptr<Record>> items;
    // The protocol has already bounded size by the bytes left.
    items.reserve(static_cast<size_t>(size));
    vvt_detail::VVTRecordBlocks<Record> records(size);
    for (int32_t i = 0; i < size; ++i) {
      std::shared_ptr<Record> item = records.next();
      item->read(protocol);
      items.push_back(std::move(item));
    }
    protocol.readListEnd();
    value = std::move(items);
    return true;
  }
  static void describe(const VVTList<Record>& value, std::string& out) {
    if (!value) {
      out += "(null)";
      return;
    }
    out += "(\n";
    for (size_t i = 0; i < value->size(); ++i) {
      out += "    ";
      out += (*value)[i] ? (*value)[i]->description() : "(null)";
      out += i + 1 < value->size() ? ",\n" : "\n";
    }
    out += ")";
  }
  static plat::Value archive(const VVTList<Record>& value) {
    plat::Value::Array items;
    items.reserve(value->size());
    for (const auto& item : *value) {
      if (item) items.push_back(VVTValueTraits<std::shared_ptr<Record>>::archive(item));
    }
    return plat::Value(std::move(items));
  }
  static bool unarchive(const plat::Value& archived, VVTList<Record>& value) {
    if (!archived.isArray()) return false;
    std::vector<std::shared_ptr<Record>> items;
    items.reserve(archived.size());
    for (const plat::Value& element : archived.asArray()) {
      std::shared_ptr<Record> item;
      if (!VVTValueTraits<std::shared_ptr<Record>>::unarchive(element, item)) return false;
      items.push_back(std::move(item));
    }
    value = std::move(items);
    return true;
  }
};

// Maps from strings to records; entries with a null value are left out like
// null list elements. An entry whose key is not UTF-8 on the wire is dropped.
template <class Record>
struct VVTValueTraits<VVTMap<Record>> {
  static constexpr int32_t kType = VVTType::MAP;
  static bool isNil(const VVTMap<Record>& value) { return !value; }
  template <class Protocol>
  static void write(Protocol& protocol, const VVTMap<Record>& value) {
    int32_t count = 0;
    for (const auto& entry : *value) count += entry.second ? 1 : 0;
    protocol.writeMapBeginWithKeyType(VVTType::STRING, VVTType::STRUCT, count);
    for (const auto& [key, item] : *value) {
      if (!item) continue;
      protocol.writeString(key);
      item->write(protocol);
    }
    protocol.writeMapEnd();
  }
  template <class Protocol>
  static bool read(Protocol& protocol, VVTMap<Record>& value) {
    int32_t keyType = VVTType::STOP, valueType = VVTType::STOP, size = 0;
    protocol.readMapBeginReturningKeyType(&keyType, &valueType, &size);
    if (size > 0 && (keyType != VVTType::STRING || valueType != VVTType::STRUCT)) {
      vvt_detail::skipMapEntries(protocol, size, keyType, valueType);
      protocol.readMapEnd();
      return false;
    }
    std::map<std::string, std::shared_ptr<Record>> items;
    vvt_detail::VVTRecordBlocks<Record> records(size);
    VVTString key;
    for (int32_t i = 0; i < size; ++i) {
      VVTValueTraits<VVTString>::read(protocol, key);
      std::shared_ptr<Record> item = records.next();
      item->read(protocol);
      if (!key) continue;
      // Keys come in order from a writer of maps like ours: the end is then
      // the right place, found without a search. A repeated key keeps the
      // later record.
      items.try_emplace(items.end(), *key)->second = std::move(item);
    }
    protocol.readMapEnd();
    value = std::move(items);
    return true;
  }
  static void describe(const VVTMap<Record>& value, std::string& out) {
    if (!value) {
      out += "(null)";
      return;
    }
    out += "{\n";
    for (const auto& [key, item] : *value) {
      out += "    ";
      vvt_detail::appendDescriptionKey(key, out);
      out += " = ";
      out += item ? item->description() : "(null)";
      out += ";\n";
    }
    out += "}";
  }
  static plat::Value archive(const VVTMap<Record>& value) {
    plat::Value::Dictionary items;
    for (const auto& [key, item] : *value) {
      if (item) items.emplace(key, VVTValueTraits<std::shared_ptr<Record>>::archive(item));
    }
    return plat::Value(std::move(items));
  }
  static bool unarchive(const plat::Value& archived, VVTMap<Record>& value) {
    if (!archived.isDictionary()) return false;
    std::map<std::string, std::shared_ptr<Record>> items;
    for (const auto& [key, element] : archived.asDictionary()) {
      std::shared_ptr<Record> item;
      if (!VVTValueTraits<std::shared_ptr<Record>>::unarchive(element, item)) return false;
      items.emplace(key, std::move(item));
    }
    value = std::move(items);
    return true;
  }
};

template <class Pointer>
struct VVTMemberTraits;
template <class Record, class T>
struct VVTMemberTraits<VVTFieldSlot<T> Record::*> {
  using RecordType = Record;
  using ValueType = T;
};

// The operations of the field that `Member` (a VVTFieldSlot member) holds.
template <auto Member>
struct VVTFieldOpsFor {
  using Record = typename VVTMemberTraits<decltype(Member)>::RecordType;
  using T = typename VVTMemberTraits<decltype(Member)>::ValueType;
  using Traits = VVTValueTraits<T>;

  static const VVTFieldSlot<T>& slot(const VVTBase& record) { return static_cast<const Record&>(record).*Member; }
  static VVTFieldSlot<T>& slot(VVTBase& record) { return static_cast<Record&>(record).*Member; }

  static bool isSet(const VVTBase& record) { return slot(record).isSet; }
  static bool isSetAndNotNil(const VVTBase& record) {
    const auto& field = slot(record);
    return field.isSet && !Traits::isNil(field.value);
  }
  template <class Protocol>
  static void write(const VVTBase& record, Protocol& protocol) {
    Traits::write(protocol, slot(record).value);
  }
  // Each value type reads into a value of its own and assigns it only once
  // it is complete, so a read that raises leaves the field as it was.
  template <class Protocol>
  static void read(VVTBase& record, Protocol& protocol) {
    VVTFieldSlot<T>& field = slot(record);
    if (Traits::read(protocol, field.value)) field.isSet = true;
  }
  static void describe(const VVTBase& record, std::string& out) { Traits::describe(slot(record).value, out); }
  static void clear(VVTBase& record) { slot(record) = VVTFieldSlot<T>{}; }
  static plat::Value archive(const VVTBase& record) { return Traits::archive(slot(record).value); }
  static bool unarchive(VVTBase& record, const plat::Value& archived) {
    T value{};
    if (!Traits::unarchive(archived, value)) return false;
    slot(record).set(std::move(value));
    return true;
  }
  static bool setNil(VVTBase& record) {
    if constexpr (kVVTIsObjectValue<T>) {
      slot(record).set(T{});
      return true;
    } else {
      (void)record;
      return false;
    }
  }

  static constexpr VVTFieldOps ops{&isSet,
                                   &isSetAndNotNil,
                                   &write<VVTProtocol>,
                                   &read<VVTProtocol>,
                                   &write<VVTBinaryProtocol>,
                                   &read<VVTBinaryProtocol>,
                                   &describe,
                                   &clear,
                                   &archive,
                                   &unarchive,
                                   &setNil};
};

enum class VVTRequirement { Required, Optional };

// One row of a record's field table.
template <auto Member>
constexpr VVTFieldDescriptor vvtField(int16_t id, const char* name, VVTRequirement requirement) {
  using Ops = VVTFieldOpsFor<Member>;
  return VVTFieldDescriptor{id, name, Ops::Traits::kType, requirement == VVTRequirement::Required, &Ops::ops};
}
