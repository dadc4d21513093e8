#pragma once
// The binary wire encoding: big-endian integers, length-prefixed strings,
// one-byte type codes before fields and container elements. Lengths and
// element counts read from the wire are checked against the bytes the
// transport still holds before anything is allocated for them.

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "analytics/thrift/VVTMemoryBuffer.h"
#include "analytics/thrift/VVTProtocol.h"

// Final, and its per-value operations are inline: records read and write a
// protocol whose type they know (VVTBase) without a virtual call per value,
// and over a memory buffer the bytes are copied in place.
class VVTBinaryProtocol final : public VVTProtocol {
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
  void readStructBeginReturningName(std::optional<std::string>* name) override {
    if (name) *name = std::nullopt;
  }
  void readStructEnd() override {}
  void readFieldBeginReturningName(std::optional<std::string>* name, int32_t* type, int32_t* fieldID) override {
    if (name) *name = std::nullopt;
    const int32_t fieldType = readByte();
    if (type) *type = fieldType;
    if (fieldType != VVTType::STOP) {
      const int32_t id = readI16();
      if (fieldID) *fieldID = id;
    }
  }
  void readFieldEnd() override {}
  std::optional<std::string> readString() override { return readStringBody(readI32()); }
  bool readBool() override { return readByte() == 1; }
  uint8_t readByte() override {
    uint8_t byte;
    readBytes(&byte, 1);
    return byte;
  }
  int16_t readI16() override { return static_cast<int16_t>(readBigEndian<uint16_t>()); }
  int32_t readI32() override { return static_cast<int32_t>(readBigEndian<uint32_t>()); }
  int64_t readI64() override { return static_cast<int64_t>(readBigEndian<uint64_t>()); }
  double readDouble() override { return std::bit_cast<double>(readBigEndian<uint64_t>()); }
  plat::Data readBinary() override;
  // The container headers raise VVTProtocolException for a negative element
  // count, or one larger than the bytes left.
  void readMapBeginReturningKeyType(int32_t* keyType, int32_t* valueType, int32_t* size) override {
    const int32_t keys = readByte();
    const int32_t values = readByte();
    const int32_t count = readI32();
    checkElementCount(count);
    if (keyType) *keyType = keys;
    if (valueType) *valueType = values;
    if (size) *size = count;
  }
  void readMapEnd() override {}
  void readSetBeginReturningElementType(int32_t* elementType, int32_t* size) override {
    const int32_t elements = readByte();
    const int32_t count = readI32();
    checkElementCount(count);
    if (elementType) *elementType = elements;
    if (size) *size = count;
  }
  void readSetEnd() override {}
  void readListBeginReturningElementType(int32_t* elementType, int32_t* size) override {
    readSetBeginReturningElementType(elementType, size);
  }
  void readListEnd() override {}
  // Reads what readString reads into `text`, reusing its storage: how
  // records read their strings. Nothing changes when it raises.
  void readStringInto(std::optional<std::string>& text);

