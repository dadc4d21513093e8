#pragma once
// What the scan views ask of the payment view controller that shows them:
// the orientations the card guide may take, the orientation the screens
// started in, and how it was presented. The payment view controller
// implements it; the scan views find it along the responder chain.

#include <cstdint>

#include "platform/ui/interface_orientation.h"
#include "platform/ui/touch.h"
#include "platform/ui/view_controller.h"

class CardEyePaymentScreen {
 public:
  virtual ~CardEyePaymentScreen() = default;

  virtual plat::InterfaceOrientationMask supportedOverlayOrientationsMask() = 0;
  // An interface orientation carried from one screen to the next (0: not
  // known).
  virtual int64_t initialInterfaceOrientationForViewcontroller() const = 0;
  virtual plat::ModalPresentationStyle paymentModalPresentationStyle() const = 0;

  // The first along the chain from `responder` (itself included); null when
  // the chain holds none.
  static CardEyePaymentScreen *cardEyePaymentViewControllerForResponder(const plat::Responder *responder) {
    for (const plat::Responder *next = responder; next != nullptr; next = next->nextResponder()) {
      if (auto *screen = dynamic_cast<CardEyePaymentScreen *>(const_cast<plat::Responder *>(next))) return screen;
    }
    return nullptr;
  }
};
