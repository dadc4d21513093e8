#pragma once
// The analytics client's log: "ZADAV: " lines on the system log while its own
// switch is on (off by default; the client's log-enabled setting turns it).

#include <string_view>

#include "platform/foundation/log/log.h"

bool VVANLogEnabled();
void VVANSetLogEnabled(bool enabled);

template <typename... Args>
void VVANLog(std::string_view format, const Args&... args) {
  if (!VVANLogEnabled()) return;
  plat::log("ZADAV: %@", plat::format(format, args...));
}
