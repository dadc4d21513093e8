#include "analytics/thrift/VVTMemoryBuffer.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "analytics/thrift/VVTException.h"

namespace {
// Reads drop the consumed bytes once this many have piled up.
constexpr uint64_t kCompactionThreshold = 4096;
// Room made up front for a record being written, so small records never regrow.
constexpr size_t kInitialCapacity = 1024;
}  // namespace

VVTMemoryBuffer::VVTMemoryBuffer() { bytes_.reserve(kInitialCapacity); }

VVTMemoryBuffer::VVTMemoryBuffer(plat::Data data) : bytes_(std::move(data)) {}

uint64_t VVTMemoryBuffer::bytesRemaining() const { return size() - offset_; }

size_t VVTMemoryBuffer::readAll(uint8_t* buffer, size_t offset, size_t length) {
  if (bytesRemaining() < length) {
    throw VVTTransportException::exceptionWithReason("Not enough bytes remain in buffer");
  }
  if (length > 0) std::memcpy(buffer + offset, data() + offset_, length);
  offset_ += length;
  if (offset_ >= kCompactionThreshold) dropConsumedBytes();
  return length;
}

void VVTMemoryBuffer::dropConsumedBytes() {
  front_ += static_cast<size_t>(offset_);
  offset_ = 0;
  // Move the tail only when the dropped part outweighs it: amortised constant work per byte.
  if (front_ >= bytes_.size() - front_) {
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(front_));
    front_ = 0;
  }
}

void VVTMemoryBuffer::write(const uint8_t* buffer, size_t offset, size_t length) {
  if (length == 0) return;
  // Grow fourfold: a large log entry is written in many small steps, and few
  // reallocations mean few copies and little churn in the allocator.
  if (bytes_.size() + length > bytes_.capacity()) {
    bytes_.reserve(std::max(bytes_.capacity() * 4, bytes_.size() + length));
  }
  bytes_.insert(bytes_.end(), buffer + offset, buffer + offset + length);
}

plat::Data VVTMemoryBuffer::getBuffer() const {
  return plat::Data(bytes_.begin() + static_cast<std::ptrdiff_t>(front_), bytes_.end());
}
