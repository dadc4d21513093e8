/*
 * Carries a record to and from a protocol, a text description or a keyed archive by walking its
 * schema table. Each row's ops do the typed work on the record's slot, while the loops here use
 * the set-flags and nil state to decide which fields take part. write() and read() choose the
 * binary or the general template instance once per call, and both instances make the same sequence
 * of protocol calls.
 */
#include "analytics/thrift/VVTBase.h"

#include <string_view>

#include "analytics/thrift/VVTException.h"
#include "analytics/thrift/VVTFieldOps.h"
#include "analytics/thrift/VVTProtocolUtil.h"

namespace {
// Both keys share the archive dictionary with the field names, so no field may be given either
// name.
constexpr const char* kClassKey = "$class";
constexpr const char* kNilFieldsKey = "$null";
}  // namespace

namespace vvt_detail {

void appendDescriptionKey(const std::string& key, std::string& out) {
  // An empty key is quoted too and shows as "". The key a b becomes "a b", and a quote or
  // backslash inside a key gets a backslash before it.
  const bool plain =
      !key.empty() &&
      key.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_.") == std::string::npos;
  if (plain) {
    out += key;
    return;
  }
  out += '"';
  for (char c : key) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

// Each element must be consumed for the next field to start at the right byte; a size of 0 or less
// reads nothing.
void skipListElements(VVTProtocol& protocol, int32_t size, int32_t elementType) {
  for (int32_t i = 0; i < size; ++i) VVTProtocolUtil::skipType(elementType, protocol);
}

void skipMapEntries(VVTProtocol& protocol, int32_t size, int32_t keyType, int32_t valueType) {
  for (int32_t i = 0; i < size; ++i) {
    VVTProtocolUtil::skipType(keyType, protocol);
    VVTProtocolUtil::skipType(valueType, protocol);
  }
}

}  // namespace vvt_detail

namespace {

// These overloads let the templates below choose the ops by the protocol's static type: a
// VVTBinaryProtocol gets the direct functions, any other protocol the virtual ones.
void writeFieldValue(const VVTFieldOps& ops, const VVTBase& record, VVTProtocol& protocol) {
  ops.write(record, protocol);
}
void writeFieldValue(const VVTFieldOps& ops, const VVTBase& record, VVTBinaryProtocol& protocol) {
  ops.writeBinary(record, protocol);
}
void readFieldValue(const VVTFieldOps& ops, VVTBase& record, VVTProtocol& protocol) { ops.read(record, protocol); }
void readFieldValue(const VVTFieldOps& ops, VVTBase& record, VVTBinaryProtocol& protocol) {
  ops.readBinary(record, protocol);
}

template <class Protocol>
void writeRecord(const VVTBase& record, Protocol& protocol) {
  const VVTRecordSchema& schema = record.schema();
  protocol.writeStructBeginWithName(schema.structName);
  for (const VVTFieldDescriptor& field : schema.fields) {
    // A nil object is left out just like an unset field, so a reader of the wire form cannot tell
    // the two apart.
    if (!field.ops->isSetAndNotNil(record)) continue;
    protocol.writeFieldBeginWithName(field.name, field.type, field.id);
    writeFieldValue(*field.ops, record, protocol);
    protocol.writeFieldEnd();
  }
  protocol.writeFieldStop();
  protocol.writeStructEnd();
}

template <class Protocol>
void readRecord(VVTBase& record, Protocol& protocol) {
  const VVTRecordSchema& schema = record.schema();
  protocol.readStructBeginReturningName(nullptr);
  for (;;) {
    int32_t type = VVTType::STOP;
    int32_t id = 0;
    protocol.readFieldBeginReturningName(nullptr, &type, &id);
    if (type == VVTType::STOP) break;
    const VVTFieldDescriptor* field = schema.fieldWithID(id);
    // The wire type must match as well as the id, because the ops are not told which type was
    // sent. Skipping still consumes the value; otherwise its bytes would be taken for the next
    // field header.
    if (field && field->type == type) {
      readFieldValue(*field->ops, record, protocol);
    } else {
      VVTProtocolUtil::skipType(type, protocol);
    }
    protocol.readFieldEnd();
  }
  protocol.readStructEnd();
}

}  // namespace

void VVTBase::write(VVTProtocol& protocol) const {
  if (auto* binary = dynamic_cast<VVTBinaryProtocol*>(&protocol)) {
    writeRecord(*this, *binary);
  } else {
    writeRecord(*this, protocol);
  }
}

void VVTBase::write(VVTBinaryProtocol& protocol) const { writeRecord(*this, protocol); }

void VVTBase::read(VVTProtocol& protocol) {
  if (auto* binary = dynamic_cast<VVTBinaryProtocol*>(&protocol)) {
    readRecord(*this, *binary);
  } else {
    readRecord(*this, protocol);
  }
}

void VVTBase::read(VVTBinaryProtocol& protocol) { readRecord(*this, protocol); }

void VVTBase::validate() const {
  for (const VVTFieldDescriptor& field : schema().fields) {
    if (field.required && !field.ops->isSet(*this)) {
      throw VVTProtocolException(std::string("Required field '") + field.name + "' is not set.");
    }
  }
}

std::string VVTBase::description() const {
  const VVTRecordSchema& record = schema();
  std::string out = record.structName;
  out += '(';
  bool first = true;
  for (const VVTFieldDescriptor& field : record.fields) {
    if (!first) out += ',';
    first = false;
    out += field.name;
    out += ':';
    field.ops->describe(*this, out);
  }
  out += ')';
  return out;
}

void VVTBase::encodeWithCoder(plat::Value& coder) const {
  const VVTRecordSchema& record = schema();
  coder.set(kClassKey, plat::Value(record.className));
  plat::Value::Array nilFields;
  for (const VVTFieldDescriptor& field : record.fields) {
    if (!field.ops->isSet(*this)) continue;
    if (field.ops->isSetAndNotNil(*this)) {
      coder.set(field.name, field.ops->archive(*this));
    } else {
      // Recording the name keeps nil apart from unset, which the wire form cannot do.
      nilFields.emplace_back(field.name);
    }
  }
  if (!nilFields.empty()) coder.set(kNilFieldsKey, plat::Value(std::move(nilFields)));
}

bool VVTBase::initWithCoder(const plat::Value& coder) {
  const VVTRecordSchema& record = schema();
  const plat::Value& className = coder[kClassKey];
  // These checks must stay ahead of the clearing loop, or a refused archive would wipe the record.
  if (!coder.isDictionary() || !className.isString() || className.asString() != record.className) return false;

  for (const VVTFieldDescriptor& field : record.fields) field.ops->clear(*this);
  // The result of unarchive needs no handling: on failure the field stays unset, as the loop above
  // left it.
  for (const VVTFieldDescriptor& field : record.fields) {
    const plat::Value& archived = coder[field.name];
    if (!archived.isAbsent()) field.ops->unarchive(*this, archived);
  }
  const plat::Value& nilFields = coder[kNilFieldsKey];
  if (nilFields.isArray()) {
    for (const plat::Value& name : nilFields.asArray()) {
      if (!name.isString()) continue;
      for (const VVTFieldDescriptor& field : record.fields) {
        // An archived value wins over a "$null" entry for the same field. Unknown names match no
        // row, and setNil refuses scalars, so neither has any effect.
        if (name.asString() == field.name && !field.ops->isSet(*this)) field.ops->setNil(*this);
      }
    }
  }
  return true;
}
