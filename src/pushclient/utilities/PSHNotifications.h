#pragma once
// How the push client posts its public notifications: later, on the main
// queue, on the default notification centre, with no object.

#include <string>

#include "platform/foundation/value/value.h"

// The public notifications: the session posts the first four, the message
// centre the last.
inline constexpr const char* kPSHNetworkDidSetupNotification = "kPSHNetworkDidSetupNotification";
inline constexpr const char* kPSHNetworkDidCloseNotification = "kPSHNetworkDidCloseNotification";
inline constexpr const char* kPSHNetworkDidRegisterNotification = "kPSHNetworkDidRegisterNotification";
inline constexpr const char* kPSHNetworkDidLoginNotification = "kPSHNetworkDidLoginNotification";
inline constexpr const char* kPSHNetworkDidReceiveMessageNotification = "kPSHNetworkDidReceiveMessageNotification";

void PSHPostNotificationWithUserInfo(std::string name, plat::Value userInfo);
void PSHPostNotification(std::string name);
