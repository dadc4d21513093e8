/*
 * Defines how the application, screen, device, request-count and locale records are filled and how
 * each maps to numbered wire fields. The constructors go through the setters, which store a value
 * and raise its set-flag; each schema() returns a static table that ties a field's slot to its id,
 * name and requirement. The generic code in VVTBase walks that table from top to bottom, so row
 * order is the order of writing, describing and archiving. Changing an id alters the wire form,
 * and changing a name alters the archive key.
 */
#include "analytics/thrift/VVTAppDeviceRecords.h"

#include <utility>

#include "analytics/thrift/VVTFieldOps.h"

// VVTAppInfo

VVTAppInfo::VVTAppInfo(VVTString key, VVTString version, int32_t version_index, VVTString package_name,
                       int32_t sdk_type, VVTString sdk_version, VVTString channel, VVTString wrapper_type,
                       VVTString wrapper_version, int32_t vertical_type) {
  // Passing nullopt still marks a string field as set: write() then leaves it out, yet it
  // satisfies validate(). To keep a field truly unset, start from the default constructor and call
  // single setters.
  setKey(std::move(key));
  setVersion(std::move(version));
  setVersion_index(version_index);
  setPackage_name(std::move(package_name));
  setSdk_type(sdk_type);
  setSdk_version(std::move(sdk_version));
  setChannel(std::move(channel));
  setWrapper_type(std::move(wrapper_type));
  setWrapper_version(std::move(wrapper_version));
  setVertical_type(vertical_type);
}

const VVTRecordSchema& VVTAppInfo::schema() const {
  // Only key, sdk_type, sdk_version and channel are checked by validate(); write() sends a record
  // that lacks them without complaint. The rows name private slots, which works because schema()
  // is a member of the class.
  static constexpr VVTFieldDescriptor kFields[] = {
      vvtField<&VVTAppInfo::key_>(1, "key", VVTRequirement::Required),
      vvtField<&VVTAppInfo::version_>(2, "version", VVTRequirement::Optional),
      vvtField<&VVTAppInfo::version_index_>(3, "version_index", VVTRequirement::Optional),
      vvtField<&VVTAppInfo::package_name_>(4, "package_name", VVTRequirement::Optional),
      vvtField<&VVTAppInfo::sdk_type_>(5, "sdk_type", VVTRequirement::Required),
      vvtField<&VVTAppInfo::sdk_version_>(6, "sdk_version", VVTRequirement::Required),
      vvtField<&VVTAppInfo::channel_>(7, "channel", VVTRequirement::Required),
      vvtField<&VVTAppInfo::wrapper_type_>(8, "wrapper_type", VVTRequirement::Optional),
      vvtField<&VVTAppInfo::wrapper_version_>(9, "wrapper_version", VVTRequirement::Optional),
      vvtField<&VVTAppInfo::vertical_type_>(10, "vertical_type", VVTRequirement::Optional),
  };
  // The first name goes to the protocol and to description(). The second is stored under "$class"
  // and compared by initWithCoder(), so renaming it makes existing archives of this record
  // unreadable.
  static constexpr VVTRecordSchema kSchema{"AppInfo", "VVTAppInfo", kFields};
  return kSchema;
}

// VVTResolution

VVTResolution::VVTResolution(int32_t height, int32_t width) {
  setHeight(height);
  setWidth(width);
}

const VVTRecordSchema& VVTResolution::schema() const {
  // Both sizes must be set for validate() to pass on this record, but validating a device does not
  // look inside its resolution.
  static constexpr VVTFieldDescriptor kFields[] = {
      vvtField<&VVTResolution::height_>(1, "height", VVTRequirement::Required),
      vvtField<&VVTResolution::width_>(2, "width", VVTRequirement::Required),
  };
  static constexpr VVTRecordSchema kSchema{"Resolution", "VVTResolution", kFields};
  return kSchema;
}

// VVTDeviceInfo

VVTDeviceInfo::VVTDeviceInfo(VVTString device_id, VVTString idmd5, VVTString mac_address, VVTString open_dev_id,
                             VVTString model, VVTString cpu, VVTString os, VVTString os_version,
                             std::shared_ptr<VVTResolution> resolution, bool is_jailbroken, VVTString device_board,
                             VVTString device_brand, int64_t device_manutime, VVTString device_manufacturer,
                             VVTString device_manuid, VVTString device_name) {
  setDevice_id(std::move(device_id));
  setIdmd5(std::move(idmd5));
  setMac_address(std::move(mac_address));
  setOpen_dev_id(std::move(open_dev_id));
  setModel(std::move(model));
  setCpu(std::move(cpu));
  setOs(std::move(os));
  setOs_version(std::move(os_version));
  // The pointer is shared, not deeply copied: a later change to the same VVTResolution shows in
  // this device. A null pointer counts as set but nil, so no resolution field is written.
  setResolution(std::move(resolution));
  setIs_jailbroken(is_jailbroken);
  setDevice_board(std::move(device_board));
  setDevice_brand(std::move(device_brand));
  setDevice_manutime(device_manutime);
  setDevice_manufacturer(std::move(device_manufacturer));
  setDevice_manuid(std::move(device_manuid));
  setDevice_name(std::move(device_name));
}

