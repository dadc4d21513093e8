#pragma once
// The Wi-Fi, cell and GPS entries collected for the next location report;
// each list holds an entry once.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/value/value.h"
#include "pushclient/utilities/PSHObject.h"

class PSHLocationInfo : public PSHSerializable {
 public:
  // An entry already in its list is not added again.
  void addWifiInfo(const plat::Value& entry);
  void removeWifiInfo(const plat::Value& entry);
  void addCellInfo(const plat::Value& entry);
  void removeCellInfo(const plat::Value& entry);
  void addGpsInfo(const plat::Value& entry);
  void removeGpsInfo(const plat::Value& entry);
  void clearAllInfo();

  const plat::Value::Array& wifiInfo() const { return wifiInfo_; }
  const plat::Value::Array& cellInfo() const { return cellInfo_; }
  const plat::Value::Array& gpsInfo() const { return gpsInfo_; }
  // All entries of the three lists.
  uint64_t count() const { return wifiInfo_.size() + cellInfo_.size() + gpsInfo_.size(); }

  std::string className() const override { return "PSHLocationInfo"; }
  std::vector<std::pair<std::string, PSHObject>> declaredProperties() const override;
  void setValueForKey(std::string_view key, const PSHObject& value) override;

 private:
  void add(plat::Value::Array& list, const plat::Value& entry);
  void remove(plat::Value::Array& list, const plat::Value& entry);

  plat::Value::Array wifiInfo_;
  plat::Value::Array cellInfo_;
  plat::Value::Array gpsInfo_;
};
