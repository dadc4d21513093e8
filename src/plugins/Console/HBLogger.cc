#include "plugins/Console/HBLogger.h"

#include "platform/foundation/log/log.h"

HBLogger::HBLogger(const std::shared_ptr<plat::WebView> &webView)
    : HBPlugin(webView) {
  addAction("logLevel", &HBLogger::logLevel);
}

void HBLogger::logLevel(const HBInvokedUrlCommand &command) {
  const plat::Value level = command.argumentAtIndex(0);
  const plat::Value message = command.argumentAtIndex(1);
  if (level.isString() && level.asString() == "LOG") {
    plat::log("%@", message);
  } else {
    plat::log("%@: %@", level, message);
  }
}
