#pragma once
// The camera scan screen: the root of the payment view controller whenever
// the camera can be used. It hosts one scan view, puts a cancel button and
// (unless switched off) a manual-entry button at the lower corners of the
// camera picture, turns them with the device, and decides what a scanned
// card leads to: the confirmation screen, with the card image floating in
// from the scan, or the payment delegate at once. Main thread only.

#include <memory>
#include <string>

#include "cardscanner/core/CardEyeContext.h"
#include "cardscanner/ui/CardEyeScanSurface.h"
#include "platform/foundation/notifications/notification_center.h"
#include "platform/ui/button.h"
#include "platform/ui/layer.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

class CardEyePaymentViewController;

class CardEyeViewController final : public plat::ViewController {
  struct Passkey {};

 public:
  // Seconds the scanned card stays on the scan view before the screen hears of it.
  static constexpr double kScannedImageDuration = 0.1;
  static constexpr double kButtonMargin = 5;
  static constexpr double kShadowOutset = 3;

  // The scan surfaces this build makes: the scanner's own scan view.
  static CardEyeScanSurfaceFactory defaultScanSurfaceFactory();
  // Null when `makeSurface` is empty: there is no scan view to show.
  static std::shared_ptr<CardEyeViewController> create(
      CardEyeScanSurfaceFactory makeSurface = defaultScanSurfaceFactory());
  CardEyeViewController(Passkey, CardEyeScanSurfaceFactory makeSurface);
  ~CardEyeViewController() override;

  const std::shared_ptr<CardEyeContext>& context() const { return context_; }
  void setContext(std::shared_ptr<CardEyeContext> context) { context_ = std::move(context); }

  // Null until the view has loaded.
  const std::shared_ptr<CardEyeScanSurface>& cardEyeView() const { return cardEyeView_; }
  const std::shared_ptr<plat::Layer>& shadowLayer() const { return shadowLayer_; }
  const std::shared_ptr<plat::Button>& cancelButton() const { return cancelButton_; }
  // Null when manual entry is switched off.
  const std::shared_ptr<plat::Button>& manualEntryButton() const { return manualEntryButton_; }
  plat::Size cancelButtonFrameSize() const { return cancelButtonFrameSize_; }
  plat::Size manualEntryButtonFrameSize() const { return manualEntryButtonFrameSize_; }
  // The orientation the buttons follow; Unknown until known.
  plat::InterfaceOrientation deviceOrientation() const { return deviceOrientation_; }
  bool statusBarWasOriginallyHidden() const { return statusBarWasOriginallyHidden_; }

  // ---- actions ----
  void cancel();
  void manualEntry();
  // The scan view's report: a card, or null when the camera cannot be used.
  void cardEyeViewDidScanCard(const std::shared_ptr<CardEyeCreditCardInfo>& cardInfo);

  // ---- orientation ----
  plat::InterfaceOrientationMask supportedOverlayOrientationsMask();
  bool isSupportedOverlayOrientation(plat::InterfaceOrientation orientation);
  // Portrait when the guide may turn freely; else the first supported of
  // portrait, upside down and landscape right; Unknown when none is.
  plat::InterfaceOrientation defaultSupportedOverlayOrientation();
  bool shouldAutorotate() override;
  bool shouldAutorotateToInterfaceOrientation(plat::InterfaceOrientation orientation) override;
  plat::InterfaceOrientationMask supportedInterfaceOrientations() override;
  bool prefersStatusBarHidden() override { return changeStatusBarHiddenStatus_ ? newStatusBarHiddenStatus_ : true; }
  plat::StatusBarStyle preferredStatusBarStyle() override { return plat::StatusBarStyle::LightContent; }
  void didReceiveDeviceOrientationNotification();
  // Places the buttons at the lower corners of `frame` and turns them; does
  // nothing for an empty frame.
  void layoutButtonsForCameraPreviewFrame(const plat::Rect& frame);

  // ---- view controller ----
  void viewDidLoad() override;
  void viewWillLayoutSubviews();
  void viewDidLayoutSubviews();
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

 private:
  class RootView;
  CardEyePaymentViewController* paymentViewController();
  std::shared_ptr<plat::Button> makeButtonWithTitle(const std::string& title, void (CardEyeViewController::*action)());
  void showConfirmation(const std::shared_ptr<CardEyeCreditCardInfo>& cardInfo);
  void showEntryScreen(const std::shared_ptr<plat::ViewController>& entry, bool animated);

  CardEyeScanSurfaceFactory makeSurface_;
  std::shared_ptr<CardEyeContext> context_;
  std::shared_ptr<CardEyeScanSurface> cardEyeView_;
  std::shared_ptr<plat::Layer> shadowLayer_;
  std::shared_ptr<plat::Button> cancelButton_;
  std::shared_ptr<plat::Button> manualEntryButton_;
  plat::Size cancelButtonFrameSize_;
  plat::Size manualEntryButtonFrameSize_;
  plat::InterfaceOrientation deviceOrientation_ = plat::InterfaceOrientation::Unknown;
  bool statusBarWasOriginallyHidden_ = false;
  bool changeStatusBarHiddenStatus_ = false;
  bool newStatusBarHiddenStatus_ = false;
  plat::ObserverToken orientationObserver_;
};
