#pragma once
// Where the binary protocol reads its bytes from and writes them to. The
// analytics client only ever uses the in-memory buffer (VVTMemoryBuffer).

#include <cstddef>
#include <cstdint>

class VVTTransport {
 public:
  virtual ~VVTTransport() = default;

  // Fills buffer[offset, offset + length) with exactly `length` bytes and
  // returns `length`; raises VVTTransportException when they are not there.
  virtual size_t readAll(uint8_t* buffer, size_t offset, size_t length) = 0;
  // Appends buffer[offset, offset + length).
  virtual void write(const uint8_t* buffer, size_t offset, size_t length) = 0;
  virtual void flush() = 0;

  // How many bytes reads can still deliver. The protocol checks lengths and
  // element counts from the wire against it before it allocates anything.
  virtual uint64_t bytesRemaining() const = 0;
};
