/*
 * Encodes and decodes message headers, text and binary values in the Thrift binary format, where a
 * big-endian length precedes the raw bytes. Lengths read from the input are checked for sign and
 * against the bytes remaining before storage is allocated. When the transport is a
 * VVTMemoryBuffer, the code works on its bytes directly through memory_; otherwise it goes through
 * readBytes and writeBytes, with the same wire result.
 */
#include "analytics/thrift/VVTBinaryProtocol.h"

#include <cstring>
#include <limits>
#include <utility>

#include "analytics/thrift/VVTException.h"
#include "platform/foundation/text/text.h"

namespace {

constexpr uint32_t kVersion1 = 0x80010000u;
constexpr uint32_t kVersionMask = 0xFFFF0000u;

// A length the wire's 32-bit prefix cannot carry would corrupt everything after it.
int32_t checkedLength(size_t length) {
  if (length > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    throw VVTProtocolException(vvtReason("Value too long to write: %zu bytes", length));
  }
  return static_cast<int32_t>(length);
}

template <typename T>
void setIfWanted(T* out, T value) {
  // The argument is evaluated before the call, so a header part the caller does not want is still
  // consumed from the input.
  if (out) *out = std::move(value);
}

// True when no byte is NUL or above 0x7F: such bytes are their own text.
bool isPlainAscii(std::string_view bytes) {
  // Eight bytes are tested at once. Byte 0x41 gives 0x40 & 0xBE = 0 and passes; 0x00 gives 0xFF &
  // 0xFF, whose high bit is set, and fails; 0x80 and above fail through word itself.
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHighBits = 0x8080808080808080ull;
  size_t i = 0;
  for (; bytes.size() - i >= sizeof(uint64_t); i += sizeof(uint64_t)) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + i, sizeof word);
    // High bits set, or a zero byte (its subtraction borrows into its high bit).
    if ((word | ((word - kOnes) & ~word)) & kHighBits) return false;
  }
  for (; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == 0 || byte >= 0x80) return false;
  }
  return true;
}

// The text ends at its first NUL byte; nullopt when it is not UTF-8.
std::optional<std::string_view> textOf(std::string_view bytes) {
  if (isPlainAscii(bytes)) return bytes;
  // Without a NUL, find gives npos and the text stays whole. Bytes after a NUL are dropped before
  // the UTF-8 check, so they cannot make it fail.
  bytes = bytes.substr(0, bytes.find('\0'));
  if (!plat::text::isValidUtf8(bytes)) return std::nullopt;
  return bytes;
}

}  // namespace

VVTBinaryProtocol::VVTBinaryProtocol(std::shared_ptr<VVTTransport> transport)
    : VVTBinaryProtocol(std::move(transport), false, true) {}

// memory_ does not own the buffer; transport_ keeps it alive, and memory_ is null for other
// transports. Members initialise in declaration order, so transport_ must be declared before
// memory_.
VVTBinaryProtocol::VVTBinaryProtocol(std::shared_ptr<VVTTransport> transport, bool strictRead, bool strictWrite)
    : transport_(std::move(transport)),
      memory_(dynamic_cast<VVTMemoryBuffer*>(transport_.get())),
      strictRead_(strictRead),
      strictWrite_(strictWrite) {}

void VVTBinaryProtocol::refuseElementCount(int32_t size) const {
  if (size < 0) throw VVTProtocolException(vvtReason("Negative container size: %d", size));
  // Every element takes at least one byte, so a count beyond the bytes left
  // cannot be genuine; within it, reading the elements is bounded by the input.
  throw VVTProtocolException(vvtReason("Container size %d exceeds the %llu bytes remaining", size,
                                       static_cast<unsigned long long>(bytesRemaining())));
}

// Reading.

void VVTBinaryProtocol::checkStringLength(int32_t length) const {
  if (length < 0) {
    throw VVTProtocolException(
        vvtReason("Unable to allocate memory in %s, size: %i", "-[VVTBinaryProtocol readStringBody:]", length));
  }
  // A length beyond the input fails before any allocation.
  if (static_cast<uint64_t>(length) > bytesRemaining()) {
    throw VVTTransportException::exceptionWithReason("Not enough bytes remain in buffer");
  }
}

std::string_view VVTBinaryProtocol::takeBytes(size_t length, std::string& scratch) {
  // The view points into the memory buffer or into scratch, so scratch must outlive it.
  if (memory_) return std::string_view(reinterpret_cast<const char*>(memory_->borrow(length)), length);
  scratch.resize(length);
  if (length > 0) readBytes(scratch.data(), length);
  return scratch;
}

