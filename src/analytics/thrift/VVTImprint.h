#pragma once
// The server's imprint (properties it sets on the client, such as "codex")
// and the log endpoint's reply that carries it.

#include <cstdint>
#include <memory>

#include "analytics/thrift/VVTBase.h"

// VVTImprintValue: one imprinted property.
class VVTImprintValue : public VVTBase {
 public:
  VVTImprintValue() = default;
  // Sets every field, nil objects included.
  VVTImprintValue(VVTString value, int64_t ts, VVTString guid);

  const VVTRecordSchema& schema() const override;

  VVT_FIELD(VVTString, value, Value)
  VVT_FIELD(int64_t, ts, Ts)
  VVT_FIELD(VVTString, guid, Guid)
};

// VVTImprint: the server's property set, kept by the client and sent back with each log entry.
class VVTImprint : public VVTBase {
 public:
  VVTImprint() = default;
  // Sets every field, nil objects included.
  VVTImprint(VVTMap<VVTImprintValue> property, int32_t version, VVTString checksum);

  const VVTRecordSchema& schema() const override;

  VVT_FIELD(VVTMap<VVTImprintValue>, property, Property)
  VVT_FIELD(int32_t, version, Version)
  VVT_FIELD(VVTString, checksum, Checksum)
};

// VVTResponse: the log endpoint's reply body; resp_code 1 means the upload was accepted.
class VVTResponse : public VVTBase {
 public:
  VVTResponse() = default;
  // Sets every field, nil objects included.
  VVTResponse(int32_t resp_code, VVTString msg, std::shared_ptr<VVTImprint> imprint);

  const VVTRecordSchema& schema() const override;

  VVT_FIELD(int32_t, resp_code, Resp_code)
  VVT_FIELD(VVTString, msg, Msg)
  VVT_FIELD(std::shared_ptr<VVTImprint>, imprint, Imprint)
};
