#pragma once
// The push client's open device identifier: the platform's open device
// identifier under the push client's own names (labels, keys and the
// "APOpenDevID" texts), shared by every application that uses the same names.

#include "platform/identity/open_dev_id.h"

class PSHOpenDevID : public plat::OpenDevID<PSHOpenDevID> {
 public:
  // The pasteboard type of the slots' contents and the domain of the errors;
  // the slots are named kLabel + ".slot." + 0..kSlotCount-1.
  static constexpr const char* kLabel = "com.vared.pushclient.opendevid";
  // The user-defaults key of the local dictionary, and the keys inside it.
  static constexpr const char* kUserDefaultsKey = "APS_UDID_4C90E90E-C569-4396-AB2D-AC33BF8A1E44";
  static constexpr const char* kIdentifierKey = "APS_UDID_4C90E90E-C569-4396-AB2D-AC33BF8A1E44";
  static constexpr const char* kAppUIDKey = "APS_UDID_4C90E90E-C569-4396-AB2D-AC33BF8A1E44_appUID";
  static constexpr const char* kCreatedTSKey = "APS_UDID_4C90E90E-C569-4396-AB2D-AC33BF8A1E44_createdTS";
  static constexpr const char* kSlotKey = "APS_UDID_4C90E90E-C569-4396-AB2D-AC33BF8A1E44_slot";
  static constexpr const char* kOptOutTSKey = "APS_UDID_4C90E90E-C569-4396-AB2D-AC33BF8A1E44_optOutTS";

  static constexpr plat::OpenDevIDNames kNames{kLabel,        kUserDefaultsKey, kIdentifierKey, kAppUIDKey,
                                               kCreatedTSKey, kSlotKey,         kOptOutTSKey,   "APOpenDevID"};
};
