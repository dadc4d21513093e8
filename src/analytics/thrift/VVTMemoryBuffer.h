#pragma once
// An in-memory transport: records are written into it and their bytes taken
// out, or received bytes are wrapped in it and a record read from it.

#include <cstddef>
#include <cstdint>

#include "analytics/thrift/VVTTransport.h"
#include "platform/foundation/value/value.h"

class VVTMemoryBuffer : public VVTTransport {
 public:
  // An empty buffer, for writing.
  VVTMemoryBuffer();
  // A buffer holding a copy of the bytes, read position at the start.
  explicit VVTMemoryBuffer(plat::Data data);

  // Raises VVTTransportException "Not enough bytes remain in buffer" when fewer
  // than `length` bytes follow the read position; nothing is copied then.
  // Once 4096 or more bytes have been read, they are dropped from the front.
  size_t readAll(uint8_t* buffer, size_t offset, size_t length) override;
  void write(const uint8_t* buffer, size_t offset, size_t length) override;
  void flush() override {}
  uint64_t bytesRemaining() const override;

  // A copy of the buffer's contents: everything written, less what reads
  // have dropped from the front.
  plat::Data getBuffer() const;
  // The same bytes without a copy, valid until the buffer changes.
  const uint8_t* data() const { return bytes_.data() + front_; }
  size_t size() const { return bytes_.size() - front_; }

 private:
  void dropConsumedBytes();

  plat::Data bytes_;
  // Bytes at the front of bytes_ already dropped; they are released lazily so
  // that reading a large buffer does not move its tail again and again.
  size_t front_ = 0;
  // Read position, counted from front_.
  uint64_t offset_ = 0;
};
