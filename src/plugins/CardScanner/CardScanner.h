#pragma once
// The page's card scanner: a scan presents the card scanner (the camera, or
// manual entry when the camera cannot be used) as a form sheet, and the
// number it reads reaches the page as a success callback script. A cancelled
// scan leaves the page's callback unanswered.

#include <memory>
#include <optional>
#include <string>

#include "bridge/HBPlugin.h"
#include "cardscanner/ui/CardEyePaymentViewController.h"
#include "cardscanner/ui/CardEyeScanSurface.h"

// Main thread only.
class CardScanner : public HBPlugin, public CardEyePaymentViewControllerDelegate {
 public:
  explicit CardScanner(const std::shared_ptr<plat::WebView>& webView);

  // No arguments are read. A second scan replaces the saved callback id.
  void scanCard(const HBInvokedUrlCommand& command);

  // The scanner's outcome: it is dismissed, and a card's number goes to the page.
  void userDidProvideCreditCardInfo(const std::shared_ptr<CardEyeCreditCardInfo>& cardInfo,
                                    CardEyePaymentViewController& paymentViewController) override;
  void userDidCancelPaymentViewController(CardEyePaymentViewController& paymentViewController) override;

  // The callback id of the last scanCard.
  const std::optional<std::string>& callbackID() const { return callbackID_; }
  void setCallbackID(std::optional<std::string> callbackID) { callbackID_ = std::move(callbackID); }

  // How the scan screen makes its camera view (tests hand in their own).
  void setScanSurfaceFactory(CardEyeScanSurfaceFactory factory) { scanSurfaceFactory_ = std::move(factory); }
  // The scanner of the latest scan while it is shown.
  std::shared_ptr<CardEyePaymentViewController> paymentViewController() const { return scanner_.lock(); }

 private:
  void dismiss(CardEyePaymentViewController& paymentViewController);

  std::optional<std::string> callbackID_;
  CardEyeScanSurfaceFactory scanSurfaceFactory_;
  std::weak_ptr<CardEyePaymentViewController> scanner_;
};
