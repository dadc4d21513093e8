#pragma once
// Keyed archives of schema records as bytes: the record's archive dictionary
// (see VVTBase::encodeWithCoder) stored as a binary property list.

#include <memory>
#include <optional>

#include "analytics/thrift/VVTBase.h"
#include "platform/foundation/value/error.h"

class VVTKeyedArchiver {
 public:
  // NSCoderReadCorruptError: the bytes are no archive of the asked class.
  static constexpr int64_t kErrorCodeCorruptArchive = 4864;

  // nullopt and the property-list error when a value cannot be stored (a
  // string that is not UTF-8 or holds a NUL).
  static std::optional<plat::Data> archivedDataWithRootObject(const VVTBase& record, plat::Error* error = nullptr);

  // Fills `record` from the bytes. False, with an error and the record
  // untouched, when they are not a property list or not an archive of the
  // record's class.
  static bool unarchiveData(const plat::Data& data, VVTBase& record, plat::Error* error = nullptr);

  template <class Record>
  static std::shared_ptr<Record> unarchiveObjectWithData(const plat::Data& data, plat::Error* error = nullptr) {
    auto record = std::make_shared<Record>();
    if (!unarchiveData(data, *record, error)) return nullptr;
    return record;
  }
};
