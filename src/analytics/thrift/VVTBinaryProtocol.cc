#include "analytics/thrift/VVTBinaryProtocol.h"

#include <bit>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "analytics/thrift/VVTException.h"
#include "platform/foundation/text/text.h"

namespace {

constexpr uint32_t kVersion1 = 0x80010000u;
constexpr uint32_t kVersionMask = 0xFFFF0000u;

template <typename T>
void storeBigEndian(uint8_t* out, T value) {
  using U = std::make_unsigned_t<T>;
  const U bits = static_cast<U>(value);
  for (size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<uint8_t>(bits >> (8 * (sizeof(T) - 1 - i)));
}

template <typename T>
T loadBigEndian(const uint8_t* in) {
  using U = std::make_unsigned_t<T>;
  U bits = 0;
  for (size_t i = 0; i < sizeof(T); ++i) bits = static_cast<U>((bits << 8) | in[i]);
  return static_cast<T>(bits);
}

// A length the wire's 32-bit prefix cannot carry would corrupt everything after it.
int32_t checkedLength(size_t length) {
  if (length > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    throw VVTProtocolException(vvtReason("Value too long to write: %zu bytes", length));
  }
  return static_cast<int32_t>(length);
}

template <typename T>
void setIfWanted(T* out, T value) {
  if (out) *out = std::move(value);
}

}  // namespace

VVTBinaryProtocol::VVTBinaryProtocol(std::shared_ptr<VVTTransport> transport)
    : VVTBinaryProtocol(std::move(transport), false, true) {}

VVTBinaryProtocol::VVTBinaryProtocol(std::shared_ptr<VVTTransport> transport, bool strictRead, bool strictWrite)
    : transport_(std::move(transport)), strictRead_(strictRead), strictWrite_(strictWrite) {}

void VVTBinaryProtocol::readBytes(void* into, size_t length) {
  transport_->readAll(static_cast<uint8_t*>(into), 0, length);
}

void VVTBinaryProtocol::writeBytes(const void* from, size_t length) {
  transport_->write(static_cast<const uint8_t*>(from), 0, length);
}

void VVTBinaryProtocol::checkElementCount(int32_t size) const {
  if (size < 0) throw VVTProtocolException(vvtReason("Negative container size: %d", size));
  // Every element takes at least one byte, so a count beyond the bytes left
  // cannot be genuine; within it, reading the elements is bounded by the input.
  const uint64_t remaining = transport_->bytesRemaining();
  if (static_cast<uint64_t>(size) > remaining) {
    throw VVTProtocolException(vvtReason("Container size %d exceeds the %llu bytes remaining", size,
                                         static_cast<unsigned long long>(remaining)));
  }
}

// Reading.

uint8_t VVTBinaryProtocol::readByte() {
  uint8_t byte = 0;
  readBytes(&byte, 1);
  return byte;
}

bool VVTBinaryProtocol::readBool() { return readByte() == 1; }

int16_t VVTBinaryProtocol::readI16() {
  uint8_t bytes[2];
  readBytes(bytes, sizeof bytes);
  return loadBigEndian<int16_t>(bytes);
}

int32_t VVTBinaryProtocol::readI32() {
  uint8_t bytes[4];
  readBytes(bytes, sizeof bytes);
  return loadBigEndian<int32_t>(bytes);
}

int64_t VVTBinaryProtocol::readI64() {
  uint8_t bytes[8];
  readBytes(bytes, sizeof bytes);
  return loadBigEndian<int64_t>(bytes);
}

double VVTBinaryProtocol::readDouble() { return std::bit_cast<double>(readI64()); }

std::optional<std::string> VVTBinaryProtocol::readString() { return readStringBody(readI32()); }

std::optional<std::string> VVTBinaryProtocol::readStringBody(int32_t length) {
  if (length < 0) {
    throw VVTProtocolException(
        vvtReason("Unable to allocate memory in %s, size: %i", "-[VVTBinaryProtocol readStringBody:]", length));
  }
  // A length beyond the input fails before any allocation.
  if (static_cast<uint64_t>(length) > transport_->bytesRemaining()) {
    throw VVTTransportException::exceptionWithReason("Not enough bytes remain in buffer");
  }
  std::string text(static_cast<size_t>(length), '\0');
  readBytes(text.data(), text.size());
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  if (!plat::text::isValidUtf8(text)) return std::nullopt;
  return text;
}

plat::Data VVTBinaryProtocol::readBinary() {
  const int32_t length = readI32();
  if (length < 0) {
    throw VVTProtocolException(
        vvtReason("Out of memory.  Unable to allocate %d bytes trying to read binary data.", length));
  }
  if (static_cast<uint64_t>(length) > transport_->bytesRemaining()) {
    throw VVTTransportException::exceptionWithReason("Not enough bytes remain in buffer");
  }
  plat::Data bytes(static_cast<size_t>(length));
  readBytes(bytes.data(), bytes.size());
  return bytes;
}

void VVTBinaryProtocol::readMessageBeginReturningName(std::optional<std::string>* name, int32_t* type,
                                                      int32_t* sequenceID) {
  const int32_t word = readI32();
  if (word < 0) {
    const uint32_t bits = static_cast<uint32_t>(word);
    if ((bits & kVersionMask) != kVersion1) throw VVTProtocolException("Bad version in readMessageBegin");
    setIfWanted(type, static_cast<int32_t>(bits & 0xFF));
    setIfWanted(name, readString());
  } else {
    if (strictRead_) throw VVTProtocolException("Missing version in readMessageBegin, old client?");
    if (messageSizeLimit_ > 0 && word > messageSizeLimit_) {
      throw VVTProtocolException(
          vvtReason("Message too big.  Size limit is: %d Message size is: %d", messageSizeLimit_, word));
    }
    setIfWanted(name, readStringBody(word));
    setIfWanted(type, static_cast<int32_t>(readByte()));
  }
  setIfWanted(sequenceID, readI32());
}

void VVTBinaryProtocol::readStructBeginReturningName(std::optional<std::string>* name) {
  setIfWanted(name, std::optional<std::string>());
}

void VVTBinaryProtocol::readFieldBeginReturningName(std::optional<std::string>* name, int32_t* type, int32_t* fieldID) {
  setIfWanted(name, std::optional<std::string>());
  const int32_t fieldType = readByte();
  setIfWanted(type, fieldType);
  if (fieldType != VVTType::STOP) setIfWanted(fieldID, static_cast<int32_t>(readI16()));
}

void VVTBinaryProtocol::readMapBeginReturningKeyType(int32_t* keyType, int32_t* valueType, int32_t* size) {
  const int32_t keys = readByte();
  const int32_t values = readByte();
  const int32_t count = readI32();
  checkElementCount(count);
  setIfWanted(keyType, keys);
  setIfWanted(valueType, values);
  setIfWanted(size, count);
}

void VVTBinaryProtocol::readSetBeginReturningElementType(int32_t* elementType, int32_t* size) {
  const int32_t elements = readByte();
  const int32_t count = readI32();
  checkElementCount(count);
  setIfWanted(elementType, elements);
  setIfWanted(size, count);
}

void VVTBinaryProtocol::readListBeginReturningElementType(int32_t* elementType, int32_t* size) {
  readSetBeginReturningElementType(elementType, size);
}

// Writing.

void VVTBinaryProtocol::writeMessageBeginWithName(std::string_view name, int32_t type, int32_t sequenceID) {
  if (strictWrite_) {
    writeI32(static_cast<int32_t>(kVersion1 | static_cast<uint32_t>(type)));
    writeString(name);
  } else {
    writeString(name);
    writeByte(static_cast<uint8_t>(type));
  }
  writeI32(sequenceID);
}

void VVTBinaryProtocol::writeFieldBeginWithName(const char*, int32_t type, int32_t fieldID) {
  uint8_t bytes[3];
  bytes[0] = static_cast<uint8_t>(type);
  storeBigEndian(bytes + 1, static_cast<int16_t>(fieldID));
  writeBytes(bytes, sizeof bytes);
}

void VVTBinaryProtocol::writeByte(uint8_t value) { writeBytes(&value, 1); }

void VVTBinaryProtocol::writeBool(bool value) { writeByte(value ? 1 : 0); }

void VVTBinaryProtocol::writeI16(int16_t value) {
  uint8_t bytes[2];
  storeBigEndian(bytes, value);
  writeBytes(bytes, sizeof bytes);
}

void VVTBinaryProtocol::writeI32(int32_t value) {
  uint8_t bytes[4];
  storeBigEndian(bytes, value);
  writeBytes(bytes, sizeof bytes);
}

void VVTBinaryProtocol::writeI64(int64_t value) {
  uint8_t bytes[8];
  storeBigEndian(bytes, value);
  writeBytes(bytes, sizeof bytes);
}

void VVTBinaryProtocol::writeDouble(double value) { writeI64(std::bit_cast<int64_t>(value)); }

void VVTBinaryProtocol::writeString(std::string_view value) {
  // The text ends at its first NUL, as the platform's C string of it does.
  const std::string_view text = value.substr(0, value.find('\0'));
  writeI32(checkedLength(text.size()));
  writeBytes(text.data(), text.size());
}

void VVTBinaryProtocol::writeBinary(const plat::Data& value) {
  writeI32(checkedLength(value.size()));
  writeBytes(value.data(), value.size());
}

void VVTBinaryProtocol::writeFieldStop() { writeByte(VVTType::STOP); }

void VVTBinaryProtocol::writeMapBeginWithKeyType(int32_t keyType, int32_t valueType, int32_t size) {
  uint8_t bytes[6];
  bytes[0] = static_cast<uint8_t>(keyType);
  bytes[1] = static_cast<uint8_t>(valueType);
  storeBigEndian(bytes + 2, size);
  writeBytes(bytes, sizeof bytes);
}

void VVTBinaryProtocol::writeSetBeginWithElementType(int32_t elementType, int32_t size) {
  uint8_t bytes[5];
  bytes[0] = static_cast<uint8_t>(elementType);
  storeBigEndian(bytes + 1, size);
  writeBytes(bytes, sizeof bytes);
}

void VVTBinaryProtocol::writeListBeginWithElementType(int32_t elementType, int32_t size) {
  writeSetBeginWithElementType(elementType, size);
}
