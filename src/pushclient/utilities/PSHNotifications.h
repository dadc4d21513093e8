#pragma once
// How the push client posts its public notifications: later, on the main
// queue, on the default notification centre, with no object.

#include <string>

#include "platform/foundation/value/value.h"

void PSHPostNotificationWithUserInfo(std::string name, plat::Value userInfo);
void PSHPostNotification(std::string name);