const VVTRecordSchema& VVTDeviceInfo::schema() const {
  // Id 11 is skipped, so from id 12 on a field no longer sits at index id - 1. For id 12
  // fieldWithID() looks at index 11, meets id 13 and falls back to the scan, which finds index 10;
  // id 17 exceeds the 16 rows and goes straight to the scan.
  static constexpr VVTFieldDescriptor kFields[] = {
      vvtField<&VVTDeviceInfo::device_id_>(1, "device_id", VVTRequirement::Optional),
      vvtField<&VVTDeviceInfo::idmd5_>(2, "idmd5", VVTRequirement::Optional),
      vvtField<&VVTDeviceInfo::mac_address_>(3, "mac_address", VVTRequirement::Optional),
      vvtField<&VVTDeviceInfo::open_dev_id_>(4, "open_dev_id", VVTRequirement::Optional),
      vvtField<&VVTDeviceInfo::model_>(5, "model", VVTRequirement::Optional),
      vvtField<&VVTDeviceInfo::cpu_>(6, "cpu", VVTRequirement::Optional),
      vvtField<&VVTDeviceInfo::os_>(7, "os", VVTRequirement::Optional),
      vvtField<&VVTDeviceInfo::os_version_>(8, "os_version", VVTRequirement::Optional),
      vvtField<&VVTDeviceInfo::resolution_>(9, "resolution", VVTRequirement::Optional),
      vvtField<&VVTDeviceInfo::is_jailbroken_>(10, "is_jailbroken", VVTRequirement::Optional),
      vvtField<&VVTDeviceInfo::device_board_>(12, "device_board", VVTRequirement::Optional),
      vvtField<&VVTDeviceInfo::device_brand_>(13, "device_brand", VVTRequirement::Optional),
      vvtField<&VVTDeviceInfo::device_manutime_>(14, "device_manutime", VVTRequirement::Optional),
      vvtField<&VVTDeviceInfo::device_manufacturer_>(15, "device_manufacturer", VVTRequirement::Optional),
      vvtField<&VVTDeviceInfo::device_manuid_>(16, "device_manuid", VVTRequirement::Optional),
      vvtField<&VVTDeviceInfo::device_name_>(17, "device_name", VVTRequirement::Optional),
  };
  static constexpr VVTRecordSchema kSchema{"DeviceInfo", "VVTDeviceInfo", kFields};
  return kSchema;
}

// VVTClientStats

VVTClientStats::VVTClientStats() {
  // Both counts start as set zeros, so a fresh record passes validate() and writes two fields,
  // while last_request_spent_ms stays unset. read() into a fresh record keeps 0 for a count absent
  // from the wire; initWithCoder() clears first, so a count absent from the archive ends up unset.
  setSuccessful_requests(0);
  setFailed_requests(0);
}

VVTClientStats::VVTClientStats(int32_t successful_requests, int32_t failed_requests, int32_t last_request_spent_ms) {
  setSuccessful_requests(successful_requests);
  setFailed_requests(failed_requests);
  setLast_request_spent_ms(last_request_spent_ms);
}

const VVTRecordSchema& VVTClientStats::schema() const {
  static constexpr VVTFieldDescriptor kFields[] = {
      vvtField<&VVTClientStats::successful_requests_>(1, "successful_requests", VVTRequirement::Required),
      vvtField<&VVTClientStats::failed_requests_>(2, "failed_requests", VVTRequirement::Required),
      vvtField<&VVTClientStats::last_request_spent_ms_>(3, "last_request_spent_ms", VVTRequirement::Optional),
  };
  static constexpr VVTRecordSchema kSchema{"ClientStats", "VVTClientStats", kFields};
  return kSchema;
}

// VVTMiscInfo

VVTMiscInfo::VVTMiscInfo(int32_t time_zone, VVTString language, VVTString country, double latitude, double longitude,
                         VVTString carrier, int32_t latency, VVTString display_name, int32_t access_type,
                         VVTString access_subtype) {
  // Scalars have no nil, so a latitude, longitude or latency of 0 passed here is written as a real
  // value. To send no position, leave those fields unset.
  setTime_zone(time_zone);
  setLanguage(std::move(language));
  setCountry(std::move(country));
  setLatitude(latitude);
  setLongitude(longitude);
  setCarrier(std::move(carrier));
  setLatency(latency);
  setDisplay_name(std::move(display_name));
  setAccess_type(access_type);
  setAccess_subtype(std::move(access_subtype));
}

const VVTRecordSchema& VVTMiscInfo::schema() const {
  static constexpr VVTFieldDescriptor kFields[] = {
      vvtField<&VVTMiscInfo::time_zone_>(1, "time_zone", VVTRequirement::Optional),
      vvtField<&VVTMiscInfo::language_>(2, "language", VVTRequirement::Optional),
      vvtField<&VVTMiscInfo::country_>(3, "country", VVTRequirement::Optional),
      vvtField<&VVTMiscInfo::latitude_>(4, "latitude", VVTRequirement::Optional),
      vvtField<&VVTMiscInfo::longitude_>(5, "longitude", VVTRequirement::Optional),
      vvtField<&VVTMiscInfo::carrier_>(6, "carrier", VVTRequirement::Optional),
      vvtField<&VVTMiscInfo::latency_>(7, "latency", VVTRequirement::Optional),
      vvtField<&VVTMiscInfo::display_name_>(8, "display_name", VVTRequirement::Optional),
      vvtField<&VVTMiscInfo::access_type_>(9, "access_type", VVTRequirement::Optional),
      vvtField<&VVTMiscInfo::access_subtype_>(10, "access_subtype", VVTRequirement::Optional),
  };
  static constexpr VVTRecordSchema kSchema{"MiscInfo", "VVTMiscInfo", kFields};
  return kSchema;
}