  void writeMessageBeginWithName(std::string_view name, int32_t type, int32_t sequenceID) override;
  void writeMessageEnd() override {}
  void writeStructBeginWithName(const char*) override {}
  void writeStructEnd() override {}
  void writeFieldBeginWithName(const char*, int32_t type, int32_t fieldID) override {
    uint8_t bytes[3];
    bytes[0] = static_cast<uint8_t>(type);
    storeBigEndian(bytes + 1, static_cast<uint16_t>(fieldID));
    writeBytes(bytes, sizeof bytes);
  }
  void writeI32(int32_t value) override { writeBigEndian(static_cast<uint32_t>(value)); }
  void writeI64(int64_t value) override { writeBigEndian(static_cast<uint64_t>(value)); }
  void writeI16(int16_t value) override { writeBigEndian(static_cast<uint16_t>(value)); }
  void writeByte(uint8_t value) override { writeBytes(&value, 1); }
  void writeString(std::string_view value) override {
    // The text ends at its first NUL, as the platform's C string of it does.
    writeSizedBytes(value.substr(0, value.find('\0')));
  }
  void writeDouble(double value) override { writeBigEndian(std::bit_cast<uint64_t>(value)); }
  void writeBool(bool value) override { writeByte(value ? 1 : 0); }
  void writeBinary(const plat::Data& value) override {
    writeSizedBytes(std::string_view(reinterpret_cast<const char*>(value.data()), value.size()));
  }
  void writeFieldStop() override { writeByte(VVTType::STOP); }
  void writeFieldEnd() override {}
  void writeMapBeginWithKeyType(int32_t keyType, int32_t valueType, int32_t size) override {
    uint8_t bytes[6];
    bytes[0] = static_cast<uint8_t>(keyType);
    bytes[1] = static_cast<uint8_t>(valueType);
    storeBigEndian(bytes + 2, static_cast<uint32_t>(size));
    writeBytes(bytes, sizeof bytes);
  }
  void writeMapEnd() override {}
  void writeSetBeginWithElementType(int32_t elementType, int32_t size) override {
    uint8_t bytes[5];
    bytes[0] = static_cast<uint8_t>(elementType);
    storeBigEndian(bytes + 1, static_cast<uint32_t>(size));
    writeBytes(bytes, sizeof bytes);
  }
  void writeSetEnd() override {}
  void writeListBeginWithElementType(int32_t elementType, int32_t size) override {
    writeSetBeginWithElementType(elementType, size);
  }
  void writeListEnd() override {}

 private:
  template <typename U>
  static void storeBigEndian(uint8_t* out, U value) {
    if constexpr (std::endian::native == std::endian::little) value = byteSwapped(value);
    std::memcpy(out, &value, sizeof value);
  }
  template <typename U>
  static U byteSwapped(U value) {
    if constexpr (sizeof(U) == 2) return __builtin_bswap16(value);
    if constexpr (sizeof(U) == 4) return __builtin_bswap32(value);
    if constexpr (sizeof(U) == 8) return __builtin_bswap64(value);
  }
  template <typename U>
  [[gnu::always_inline]] U readBigEndian() {
    U value;
    readBytes(&value, sizeof value);
    if constexpr (std::endian::native == std::endian::little) value = byteSwapped(value);
    return value;
  }
  template <typename U>
  [[gnu::always_inline]] void writeBigEndian(U value) {
    uint8_t bytes[sizeof(U)];
    storeBigEndian(bytes, value);
    writeBytes(bytes, sizeof bytes);
  }

  // Inlined into every value's read and write: the memory buffer's branch is
  // then a handful of instructions.
  [[gnu::always_inline]] void readBytes(void* into, size_t length) {
    if (memory_) {
      std::memcpy(into, memory_->borrow(length), length);
    } else {
      transport_->readAll(static_cast<uint8_t*>(into), 0, length);
    }
  }
  [[gnu::always_inline]] void writeBytes(const void* from, size_t length) {
    if (memory_) {
      std::memcpy(memory_->extend(length), from, length);
    } else {
      transport_->write(static_cast<const uint8_t*>(from), 0, length);
    }
  }
  // A 32-bit length, then the bytes.
  void writeSizedBytes(std::string_view bytes);
  // Reads a string body of `length` bytes (the length already read).
  std::optional<std::string> readStringBody(int32_t length);
  // The next `length` bytes (the length already read and checked): in place
  // in a memory buffer, else read into `scratch`.
  std::string_view takeBytes(size_t length, std::string& scratch);
  // Raises, without reading anything, when a length read from the wire is
  // negative or runs past the input.
  void checkStringLength(int32_t length) const;
  // Checks an element count read from the wire before anything is sized by it.
  void checkElementCount(int32_t size) const {
    if (size < 0 || static_cast<uint64_t>(size) > bytesRemaining()) refuseElementCount(size);
  }
  uint64_t bytesRemaining() const { return memory_ ? memory_->bytesRemaining() : transport_->bytesRemaining(); }
  [[noreturn]] void refuseElementCount(int32_t size) const;

  std::shared_ptr<VVTTransport> transport_;
  // The transport when it is a memory buffer, read and written in place.
  VVTMemoryBuffer* memory_ = nullptr;
  bool strictRead_ = false;
  bool strictWrite_ = true;
  int32_t messageSizeLimit_ = 0;
};
