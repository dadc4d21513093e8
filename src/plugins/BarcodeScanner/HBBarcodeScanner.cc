/*
 * Connects the page's scan and encode actions to a scan that runs on its own. Each scan gets a new
 * processor, which outlives the call and later reports through returnSuccess or returnError; these
 * wrap the outcome in a plugin result and write it to the page as a callback script. The callback
 * id travels with the processor, so the plugin keeps no answer state itself.
 */
#include "plugins/BarcodeScanner/HBBarcodeScanner.h"

#include "bridge/HBBridgeHost.h"
#include "bridge/HBPluginResult.h"
#include "platform/foundation/runloop/bind_weak.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/ui/view_controller.h"

HBBarcodeScanner::HBBarcodeScanner(const std::shared_ptr<plat::WebView>& webView) : HBPlugin(webView) {
  addAction("scan", &HBBarcodeScanner::scan);
  addAction("encode", &HBBarcodeScanner::encode);
}

void HBBarcodeScanner::scan(const HBInvokedUrlCommand& command) {
  plat::ThreadChecker::mainThread().assertOnValidThread("HBBarcodeScanner::scan");
  const std::optional<std::string>& callback = command.callbackId();
  // A null or non-text name counts as none.
  std::optional<std::string> overlayFile;
  if (const plat::Value name = command.argumentAtIndex(0); name.isString()) overlayFile = name.asString();

  if (std::optional<std::string> impossible = isScanNotPossible()) {
    returnError(*impossible, callback);
    return;
  }
  auto self = std::static_pointer_cast<HBBarcodeScanner>(shared_from_this());
  auto parent = std::dynamic_pointer_cast<plat::ViewController>(viewController());
  auto processor = HBbcsProcessor::initWithPlugin(self, callback, parent, overlayFile, captureFactory_);
  // Kept weakly, because the processor holds itself; a strong pointer here would keep it alive
  // after its scan had ended.
  latestProcessor_ = processor;
  // Posted, so this action returns before the camera is set up and a set-up failure is answered
  // from a later turn of the main loop.
  plat::RunLoop::main().post(plat::bindWeak(processor.get(), &HBbcsProcessor::scanBarcode));
}

void HBBarcodeScanner::encode(const HBInvokedUrlCommand& command) {
  returnError(kEncodeNotSupported, command.callbackId());
}

void HBBarcodeScanner::returnSuccess(const std::string& text, const std::string& format, bool cancelled,
                                     bool flipped, const std::optional<std::string>& callback) {
  plat::Value::Dictionary answer;
  answer["text"] = plat::Value(text);
  answer["format"] = plat::Value(format);
  // Sent as the number 1 or 0, not as a boolean.
  answer["cancelled"] = plat::Value(int64_t{cancelled ? 1 : 0});
  auto result = HBPluginResult::resultWithStatusMessageAsDictionary(HBPluginResultStatusOK, std::move(answer));
  // The callback stays unanswered here, so the restarted scan, which uses the same id, can still
  // answer it.
  if (flipped) return;
  (void)writeJavascript(result->toSuccessCallbackString(callback));
}

void HBBarcodeScanner::returnError(const std::string& message, const std::optional<std::string>& callback) {
  auto result = HBPluginResult::resultWithStatus(HBPluginResultStatusError, message);
  (void)writeJavascript(result->toErrorCallbackString(callback));
}
