// Feeds arbitrary bytes to the analytics client as the upload server's reply:
// the client may refuse it, never crash. Half the inputs get a correct imprint
// checksum first, so that the imprint is merged and stored and its hostile
// values (back-off level, delay bound, encryption switch) reach the code
// that uses them.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "analytics/core/VivIdedeJob.h"
#include "analytics/core/VivIdedeThrift.h"
#include "analytics/thrift/VVTBinaryProtocol.h"
#include "analytics/thrift/VVTException.h"
#include "analytics/thrift/VVTImprint.h"
#include "analytics/thrift/VVTMemoryBuffer.h"

namespace {

// The reply with its imprint's checksum made right; nullopt when it does not read.
std::optional<plat::Data> withValidChecksum(const plat::Data& reply) {
  VVTResponse response;
  try {
    auto buffer = std::make_shared<VVTMemoryBuffer>(reply);
    VVTBinaryProtocol protocol(buffer);
    response.read(protocol);
  } catch (const VVTException&) {
    return std::nullopt;
  }
  if (!response.imprint()) return std::nullopt;
  auto imprint = std::make_shared<VVTImprint>(*response.imprint());
  imprint->setChecksum(VivIdedeThrift::generateImprintChecksum(*imprint));
  response.setImprint(imprint);
  auto out = std::make_shared<VVTMemoryBuffer>();
  VVTBinaryProtocol protocol(out);
  response.write(protocol);
  return out->getBuffer();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The stored imprint goes to a device folder of the fuzzer's own.
  std::string folder = (std::filesystem::temp_directory_path() / "analytics_reply_fuzz.XXXXXX").string();
  if (!mkdtemp(folder.data())) return 0;
  setenv("HB_DEVICE_DIR", folder.c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  plat::Data reply(data + 1, data + size);
  if (data[0] & 1) {
    std::optional<plat::Data> fixed = withValidChecksum(reply);
    if (!fixed) return 0;
    reply = std::move(*fixed);
  }
  VivIdedeThrift& thrift = VivIdedeThrift::sharedInstance();
  (void)thrift.verifyResponseData(reply);
  // What the imprint may steer.
  VivIdedeJob& job = VivIdedeJob::sharedInstance();
  const int32_t level = job.defcon();
  if (level < 0 || level > VivIdedeJob::kMaxDefcon) abort();
  const int32_t latency = job.calculateLatency();
  if (latency < 0 || latency > VivIdedeJob::kMaxLatency) abort();
  (void)VivIdedeThrift::imprintPropertyValueWithKey("codex");
  (void)thrift.entityData();
  return 0;
}
