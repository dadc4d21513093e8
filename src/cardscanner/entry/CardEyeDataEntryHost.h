#pragma once
// What the entry screen asks of the navigation controller that shows it (the
// scanner's payment view controller): the fields to collect, its bookkeeping
// of the screen on top, and the two answers for its payment delegate. Kept
// small so that manual entry does not include the screens above it.

#include <memory>

#include "cardscanner/core/CardEyeCreditCardInfo.h"
#include "platform/ui/interface_orientation.h"

class CardEyeDataEntryHost {
 public:
  virtual ~CardEyeDataEntryHost() = default;

  virtual bool collectExpiry() const = 0;
  virtual bool collectCVV() const = 0;
  virtual bool collectPostalCode() const = 0;
  virtual void setCurrentViewControllerIsDataEntry(bool isDataEntry) = 0;
  virtual void setInitialInterfaceOrientationForViewcontroller(plat::InterfaceOrientation orientation) = 0;

  // Sent on to the payment delegate with the payment view controller:
  // userDidCancelPaymentViewController and
  // userDidProvideCreditCardInfo:inPaymentViewController:.
  virtual void userDidCancelPaymentViewController() = 0;
  virtual void userDidProvideCreditCardInfo(std::shared_ptr<CardEyeCreditCardInfo> cardInfo) = 0;
};
