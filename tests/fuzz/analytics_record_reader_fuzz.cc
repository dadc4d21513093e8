// Feeds arbitrary bytes to the analytics record readers (the server's reply,
// stored log entries and envelopes): they may refuse the input, never crash
// or allocate what it announces. Whatever was read must write, read back,
// archive and describe consistently.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "analytics/thrift/VVEnvelope.h"
#include "analytics/thrift/VVTBinaryProtocol.h"
#include "analytics/thrift/VVTException.h"
#include "analytics/thrift/VVTKeyedArchiver.h"
#include "analytics/thrift/VVTMemoryBuffer.h"
#include "analytics/thrift/VVTProtocolUtil.h"
#include "analytics/thrift/VVTUALogEntry.h"

namespace {

std::unique_ptr<VVTBase> makeRecord(uint8_t selector) {
  switch (selector % 6) {
    case 0:
      return std::make_unique<VVTResponse>();
    case 1:
      return std::make_unique<VVTUALogEntry>();
    case 2:
      return std::make_unique<VVEnvelope>();
    case 3:
      return std::make_unique<VVTIdTracking>();
    case 4:
      return std::make_unique<VVTEvent>();
    default:
      return nullptr;  // skip a value of a type chosen by the next byte
  }
}

plat::Data write(const VVTBase& record) {
  auto buffer = std::make_shared<VVTMemoryBuffer>();
  VVTBinaryProtocol protocol(buffer);
  record.write(protocol);
  return buffer->getBuffer();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  auto buffer = std::make_shared<VVTMemoryBuffer>(plat::Data(data + 2, data + size));
  VVTBinaryProtocol protocol(buffer);
  std::unique_ptr<VVTBase> record = makeRecord(data[0]);
  if (!record) {
    try {
      VVTProtocolUtil::skipType(data[1] % 16, protocol);
    } catch (const VVTException&) {
    }
    return 0;
  }

  try {
    record->read(protocol);
  } catch (const VVTException&) {
    // Refused; what was read before stays and must still be sound.
  }

  const plat::Data written = write(*record);
  std::unique_ptr<VVTBase> again = makeRecord(data[0]);
  auto againBuffer = std::make_shared<VVTMemoryBuffer>(written);
  VVTBinaryProtocol againProtocol(againBuffer);
  again->read(againProtocol);  // our own output must always read
  if (write(*again) != written || againBuffer->bytesRemaining() != 0) std::abort();

  if (auto archive = VVTKeyedArchiver::archivedDataWithRootObject(*again)) {
    std::unique_ptr<VVTBase> restored = makeRecord(data[0]);
    if (!VVTKeyedArchiver::unarchiveData(*archive, *restored)) std::abort();
    if (write(*restored) != written) std::abort();
  }

  (void)record->description();
  try {
    record->validate();
  } catch (const VVTProtocolException&) {
  }
  return 0;
}
