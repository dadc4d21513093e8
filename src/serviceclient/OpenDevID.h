#pragma once
// The open device identifier of the push registration and analytics clients:
// the platform's open device identifier under the names of the public scheme
// ("OpenDevID" keys and texts). Both clients use this one store, so they
// report the same identifier.

#include "platform/identity/open_dev_id.h"

namespace serviceclient {

class OpenDevID : public plat::OpenDevID<OpenDevID> {
 public:
  // The pasteboard type of the slots' records, the domain of the result
  // errors, and (with ".slot." and 0 to 99) the names of the slots.
  static constexpr const char* kLabel = "com.vared.opendevid";
  // The user-defaults key of the local record, and the keys inside it.
  static constexpr const char* kUserDefaultsKey = "OpenDevID";
  static constexpr const char* kIdentifierKey = "OpenDevID";
  static constexpr const char* kAppUIDKey = "OpenDevID_appUID";
  static constexpr const char* kCreatedTSKey = "OpenDevID_createdTS";
  static constexpr const char* kSlotKey = "OpenDevID_slot";
  static constexpr const char* kOptOutTSKey = "OpenDevID_optOutTS";

  static constexpr plat::OpenDevIDNames kNames{kLabel,        kUserDefaultsKey, kIdentifierKey, kAppUIDKey,
                                               kCreatedTSKey, kSlotKey,         kOptOutTSKey,   "OpenDevID"};
};

}  // namespace serviceclient
