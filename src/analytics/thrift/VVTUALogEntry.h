/*
 * Declares the record that gathers the client, application, device, session and identity records
 * into one entry. An entry is filled either field by field after default construction or in one go
 * through the long constructor. Code that knows only VVTBase then reaches the contents through the
 * virtual schema().
 */
#pragma once
// The content of one upload: the root of the record tree that is compressed
// and wrapped in an envelope.

#include <cstdint>
#include <memory>

#include "analytics/thrift/VVTAppDeviceRecords.h"
#include "analytics/thrift/VVTBase.h"
#include "analytics/thrift/VVTIdentity.h"
#include "analytics/thrift/VVTImprint.h"
#include "analytics/thrift/VVTSessionRecords.h"

// VVTUALogEntry: the content of one upload.
class VVTUALogEntry : public VVTBase {
 public:
  // Starts with null sub-records, including the four that the schema marks Required, so those have
  // to be set before the entry is complete.
  VVTUALogEntry() = default;
  // Sets every field, nil objects included.
  VVTUALogEntry(std::shared_ptr<VVTClientStats> client_stats, std::shared_ptr<VVTAppInfo> app_info,
                std::shared_ptr<VVTDeviceInfo> device_info, std::shared_ptr<VVTMiscInfo> misc_info,
                std::shared_ptr<VVTActivateMsg> activate_msg, VVTList<VVTInstantMsg> instant_msgs,
                VVTList<VVTSession> sessions, std::shared_ptr<VVTImprint> imprint,
                std::shared_ptr<VVTIdTracking> id_tracking, std::shared_ptr<VVTActiveUser> active_user,
                std::shared_ptr<VVTControlPolicy> control_policy);

  // The result describes the class, not this object's values, so it is the same before and after
  // the fields are set.
  const VVTRecordSchema& schema() const override;

  // The second and third arguments supply the names the .cc file relies on: client_stats gives the
  // member client_stats_, and Client_stats gives the setter setClient_stats. Renaming a field
  // therefore means changing its schema row and constructor call too.
  VVT_FIELD(std::shared_ptr<VVTClientStats>, client_stats, Client_stats)
  VVT_FIELD(std::shared_ptr<VVTAppInfo>, app_info, App_info)
  VVT_FIELD(std::shared_ptr<VVTDeviceInfo>, device_info, Device_info)
  VVT_FIELD(std::shared_ptr<VVTMiscInfo>, misc_info, Misc_info)
  VVT_FIELD(std::shared_ptr<VVTActivateMsg>, activate_msg, Activate_msg)
  VVT_FIELD(VVTList<VVTInstantMsg>, instant_msgs, Instant_msgs)
  VVT_FIELD(VVTList<VVTSession>, sessions, Sessions)
  VVT_FIELD(std::shared_ptr<VVTImprint>, imprint, Imprint)
  VVT_FIELD(std::shared_ptr<VVTIdTracking>, id_tracking, Id_tracking)
  VVT_FIELD(std::shared_ptr<VVTActiveUser>, active_user, Active_user)
  VVT_FIELD(std::shared_ptr<VVTControlPolicy>, control_policy, Control_policy)
};
