/*
 * Keeps three lists of location entries free of repeats through one shared pair of helpers, and
 * turns them into named properties and back for storing.
 */
#include "pushclient/report/PSHLocationInfo.h"

#include <algorithm>

PSH_REGISTER_SERIALIZABLE_CLASS(PSHLocationInfo);

// Entries are compared by their whole value, so the same ssid with another mac_address is a second
// entry. New entries go to the end.
void PSHLocationInfo::add(plat::Value::Array& list, const plat::Value& entry) {
  if (std::find(list.begin(), list.end(), entry) != list.end()) return;
  list.push_back(entry);
}

// Erasing the first match is enough, as add lets no second one in; an absent entry is ignored.
void PSHLocationInfo::remove(plat::Value::Array& list, const plat::Value& entry) {
  auto found = std::find(list.begin(), list.end(), entry);
  if (found == list.end()) return;
  list.erase(found);
}

void PSHLocationInfo::addWifiInfo(const plat::Value& entry) { add(wifiInfo_, entry); }
void PSHLocationInfo::removeWifiInfo(const plat::Value& entry) { remove(wifiInfo_, entry); }
void PSHLocationInfo::addCellInfo(const plat::Value& entry) { add(cellInfo_, entry); }
void PSHLocationInfo::removeCellInfo(const plat::Value& entry) { remove(cellInfo_, entry); }
void PSHLocationInfo::addGpsInfo(const plat::Value& entry) { add(gpsInfo_, entry); }
void PSHLocationInfo::removeGpsInfo(const plat::Value& entry) { remove(gpsInfo_, entry); }

void PSHLocationInfo::clearAllInfo() {
  wifiInfo_.clear();
  cellInfo_.clear();
  gpsInfo_.clear();
}

std::vector<std::pair<std::string, PSHObject>> PSHLocationInfo::declaredProperties() const {
  return {{"wifiInfo", PSHObject(plat::Value(wifiInfo_))},
          {"cellInfo", PSHObject(plat::Value(cellInfo_))},
          {"gpsInfo", PSHObject(plat::Value(gpsInfo_))},
          {"count", PSHObject(plat::Value(count()))}};
}

// "count" is declared as a number and so stops at the array test: it is computed from the lists,
// not set. A stored list replaces the current one whole, without passing through add.
void PSHLocationInfo::setValueForKey(std::string_view key, const PSHObject& value) {
  std::optional<plat::Value> plain = value.toValue();
  if (!plain) return;
  if (!plain->isArray()) return;
  if (key == "wifiInfo") wifiInfo_ = plain->asArray();
  if (key == "cellInfo") cellInfo_ = plain->asArray();
  if (key == "gpsInfo") gpsInfo_ = plain->asArray();
}
