#include "analytics/thrift/VVTMemoryBuffer.h"

#include <algorithm>
#include <utility>

#include "analytics/thrift/VVTException.h"

namespace {
// Room made up front for a record being written, so small records never regrow.
constexpr size_t kInitialCapacity = 1024;
}  // namespace

// Left uninitialised: every byte up to end_ is written before it is read.
VVTMemoryBuffer::VVTMemoryBuffer()
    : storage_(std::make_unique_for_overwrite<uint8_t[]>(kInitialCapacity)), capacity_(kInitialCapacity) {}

VVTMemoryBuffer::VVTMemoryBuffer(const plat::Data& data)
    : storage_(std::make_unique_for_overwrite<uint8_t[]>(data.size())), capacity_(data.size()), end_(data.size()) {
  if (!data.empty()) std::memcpy(storage_.get(), data.data(), data.size());
}

void VVTMemoryBuffer::throwNotEnoughBytes() {
  throw VVTTransportException::exceptionWithReason("Not enough bytes remain in buffer");
}

void VVTMemoryBuffer::makeRoom(size_t length) {
  const size_t kept = end_ - front_;
  if (front_ >= kept && capacity_ - kept >= length) {
    std::memmove(storage_.get(), storage_.get() + front_, kept);
  } else {
    // Grow fourfold: a large log entry is written in many small steps, and few
    // reallocations mean few copies and little churn in the allocator.
    const size_t capacity = std::max({capacity_ * 4, kept + length, kInitialCapacity});
    auto storage = std::make_unique_for_overwrite<uint8_t[]>(capacity);
    if (kept > 0) std::memcpy(storage.get(), storage_.get() + front_, kept);
    storage_ = std::move(storage);
    capacity_ = capacity;
  }
  read_ -= front_;
  end_ = kept;
  front_ = 0;
}

plat::Data VVTMemoryBuffer::getBuffer() const { return plat::Data(data(), data() + size()); }
