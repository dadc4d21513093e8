/*
 * Describes the imprint and the reply that carries it as data: constructors fill the fields
 * through setters, and schema() hands back a static table of their ids, names and requirements.
 * The records nest, with VVTResponse holding a VVTImprint and VVTImprint a map of VVTImprintValue,
 * and each level supplies its own schema.
 */
#include "analytics/thrift/VVTImprint.h"

#include <utility>

#include "analytics/thrift/VVTFieldOps.h"

// VVTImprintValue

VVTImprintValue::VVTImprintValue(VVTString value, int64_t ts, VVTString guid) {
  setValue(std::move(value));
  setTs(ts);
  setGuid(std::move(guid));
}

const VVTRecordSchema& VVTImprintValue::schema() const {
  // An entry with just its ts and guid fits the schema, so readers must allow for a missing value.
  static constexpr VVTFieldDescriptor kFields[] = {
      vvtField<&VVTImprintValue::value_>(1, "value", VVTRequirement::Optional),
      vvtField<&VVTImprintValue::ts_>(2, "ts", VVTRequirement::Required),
      vvtField<&VVTImprintValue::guid_>(3, "guid", VVTRequirement::Required),
  };
  static constexpr VVTRecordSchema kSchema{"ImprintValue", "VVTImprintValue", kFields};
  return kSchema;
}

// VVTImprint

VVTImprint::VVTImprint(VVTMap<VVTImprintValue> property, int32_t version, VVTString checksum) {
  setProperty(std::move(property));
  setVersion(version);
  setChecksum(std::move(checksum));
}

const VVTRecordSchema& VVTImprint::schema() const {
  static constexpr VVTFieldDescriptor kFields[] = {
      vvtField<&VVTImprint::property_>(1, "property", VVTRequirement::Required),
      vvtField<&VVTImprint::version_>(2, "version", VVTRequirement::Required),
      vvtField<&VVTImprint::checksum_>(3, "checksum", VVTRequirement::Required),
  };
  static constexpr VVTRecordSchema kSchema{"Imprint", "VVTImprint", kFields};
  return kSchema;
}

// VVTResponse

VVTResponse::VVTResponse(int32_t resp_code, VVTString msg, std::shared_ptr<VVTImprint> imprint) {
  setResp_code(resp_code);
  setMsg(std::move(msg));
  setImprint(std::move(imprint));
}

const VVTRecordSchema& VVTResponse::schema() const {
  // Only the code is required: a reply with neither text nor imprint fits the schema, so check
  // both before use.
  static constexpr VVTFieldDescriptor kFields[] = {
      vvtField<&VVTResponse::resp_code_>(1, "resp_code", VVTRequirement::Required),
      vvtField<&VVTResponse::msg_>(2, "msg", VVTRequirement::Optional),
      vvtField<&VVTResponse::imprint_>(3, "imprint", VVTRequirement::Optional),
  };
  static constexpr VVTRecordSchema kSchema{"Response", "VVTResponse", kFields};
  return kSchema;
}
