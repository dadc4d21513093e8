/*
 * Offers the page a single action, echo, which logs the string form of the first argument but
 * sends back the argument itself, under the caller's callback id. Without a command delegate
 * nothing is sent.
 */
#include "DemoEcho.h"

#include "bridge/HBCommandDelegate.h"
#include "platform/foundation/log/log.h"

DemoEcho::DemoEcho(const std::shared_ptr<plat::WebView>& webView) : HBPlugin(webView) {
  addAction("echo", &DemoEcho::echo);
}

void DemoEcho::echo(const HBInvokedUrlCommand& command) {
  const plat::Value message = command.argumentAtIndex(0);
  plat::log("DemoEcho: answering %@", message.stringValue());
  if (auto delegate = commandDelegate()) {
    delegate->sendPluginResult(HBPluginResult(HBPluginResultStatusOK, message), command.callbackId());
  }
}
