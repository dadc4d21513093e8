/*
 * Fills the upload record and supplies the descriptor table through which the generic code in
 * VVTBase writes, reads, checks, describes and archives it.
 */
#include "analytics/thrift/VVEnvelope.h"

#include <utility>

#include "analytics/thrift/VVTFieldOps.h"

// VVEnvelope

VVEnvelope::VVEnvelope(VVTString version, VVTString address, VVTString signature, int32_t serial_num, int32_t ts_secs,
                       int32_t length, VVTBinary entity, VVTString guid, VVTString checksum, int32_t codex) {
  // Each setter also raises the field's set-flag, so an envelope built here passes validate() even
  // if a string is nil, while write() leaves that nil field out.
  setVersion(std::move(version));
  setAddress(std::move(address));
  setSignature(std::move(signature));
  setSerial_num(serial_num);
  setTs_secs(ts_secs);
  setLength(length);
  setEntity(std::move(entity));
  setGuid(std::move(guid));
  setChecksum(std::move(checksum));
  setCodex(codex);
}

const VVTRecordSchema& VVEnvelope::schema() const {
  // The table is static and shared by every envelope. Ids run from 1 to 10 without a gap, so
  // fieldWithID() finds id 7 at index 6 with no scan.
  static constexpr VVTFieldDescriptor kFields[] = {
      vvtField<&VVEnvelope::version_>(1, "version", VVTRequirement::Required),
      vvtField<&VVEnvelope::address_>(2, "address", VVTRequirement::Required),
      vvtField<&VVEnvelope::signature_>(3, "signature", VVTRequirement::Required),
      vvtField<&VVEnvelope::serial_num_>(4, "serial_num", VVTRequirement::Required),
      vvtField<&VVEnvelope::ts_secs_>(5, "ts_secs", VVTRequirement::Required),
      vvtField<&VVEnvelope::length_>(6, "length", VVTRequirement::Required),
      vvtField<&VVEnvelope::entity_>(7, "entity", VVTRequirement::Required),
      vvtField<&VVEnvelope::guid_>(8, "guid", VVTRequirement::Required),
      vvtField<&VVEnvelope::checksum_>(9, "checksum", VVTRequirement::Required),
      vvtField<&VVEnvelope::codex_>(10, "codex", VVTRequirement::Optional),
  };
  static constexpr VVTRecordSchema kSchema{"VVEnvelope", "VVEnvelope", kFields};
  return kSchema;
}
