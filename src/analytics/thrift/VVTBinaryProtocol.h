#pragma once
// The binary wire encoding: big-endian integers, length-prefixed strings,
// one-byte type codes before fields and container elements. Lengths and
// element counts read from the wire are checked against the bytes the
// transport still holds before anything is allocated for them.

#include <cstdint>
#include <memory>

#include "analytics/thrift/VVTProtocol.h"

class VVTBinaryProtocol : public VVTProtocol {
 public:
  // Strict read off, strict write on: what the client uses.
  explicit VVTBinaryProtocol(std::shared_ptr<VVTTransport> transport);
  // Strict read refuses a message header without a version word; strict
  // write puts one in. Nothing but message headers depends on them.
  VVTBinaryProtocol(std::shared_ptr<VVTTransport> transport, bool strictRead, bool strictWrite);

  std::shared_ptr<VVTTransport> transport() const override { return transport_; }

  // The longest message name accepted from a header without a version word;
  // 0 or less means no limit (the default).
  int32_t messageSizeLimit() const { return messageSizeLimit_; }
  void setMessageSizeLimit(int32_t limit) { messageSizeLimit_ = limit; }

  void readMessageBeginReturningName(std::optional<std::string>* name, int32_t* type, int32_t* sequenceID) override;
  void readMessageEnd() override {}
  void readStructBeginReturningName(std::optional<std::string>* name) override;
  void readStructEnd() override {}
  void readFieldBeginReturningName(std::optional<std::string>* name, int32_t* type, int32_t* fieldID) override;
  void readFieldEnd() override {}
  std::optional<std::string> readString() override;
  bool readBool() override;
  uint8_t readByte() override;
  int16_t readI16() override;
  int32_t readI32() override;
  int64_t readI64() override;
  double readDouble() override;
  plat::Data readBinary() override;
  // The container headers raise VVTProtocolException for a negative element
  // count, or one larger than the bytes left.
  void readMapBeginReturningKeyType(int32_t* keyType, int32_t* valueType, int32_t* size) override;
  void readMapEnd() override {}
  void readSetBeginReturningElementType(int32_t* elementType, int32_t* size) override;
  void readSetEnd() override {}
  void readListBeginReturningElementType(int32_t* elementType, int32_t* size) override;
  void readListEnd() override {}

  void writeMessageBeginWithName(std::string_view name, int32_t type, int32_t sequenceID) override;
  void writeMessageEnd() override {}
  void writeStructBeginWithName(const char*) override {}
  void writeStructEnd() override {}
  void writeFieldBeginWithName(const char* name, int32_t type, int32_t fieldID) override;
  void writeI32(int32_t value) override;
  void writeI64(int64_t value) override;
  void writeI16(int16_t value) override;
  void writeByte(uint8_t value) override;
  void writeString(std::string_view value) override;
  void writeDouble(double value) override;
  void writeBool(bool value) override;
  void writeBinary(const plat::Data& value) override;
  void writeFieldStop() override;
  void writeFieldEnd() override {}
  void writeMapBeginWithKeyType(int32_t keyType, int32_t valueType, int32_t size) override;
  void writeMapEnd() override {}
  void writeSetBeginWithElementType(int32_t elementType, int32_t size) override;
  void writeSetEnd() override {}
  void writeListBeginWithElementType(int32_t elementType, int32_t size) override;
  void writeListEnd() override {}

 private:
  void readBytes(void* into, size_t length);
  void writeBytes(const void* from, size_t length);
  // Reads a string body of `length` bytes (the length already read).
  std::optional<std::string> readStringBody(int32_t length);
  // Checks an element count read from the wire before anything is sized by it.
  void checkElementCount(int32_t size) const;

  std::shared_ptr<VVTTransport> transport_;
  bool strictRead_ = false;
  bool strictWrite_ = true;
  int32_t messageSizeLimit_ = 0;
};
