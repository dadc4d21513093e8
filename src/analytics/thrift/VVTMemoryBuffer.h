#pragma once
// An in-memory transport: records are written into it and their bytes taken
// out, or received bytes are wrapped in it and a record read from it.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "analytics/thrift/VVTTransport.h"
#include "platform/foundation/value/value.h"

// Final, so that the binary protocol can read and write it in place, without
// a virtual call per value (see borrow and extend).
class VVTMemoryBuffer final : public VVTTransport {
 public:
  // An empty buffer, for writing.
  VVTMemoryBuffer();
  // A buffer holding a copy of the bytes, read position at the start.
  explicit VVTMemoryBuffer(const plat::Data& data);

  // Raises VVTTransportException "Not enough bytes remain in buffer" when fewer
  // than `length` bytes follow the read position; nothing is copied then.
  // Once 4096 or more bytes have been read, they are dropped from the front.
  size_t readAll(uint8_t* buffer, size_t offset, size_t length) override {
    const uint8_t* bytes = borrow(length);
    if (length > 0) std::memcpy(buffer + offset, bytes, length);
    return length;
  }
  void write(const uint8_t* buffer, size_t offset, size_t length) override {
    if (length > 0) std::memcpy(extend(length), buffer + offset, length);
  }
  void flush() override {}
  uint64_t bytesRemaining() const override { return end_ - read_; }

  // Reads `length` bytes as readAll does, without copying them: they stay
  // where they are until the next write.
  const uint8_t* borrow(size_t length) {
    if (end_ - read_ < length) throwNotEnoughBytes();
    const uint8_t* bytes = storage_.get() + read_;
    read_ += length;
    if (read_ - front_ >= kDropThreshold) front_ = read_;
    return bytes;
  }
  // Appends `length` bytes that the caller fills at once through the pointer.
  uint8_t* extend(size_t length) {
    if (capacity_ - end_ < length) makeRoom(length);
    uint8_t* room = storage_.get() + end_;
    end_ += length;
    return room;
  }

  // A copy of the buffer's contents: everything written, less what reads
  // have dropped from the front.
  plat::Data getBuffer() const;
  // The same bytes without a copy, valid until the buffer changes.
  const uint8_t* data() const { return storage_.get() + front_; }
  size_t size() const { return end_ - front_; }

 private:
  static constexpr size_t kDropThreshold = 4096;

  [[noreturn]] static void throwNotEnoughBytes();
  // Makes room for `length` more bytes at the end, leaving the dropped bytes
  // behind: the kept ones move to the start when the dropped ones outweigh
  // them and that makes room, else they move to a larger storage.
  void makeRoom(size_t length);

  // Bytes [front_, end_) are the contents; [0, front_) were read and dropped,
  // and are reused once they outweigh the rest (amortised constant work per byte).
  std::unique_ptr<uint8_t[]> storage_;
  size_t capacity_ = 0;
  size_t front_ = 0;
  size_t read_ = 0;  // the read position, front_ <= read_ <= end_
  size_t end_ = 0;
};
