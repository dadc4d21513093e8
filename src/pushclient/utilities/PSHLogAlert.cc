/*
 * Each call formats title and message around a line break and hands the text to PSHLogLog, which
 * adds the prefix.
 */
#include "pushclient/utilities/PSHLogAlert.h"

#include "platform/foundation/text/format.h"
#include "pushclient/utilities/PSHLogger.h"

void PSHLogErrorAlert(std::string_view title, std::string_view message) {
  PSHLogLog::error(plat::format("%@\n%@", title, message));
}

void PSHLogWarningAlert(std::string_view title, std::string_view message) {
  PSHLogLog::warn(plat::format("%@\n%@", title, message));
}
