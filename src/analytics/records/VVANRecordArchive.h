#pragma once
// The archive of one container of records in the cache file: a binary
// property list holding an array of the records' archive dictionaries, each
// naming its class under "$class".

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analytics/records/VVANBaseEvent.h"

class VVANRecordArchive {
 public:
  using Records = std::vector<std::shared_ptr<VVANBaseEvent>>;

  // nullopt when the records cannot be stored (text that is not UTF-8).
  template <class Record>
  static std::optional<plat::Data> archivedDataWithRecords(const std::vector<std::shared_ptr<Record>>& records) {
    plat::Value::Array array;
    array.reserve(records.size());
    for (const auto& record : records) appendArchive(array, *record);
    return write(std::move(array));
  }

  // The records the bytes hold, in order; a record that does not decode (an
  // unknown or memory-only class, a damaged entry) is dropped. An archive
  // that cannot be read whole gives the records that can be read (see
  // plat::plist::readSalvaging) and says why in `fault`. nullopt when the
  // bytes hold no array of records at all.
  static std::optional<Records> unarchiveRecords(const plat::Data& data, std::string* fault = nullptr);

  // The record of the class named in the dictionary, restored; null when it
  // cannot be.
  static std::shared_ptr<VVANBaseEvent> recordWithCoder(const plat::Value& coder);

 private:
  static void appendArchive(plat::Value::Array& array, const VVANBaseEvent& record);
  static std::optional<plat::Data> write(plat::Value::Array array);
};
