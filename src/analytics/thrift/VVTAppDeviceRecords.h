#pragma once
// The application, device, locale and upload-statistics records; every log
// entry carries one of each.

#include <cstdint>
#include <memory>

#include "analytics/thrift/VVTBase.h"

// VVTAppInfo: the application. sdk_type is an enumeration; this client sends 1.
class VVTAppInfo : public VVTBase {
 public:
  VVTAppInfo() = default;
  // Sets every field, nil objects included.
  VVTAppInfo(VVTString key, VVTString version, int32_t version_index, VVTString package_name, int32_t sdk_type,
             VVTString sdk_version, VVTString channel, VVTString wrapper_type, VVTString wrapper_version,
             int32_t vertical_type);

  const VVTRecordSchema& schema() const override;

  VVT_FIELD(VVTString, key, Key)
  VVT_FIELD(VVTString, version, Version)
  VVT_FIELD(int32_t, version_index, Version_index)
  VVT_FIELD(VVTString, package_name, Package_name)
  VVT_FIELD(int32_t, sdk_type, Sdk_type)
  VVT_FIELD(VVTString, sdk_version, Sdk_version)
  VVT_FIELD(VVTString, channel, Channel)
  VVT_FIELD(VVTString, wrapper_type, Wrapper_type)
  VVT_FIELD(VVTString, wrapper_version, Wrapper_version)
  VVT_FIELD(int32_t, vertical_type, Vertical_type)
};

// VVTResolution: the screen size.
class VVTResolution : public VVTBase {
 public:
  VVTResolution() = default;
  // Sets every field, nil objects included.
  VVTResolution(int32_t height, int32_t width);

  const VVTRecordSchema& schema() const override;

  VVT_FIELD(int32_t, height, Height)
  VVT_FIELD(int32_t, width, Width)
};

// VVTDeviceInfo: the device; no field is required. Id 11 is not used.
class VVTDeviceInfo : public VVTBase {
 public:
  VVTDeviceInfo() = default;
  // Sets every field, nil objects included.
  VVTDeviceInfo(VVTString device_id, VVTString idmd5, VVTString mac_address, VVTString open_dev_id, VVTString model,
                VVTString cpu, VVTString os, VVTString os_version, std::shared_ptr<VVTResolution> resolution,
                bool is_jailbroken, VVTString device_board, VVTString device_brand, int64_t device_manutime,
                VVTString device_manufacturer, VVTString device_manuid, VVTString device_name);

  const VVTRecordSchema& schema() const override;

  VVT_FIELD(VVTString, device_id, Device_id)
  VVT_FIELD(VVTString, idmd5, Idmd5)
  VVT_FIELD(VVTString, mac_address, Mac_address)
  VVT_FIELD(VVTString, open_dev_id, Open_dev_id)
  VVT_FIELD(VVTString, model, Model)
  VVT_FIELD(VVTString, cpu, Cpu)
  VVT_FIELD(VVTString, os, Os)
  VVT_FIELD(VVTString, os_version, Os_version)
  VVT_FIELD(std::shared_ptr<VVTResolution>, resolution, Resolution)
  VVT_FIELD(bool, is_jailbroken, Is_jailbroken)
  VVT_FIELD(VVTString, device_board, Device_board)
  VVT_FIELD(VVTString, device_brand, Device_brand)
  VVT_FIELD(int64_t, device_manutime, Device_manutime)
  VVT_FIELD(VVTString, device_manufacturer, Device_manufacturer)
  VVT_FIELD(VVTString, device_manuid, Device_manuid)
  VVT_FIELD(VVTString, device_name, Device_name)
};

// VVTClientStats: how the client's uploads fared. The default constructor sets both counts
// to 0 (so they are set); the field constructor and unarchiving do not.
class VVTClientStats : public VVTBase {
 public:
  VVTClientStats();
  // Sets every field, nil objects included.
  VVTClientStats(int32_t successful_requests, int32_t failed_requests, int32_t last_request_spent_ms);

  const VVTRecordSchema& schema() const override;

  VVT_FIELD(int32_t, successful_requests, Successful_requests)
  VVT_FIELD(int32_t, failed_requests, Failed_requests)
  VVT_FIELD(int32_t, last_request_spent_ms, Last_request_spent_ms)
};

// VVTMiscInfo: locale, place and network; no field is required. access_type is an
// enumeration: 2 for Wi-Fi, 1 for a cellular network, 0 otherwise.
class VVTMiscInfo : public VVTBase {
 public:
  VVTMiscInfo() = default;
  // Sets every field, nil objects included.
  VVTMiscInfo(int32_t time_zone, VVTString language, VVTString country, double latitude, double longitude,
              VVTString carrier, int32_t latency, VVTString display_name, int32_t access_type,
              VVTString access_subtype);

  const VVTRecordSchema& schema() const override;

  VVT_FIELD(int32_t, time_zone, Time_zone)
  VVT_FIELD(VVTString, language, Language)
  VVT_FIELD(VVTString, country, Country)
  VVT_FIELD(double, latitude, Latitude)
  VVT_FIELD(double, longitude, Longitude)
  VVT_FIELD(VVTString, carrier, Carrier)
  VVT_FIELD(int32_t, latency, Latency)
  VVT_FIELD(VVTString, display_name, Display_name)
  VVT_FIELD(int32_t, access_type, Access_type)
  VVT_FIELD(VVTString, access_subtype, Access_subtype)
};
