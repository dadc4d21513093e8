/*
 * Adapts the scanner's camera view to the scan-surface interface, so that a screen can host it
 * without knowing its concrete type. Questions about the view go straight through to it, while a
 * scan result travels the other way: the view calls the delegate method, which passes the card to
 * the stored callback. The factory function at the end joins the two directions.
 */
#include "cardscanner/ui/CardEyeViewScanSurface.h"

#include "cardscanner/ui/CardEyeView.h"

namespace {

class CardEyeViewScanSurface final : public CardEyeScanSurface, public CardEyeViewDelegate {
 public:
  explicit CardEyeViewScanSurface(const plat::Rect& frame) : view_(std::make_shared<CardEyeView>(frame)) {}

  const std::shared_ptr<CardEyeView>& cardEyeView() const { return view_; }

  std::shared_ptr<plat::View> view() const override { return view_; }
  std::shared_ptr<CardEyeConfig> config() const override { return view_->config(); }
  plat::Rect cameraPreviewFrame() const override { return view_->cameraPreviewFrame(); }
  // The camera view keeps the scanner while it scans.
  const CardEyeCardScanner* scanner() const override { return view_->scanner().get(); }
  std::shared_ptr<plat::View> transitionView() const override { return view_->transitionView(); }
  std::shared_ptr<plat::ImageView> transitionCardView() const override {
    // The transition view can be null, and then there is no card image view to give either.
    const std::shared_ptr<CardEyeTransitionView>& transition = view_->transitionView();
    return transition ? transition->cardView() : nullptr;
  }
  void setDidScanCard(DidScanCard didScanCard) override { didScanCard_ = std::move(didScanCard); }

  void cardEyeViewDidScanCard(CardEyeView& view, const std::shared_ptr<CardEyeCreditCardInfo>& cardInfo) override {
    (void)view;
    // Until a callback is set, a report is dropped. A null card is passed on like any other, since
    // it has a meaning of its own to the listener.
    if (didScanCard_) didScanCard_(cardInfo);
  }

 private:
  std::shared_ptr<CardEyeView> view_;
  DidScanCard didScanCard_;
};

}  // namespace

std::shared_ptr<CardEyeScanSurface> CardEyeViewScanSurfaceWithFrame(const plat::Rect& frame) {
  auto surface = std::make_shared<CardEyeViewScanSurface>(frame);
  // Wired here and not in the constructor, because no shared pointer to the surface exists while
  // it is still being constructed.
  surface->cardEyeView()->setDelegate(surface);
  return surface;
}
