/*
 * Holds the one process-wide installation record and gives the device token as text, converting
 * raw bytes to their hex form.
 */
#include "pushregistration/VRPInstallation.h"

#include "pushregistration/VRPCoreData.h"
#include "pushregistration/VRPTools.h"

VRPInstallation& VRPInstallation::currentInstallation() {
  static VRPInstallation* installation = new VRPInstallation();  // lives as long as the process
  return *installation;
}

std::optional<std::string> VRPInstallation::deviceToken() const {
  // An empty string counts as no token, so the stored bytes come next.
  if (deviceToken_ && !deviceToken_->empty()) return deviceToken_;
  if (std::optional<plat::Data> stored = VRPCoreData::sharedInstance().token()) return VRPTools::tokenStringWithData(*stored);
  return deviceToken_;
}

void VRPInstallation::setDeviceTokenData(const plat::Data& token) { deviceToken_ = VRPTools::tokenStringWithData(token); }
