/*
 * Builds the log entry from its parts and describes its layout in one static table. The
 * constructor passes each argument through the setter of its field, and schema() exposes the table
 * through which code holding only a VVTBase can reach the fields. Each table row ties a member to
 * its wire number, name and requirement, so a new field needs a row here as well as its
 * declaration and setter call.
 */
#include "analytics/thrift/VVTUALogEntry.h"

#include <utility>

#include "analytics/thrift/VVTFieldOps.h"

// VVTUALogEntry

VVTUALogEntry::VVTUALogEntry(std::shared_ptr<VVTClientStats> client_stats, std::shared_ptr<VVTAppInfo> app_info,
                             std::shared_ptr<VVTDeviceInfo> device_info, std::shared_ptr<VVTMiscInfo> misc_info,
                             std::shared_ptr<VVTActivateMsg> activate_msg, VVTList<VVTInstantMsg> instant_msgs,
                             VVTList<VVTSession> sessions, std::shared_ptr<VVTImprint> imprint,
                             std::shared_ptr<VVTIdTracking> id_tracking, std::shared_ptr<VVTActiveUser> active_user,
                             std::shared_ptr<VVTControlPolicy> control_policy) {
  // The parameters are this constructor's own copies, so each is moved on and must not be read
  // again after its line.
  setClient_stats(std::move(client_stats));
  setApp_info(std::move(app_info));
  setDevice_info(std::move(device_info));
  setMisc_info(std::move(misc_info));
  setActivate_msg(std::move(activate_msg));
  setInstant_msgs(std::move(instant_msgs));
  setSessions(std::move(sessions));
  setImprint(std::move(imprint));
  setId_tracking(std::move(id_tracking));
  setActive_user(std::move(active_user));
  setControl_policy(std::move(control_policy));
}

const VVTRecordSchema& VVTUALogEntry::schema() const {
  // Thrift identifies fields by number, so an existing number must keep its field and type.
  // Required is only a mark in this table: the constructor itself accepts a null client_stats.
  static constexpr VVTFieldDescriptor kFields[] = {
      vvtField<&VVTUALogEntry::client_stats_>(1, "client_stats", VVTRequirement::Required),
      vvtField<&VVTUALogEntry::app_info_>(2, "app_info", VVTRequirement::Required),
      vvtField<&VVTUALogEntry::device_info_>(3, "device_info", VVTRequirement::Required),
      vvtField<&VVTUALogEntry::misc_info_>(4, "misc_info", VVTRequirement::Required),
      vvtField<&VVTUALogEntry::activate_msg_>(5, "activate_msg", VVTRequirement::Optional),
      vvtField<&VVTUALogEntry::instant_msgs_>(6, "instant_msgs", VVTRequirement::Optional),
      vvtField<&VVTUALogEntry::sessions_>(7, "sessions", VVTRequirement::Optional),
      vvtField<&VVTUALogEntry::imprint_>(8, "imprint", VVTRequirement::Optional),
      vvtField<&VVTUALogEntry::id_tracking_>(9, "id_tracking", VVTRequirement::Optional),
      vvtField<&VVTUALogEntry::active_user_>(10, "active_user", VVTRequirement::Optional),
      vvtField<&VVTUALogEntry::control_policy_>(11, "control_policy", VVTRequirement::Optional),
  };
  // Both tables are static, so the returned reference stays valid and all entries share one
  // schema.
  static constexpr VVTRecordSchema kSchema{"UALogEntry", "VVTUALogEntry", kFields};
  return kSchema;
}
