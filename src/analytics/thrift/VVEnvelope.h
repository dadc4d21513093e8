#pragma once
// The outer record of an upload: names the application, identifies the
// installation, numbers the upload and carries the compressed log entry.

#include <cstdint>
#include <memory>

#include "analytics/thrift/VVTBase.h"

// VVEnvelope: one upload. entity holds the compressed (maybe encrypted) log entry as
// binary; codex is 1 when it is encrypted.
class VVEnvelope : public VVTBase {
 public:
  VVEnvelope() = default;
  // Sets every field, nil objects included.
  VVEnvelope(VVTString version, VVTString address, VVTString signature, int32_t serial_num, int32_t ts_secs,
             int32_t length, VVTBinary entity, VVTString guid, VVTString checksum, int32_t codex);

  const VVTRecordSchema& schema() const override;

  VVT_FIELD(VVTString, version, Version)
  VVT_FIELD(VVTString, address, Address)
  VVT_FIELD(VVTString, signature, Signature)
  VVT_FIELD(int32_t, serial_num, Serial_num)
  VVT_FIELD(int32_t, ts_secs, Ts_secs)
  VVT_FIELD(int32_t, length, Length)
  VVT_FIELD(VVTBinary, entity, Entity)
  VVT_FIELD(VVTString, guid, Guid)
  VVT_FIELD(VVTString, checksum, Checksum)
  VVT_FIELD(int32_t, codex, Codex)
};
