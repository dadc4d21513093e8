#pragma once
// The protocol contract that records are written to and read from, and the
// wire type codes. Types, ids, sizes and sequence ids are signed 32-bit at the
// interface; every out-parameter of a read may be null (the value is dropped).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "analytics/thrift/VVTTransport.h"
#include "platform/foundation/value/value.h"

// One byte on the wire before every field and in every container header.
namespace VVTType {
enum : int32_t {
  STOP = 0,
  VOID = 1,
  BOOL = 2,
  BYTE = 3,
  DOUBLE = 4,
  I16 = 6,
  I32 = 8,
  I64 = 10,
  STRING = 11,  // also binary
  STRUCT = 12,
  MAP = 13,
  SET = 14,
  LIST = 15,
};
}  // namespace VVTType

class VVTProtocol {
 public:
  virtual ~VVTProtocol() = default;

  virtual std::shared_ptr<VVTTransport> transport() const = 0;

  virtual void readMessageBeginReturningName(std::optional<std::string>* name, int32_t* type, int32_t* sequenceID) = 0;
  virtual void readMessageEnd() = 0;
  virtual void readStructBeginReturningName(std::optional<std::string>* name) = 0;
  virtual void readStructEnd() = 0;
  // Yields the type STOP at the end of a struct, and then no id.
  virtual void readFieldBeginReturningName(std::optional<std::string>* name, int32_t* type, int32_t* fieldID) = 0;
  virtual void readFieldEnd() = 0;
  // The text ends at its first NUL byte, if any; nullopt when the bytes are
  // not UTF-8.
  virtual std::optional<std::string> readString() = 0;
  virtual bool readBool() = 0;
  virtual uint8_t readByte() = 0;
  virtual int16_t readI16() = 0;
  virtual int32_t readI32() = 0;
  virtual int64_t readI64() = 0;
  virtual double readDouble() = 0;
  virtual plat::Data readBinary() = 0;
  virtual void readMapBeginReturningKeyType(int32_t* keyType, int32_t* valueType, int32_t* size) = 0;
  virtual void readMapEnd() = 0;
  virtual void readSetBeginReturningElementType(int32_t* elementType, int32_t* size) = 0;
  virtual void readSetEnd() = 0;
  virtual void readListBeginReturningElementType(int32_t* elementType, int32_t* size) = 0;
  virtual void readListEnd() = 0;

  virtual void writeMessageBeginWithName(std::string_view name, int32_t type, int32_t sequenceID) = 0;
  virtual void writeMessageEnd() = 0;
  virtual void writeStructBeginWithName(const char* name) = 0;
  virtual void writeStructEnd() = 0;
  virtual void writeFieldBeginWithName(const char* name, int32_t type, int32_t fieldID) = 0;
  virtual void writeI32(int32_t value) = 0;
  virtual void writeI64(int64_t value) = 0;
  virtual void writeI16(int16_t value) = 0;
  virtual void writeByte(uint8_t value) = 0;
  // Writes the text up to its first NUL character; a nil string is written
  // as the empty one (pass an empty view).
  virtual void writeString(std::string_view value) = 0;
  virtual void writeDouble(double value) = 0;
  virtual void writeBool(bool value) = 0;
  virtual void writeBinary(const plat::Data& value) = 0;
  virtual void writeFieldStop() = 0;
  virtual void writeFieldEnd() = 0;
  virtual void writeMapBeginWithKeyType(int32_t keyType, int32_t valueType, int32_t size) = 0;
  virtual void writeMapEnd() = 0;
  virtual void writeSetBeginWithElementType(int32_t elementType, int32_t size) = 0;
  virtual void writeSetEnd() = 0;
  virtual void writeListBeginWithElementType(int32_t elementType, int32_t size) = 0;
  virtual void writeListEnd() = 0;
};
