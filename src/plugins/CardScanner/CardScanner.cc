/*
 * Presents a card scanner over the plugin's view controller and hands the number it reads to the
 * page as a script. scanCard saves the command's callback id and passes this plugin to the scanner
 * as its delegate; the scanner reports back through one of the two userDid methods, and both
 * dismiss it. Only the path with card info uses the saved id, so the answer goes to the callback
 * of the latest scanCard.
 */
#include "plugins/CardScanner/CardScanner.h"

#include "bridge/HBBridgeHost.h"
#include "bridge/HBPluginResult.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/ui/view_controller.h"

CardScanner::CardScanner(const std::shared_ptr<plat::WebView>& webView)
    : HBPlugin(webView), scanSurfaceFactory_(CardEyePaymentViewController::defaultScanSurfaceFactory()) {
  addAction("scanCard", &CardScanner::scanCard);
}

void CardScanner::scanCard(const HBInvokedUrlCommand& command) {
  plat::ThreadChecker::mainThread().assertOnValidThread("CardScanner::scanCard");
  callbackID_ = command.callbackId();
  // The scanner takes its delegate as a shared pointer, so a std::shared_ptr must already own the
  // plugin; otherwise shared_from_this throws.
  auto self = std::static_pointer_cast<CardScanner>(shared_from_this());
  auto scanner = CardEyePaymentViewController::initWithPaymentDelegate(self, true, scanSurfaceFactory_);
  if (scanner == nullptr) return;
  scanner->setModalPresentationStyle(plat::ModalPresentationStyle::FormSheet);
  scanner->setCollectCVV(false);
  scanner->setCollectExpiry(false);
  scanner->setCollectPostalCode(false);
  scanner_ = scanner;
  if (auto parent = std::dynamic_pointer_cast<plat::ViewController>(viewController())) {
    parent->presentViewController(scanner, true);
  }
}

// Looks up the same parent that scanCard presents from; when there is no such view controller, the
// scanner is told to dismiss itself.
void CardScanner::dismiss(CardEyePaymentViewController& paymentViewController) {
  if (auto parent = std::dynamic_pointer_cast<plat::ViewController>(viewController())) {
    parent->dismissViewController(true);
  } else {
    paymentViewController.dismissViewController(true);
  }
}

void CardScanner::userDidProvideCreditCardInfo(const std::shared_ptr<CardEyeCreditCardInfo>& cardInfo,
                                               CardEyePaymentViewController& paymentViewController) {
  dismiss(paymentViewController);
  // Without a card there is no number to send: the page hears nothing, as
  // for a cancel.
  if (cardInfo == nullptr) return;
  auto result = HBPluginResult::resultWithStatus(HBPluginResultStatusOK, cardInfo->cardNumber());
  (void)writeJavascript(result->toSuccessCallbackString(callbackID_));
}

void CardScanner::userDidCancelPaymentViewController(CardEyePaymentViewController& paymentViewController) {
  dismiss(paymentViewController);
}