std::optional<std::string> VVTBinaryProtocol::readStringBody(int32_t length) {
  checkStringLength(length);
  std::string scratch;
  std::optional<std::string_view> text = textOf(takeBytes(static_cast<size_t>(length), scratch));
  if (!text) return std::nullopt;
  return std::string(*text);
}

void VVTBinaryProtocol::readStringInto(std::optional<std::string>& text) {
  const int32_t length = readI32();
  checkStringLength(length);
  std::string scratch;
  std::optional<std::string_view> bytes = textOf(takeBytes(static_cast<size_t>(length), scratch));
  // Text that is not UTF-8 leaves the value nil and raises no error, so reading goes on with the
  // next field.
  if (!bytes) {
    text.reset();
  } else if (text) {
    text->assign(*bytes);
  } else {
    text.emplace(*bytes);
  }
}

plat::Data VVTBinaryProtocol::readBinary() {
  const int32_t length = readI32();
  // The sign is tested before the cast: -1 as uint64_t would be a huge number and be reported as a
  // short buffer instead.
  if (length < 0) {
    throw VVTProtocolException(
        vvtReason("Out of memory.  Unable to allocate %d bytes trying to read binary data.", length));
  }
  if (static_cast<uint64_t>(length) > bytesRemaining()) {
    throw VVTTransportException::exceptionWithReason("Not enough bytes remain in buffer");
  }
  const auto size = static_cast<size_t>(length);
  if (memory_) {
    const uint8_t* bytes = memory_->borrow(size);
    return plat::Data(bytes, bytes + size);
  }
  plat::Data bytes(size);
  if (size > 0) readBytes(bytes.data(), size);
  return bytes;
}

void VVTBinaryProtocol::readMessageBeginReturningName(std::optional<std::string>* name, int32_t* type,
                                                      int32_t* sequenceID) {
  const int32_t word = readI32();
  // A negative word holds a version and a type: 0x80010001 matches kVersion1 and gives type 1.
  // Otherwise the word is the name's length in a header without a version, so 5 means five name
  // bytes, then a type byte.
  if (word < 0) {
    const uint32_t bits = static_cast<uint32_t>(word);
    if ((bits & kVersionMask) != kVersion1) throw VVTProtocolException("Bad version in readMessageBegin");
    setIfWanted(type, static_cast<int32_t>(bits & 0xFF));
    setIfWanted(name, readString());
  } else {
    if (strictRead_) throw VVTProtocolException("Missing version in readMessageBegin, old client?");
    // The limit is compared with the name's length before the name is read; a limit of 0 or less
    // turns the test off.
    if (messageSizeLimit_ > 0 && word > messageSizeLimit_) {
      throw VVTProtocolException(
          vvtReason("Message too big.  Size limit is: %d Message size is: %d", messageSizeLimit_, word));
    }
    setIfWanted(name, readStringBody(word));
    setIfWanted(type, static_cast<int32_t>(readByte()));
  }
  setIfWanted(sequenceID, readI32());
}

// Writing.

void VVTBinaryProtocol::writeMessageBeginWithName(std::string_view name, int32_t type, int32_t sequenceID) {
  if (strictWrite_) {
    // The version bits make this word negative as an int32_t, which is how the reader tells the
    // two header forms apart. The reader keeps just the low 8 bits as the type.
    writeI32(static_cast<int32_t>(kVersion1 | static_cast<uint32_t>(type)));
    writeString(name);
  } else {
    writeString(name);
    writeByte(static_cast<uint8_t>(type));
  }
  writeI32(sequenceID);
}

void VVTBinaryProtocol::writeSizedBytes(std::string_view bytes) {
  // The length is checked before anything is written, so a refused value leaves no partial prefix.
  // The text ab goes out as 00 00 00 02 61 62 on either path.
  const auto length = static_cast<uint32_t>(checkedLength(bytes.size()));
  if (!memory_) {
    writeBigEndian(length);
    if (!bytes.empty()) writeBytes(bytes.data(), bytes.size());
    return;
  }
  // One step for the prefix and the bytes.
  uint8_t* out = memory_->extend(sizeof length + bytes.size());
  storeBigEndian(out, length);
  if (!bytes.empty()) std::memcpy(out + sizeof length, bytes.data(), bytes.size());
}
