#pragma once
// What the scan screen uses of the view that shows the camera picture and
// reports the scanned card (the scan view): its options, its preview frame,
// its scanner for the scan report, and the transition's card view that the
// confirmation screen's floating card is taken from. The scan screen makes
// it through a CardEyeScanSurfaceFactory; tests hand in surfaces of their own.
// Main thread only.

#include <functional>
#include <memory>

#include "cardscanner/core/CardEyeConfig.h"
#include "cardscanner/core/CardEyeCreditCardInfo.h"
#include "platform/graphics/geometry.h"
#include "platform/ui/image_view.h"

class CardEyeCardScanner;

class CardEyeScanSurface {
 public:
  // Called once per scan with the card, or null when the camera cannot be used.
  using DidScanCard = std::function<void(const std::shared_ptr<CardEyeCreditCardInfo>& cardInfo)>;

  virtual ~CardEyeScanSurface() = default;

  // The view itself, added to the scan screen's view.
  virtual std::shared_ptr<plat::View> view() const = 0;
  // The options the view reads (detection mode, guide, texts, display time).
  virtual std::shared_ptr<CardEyeConfig> config() const = 0;
  virtual plat::Rect cameraPreviewFrame() const = 0;
  // Null while no camera runs.
  virtual const CardEyeCardScanner* scanner() const = 0;
  // The transition shown after a scan and its card view; null before a scan.
  virtual std::shared_ptr<plat::View> transitionView() const = 0;
  virtual std::shared_ptr<plat::ImageView> transitionCardView() const = 0;
  virtual void setDidScanCard(DidScanCard didScanCard) = 0;
};

// Makes the scan surface over `frame`; null when no scan view can be made.
using CardEyeScanSurfaceFactory = std::function<std::shared_ptr<CardEyeScanSurface>(const plat::Rect& frame)>;
