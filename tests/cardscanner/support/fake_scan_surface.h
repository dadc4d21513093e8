#pragma once
// A scan view stand-in for the scan screen's tests: a plain view over the
// given frame with a 3:4 camera picture centred in it, a transition whose
// card view shows a drawn card, and a report() that delivers a scanned card
// (or none) as the real scan view does after its transition.

#include <cmath>
#include <memory>

#include "cardscanner/core/CardEyeConfig.h"
#include "cardscanner/ui/CardEyeScanSurface.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/ui/image_view.h"

namespace hbtest {

class FakeScanSurface final : public CardEyeScanSurface {
 public:
  explicit FakeScanSurface(const plat::Rect& frame) : view_(std::make_shared<plat::View>(frame)) {
    config_->setScannedImageDuration(1.0);
    transition_ = std::make_shared<plat::View>(frame);
    cardView_ = std::make_shared<plat::ImageView>(drawnCard());
    transition_->addSubview(cardView_);
  }

  // Scans end with `card` (null: the camera could not be used).
  void report(const std::shared_ptr<CardEyeCreditCardInfo>& card) {
    // The card sits in the middle of the picture, at 93.5% of its width.
    const plat::Rect preview = cameraPreviewFrame();
    transition_->setFrame(preview);
    const double width = std::floor(preview.size.width * 0.935);
    cardView_->setBounds(plat::Rect(0, 0, width, std::floor(width * 270 / 428)));
    cardView_->setCenter(plat::Point{preview.size.width / 2, preview.size.height / 2});
    if (didScanCard_) didScanCard_(card);
  }
  // The transition's card turned a quarter, as the scan view turns it for a
  // device held in landscape under a portrait interface.
  void turnCardAQuarter() { cardView_->setTransform(plat::AffineTransform::makeRotation(-M_PI / 2)); }

  std::shared_ptr<plat::View> view() const override { return view_; }
  std::shared_ptr<CardEyeConfig> config() const override { return config_; }
  plat::Rect cameraPreviewFrame() const override {
    const plat::Size size = view_->bounds().size;
    const double width = std::min(size.width, std::floor(size.height * 480 / 640));
    const double height = std::floor(width * 640 / 480);
    return plat::Rect(std::floor((size.width - width) / 2), std::floor((size.height - height) / 2), width, height);
  }
  const CardEyeCardScanner* scanner() const override { return nullptr; }
  std::shared_ptr<plat::View> transitionView() const override { return transition_; }
  std::shared_ptr<plat::ImageView> transitionCardView() const override { return cardView_; }
  void setDidScanCard(DidScanCard didScanCard) override { didScanCard_ = std::move(didScanCard); }

  static std::shared_ptr<plat::Image> drawnCard() {
    auto bitmap = plat::BitmapContext::create(plat::Size{428, 270});
    plat::GraphicsContext& context = bitmap->context();
    context.setFillColor(plat::Color::rgba(0.12, 0.25, 0.55));
    context.fillRect(plat::Rect(0, 0, 428, 270));
    context.setFillColor(plat::Color::whiteColor());
    context.drawText("4111 1111 1111 1111", plat::Rect(40, 160, 360, 40), plat::Font::boldSystemFontOfSize(28));
    return bitmap->makeImage();
  }

 private:
  std::shared_ptr<plat::View> view_;
  std::shared_ptr<CardEyeConfig> config_ = std::make_shared<CardEyeConfig>();
  std::shared_ptr<plat::View> transition_;
  std::shared_ptr<plat::ImageView> cardView_;
  DidScanCard didScanCard_;
};

}  // namespace hbtest
