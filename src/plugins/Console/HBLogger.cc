/*
 * Writes the page's messages to the device log; logLevel checks both arguments first, and a bad
 * pair goes back to the page as an error instead of becoming a log line.
 */
#include "plugins/Console/HBLogger.h"

#include "bridge/HBCommandDelegate.h"
#include "bridge/HBPluginResult.h"
#include "platform/foundation/log/log.h"

HBLogger::HBLogger(const std::shared_ptr<plat::WebView> &webView)
    : HBPlugin(webView) {
  addAction("logLevel", &HBLogger::logLevel);
}

void HBLogger::logLevel(const HBInvokedUrlCommand &command) {
  const plat::Value level = command.argumentAtIndex(0);
  const plat::Value message = command.argumentAtIndex(1);
  // A line of "(null)" tells nobody anything; the page's failure callback can.
  if (!level.isString() || message.isAbsent()) {
    if (std::shared_ptr<HBCommandDelegate> delegate = commandDelegate()) {
      delegate->sendPluginResult(HBPluginResult(HBPluginResultStatusError,
                                                plat::Value("logLevel needs a level (text) and a message")),
                                 command.callbackId());
    }
    return;
  }
  // The check above has made sure that level is text before asString reads it; message may be of
  // any type.
  if (level.asString() == "LOG") {
    plat::log("%@", message);
  } else {
    plat::log("%@: %@", level, message);
  }
}
