/*
 * Shows a controller's view in a panel laid over a window, with a full-window backdrop beneath it
 * that catches taps outside. Presenting computes the panel's place from the source rectangle,
 * builds both views and brackets their insertion with an appearance transition; dismissing does
 * the reverse. A tap on the backdrop goes through dismissByUser, which dismisses and then tells
 * the delegate. panel_ doubles as the visible flag, so it is set and cleared together with
 * backdrop_.
 */
#include "platform/ui/popover_controller.h"

#include <algorithm>

#include "platform/ui/ui_device.h"
#include "platform/ui/window.h"

namespace plat {

// Covers the window behind the panel: a tap on it is a tap outside.
class PopoverController::Backdrop : public View {
 public:
  Backdrop(const Rect& frame, std::weak_ptr<PopoverController> owner) : View(frame), owner_(std::move(owner)) {}
  void touchesEnded(const TouchSet&) override {
    if (auto owner = owner_.lock()) owner->dismissByUser();
  }

 private:
  // Weak because the controller owns the backdrop; a strong pointer back would keep both alive for
  // ever.
  std::weak_ptr<PopoverController> owner_;
};

PopoverController::PopoverController(std::shared_ptr<ViewController> contentViewController)
    : content_(std::move(contentViewController)) {}

PopoverController::~PopoverController() {
  if (backdrop_) backdrop_->removeFromSuperview();
  if (panel_) panel_->removeFromSuperview();
}

bool PopoverController::isSupported() { return UIDevice::currentDevice().userInterfaceIdiom() == InterfaceIdiom::Pad; }

Rect PopoverController::panelFrame(const Rect& bounds) const {
  // Capping the size at the window's keeps the upper limits of the clamps below from falling under
  // the lower ones.
  const double width = std::min(contentSize_.width, bounds.size.width);
  const double height = std::min(contentSize_.height, bounds.size.height);
  const double midX = fromRect_.origin.x + fromRect_.size.width / 2;
  const double midY = fromRect_.origin.y + fromRect_.size.height / 2;
  Point origin{midX - width / 2, midY - height / 2};
  // The arrow points at the rectangle from the side it allows, below first.
  if ((arrows_ & kPopoverArrowDirectionUp) && fromRect_.maxY() + height <= bounds.maxY()) {
    origin.y = fromRect_.maxY();
  } else if ((arrows_ & kPopoverArrowDirectionDown) && fromRect_.origin.y - height >= bounds.origin.y) {
    origin.y = fromRect_.origin.y - height;
  } else if ((arrows_ & kPopoverArrowDirectionLeft) && fromRect_.maxX() + width <= bounds.maxX()) {
    origin.x = fromRect_.maxX();
  } else if ((arrows_ & kPopoverArrowDirectionRight) && fromRect_.origin.x - width >= bounds.origin.x) {
    origin.x = fromRect_.origin.x - width;
  }
  // With the default 320 by 480 panel, a 768 by 1024 window and a source rectangle at (100, 100)
  // sized 50 by 40, the panel goes below at y 140; centring gives x 125 - 160 = -35, which becomes
  // 0.
  origin.x = std::clamp(origin.x, bounds.origin.x, bounds.maxX() - width);
  origin.y = std::clamp(origin.y, bounds.origin.y, bounds.maxY() - height);
  return Rect(origin.x, origin.y, width, height);
}

void PopoverController::presentPopoverFromRect(const Rect& rect, View& view, PopoverArrowDirection arrowDirections,
                                               bool animated) {
  Window* window = view.window();
  if (!window) return;
  fromRect_ = view.convertRectToView(rect, window);
  arrows_ = arrowDirections;
  const std::shared_ptr<View>& contentView = content_->view();
  // Already showing: only the frames change, with no second appearance transition.
  if (panel_) {
    panel_->setFrame(panelFrame(window->bounds()));
    contentView->setFrame(panel_->bounds());
    return;
  }
  backdrop_ = std::make_shared<Backdrop>(window->bounds(), weak_from_this());
  panel_ = std::make_shared<View>(panelFrame(window->bounds()));
  panel_->setClipsToBounds(true);
  contentView->setFrame(panel_->bounds());
  panel_->addSubview(contentView);
  content_->beginAppearanceTransition(true, animated);
  window->addSubview(backdrop_);
  window->addSubview(panel_);
  content_->endAppearanceTransition();
}

void PopoverController::dismissPopoverAnimated(bool animated) {
  if (!panel_) return;
  content_->beginAppearanceTransition(false, animated);
  // Moving the pointers out leaves the members null before the views are removed, so a nested
  // dismiss from here on returns at the check above.
  std::shared_ptr<View> panel = std::move(panel_);
  std::shared_ptr<View> backdrop = std::move(backdrop_);
  panel->removeFromSuperview();
  backdrop->removeFromSuperview();
  // Frees the content view from the old panel, since the next presentation builds a new one.
  if (content_->isViewLoaded()) content_->view()->removeFromSuperview();
  content_->endAppearanceTransition();
}

void PopoverController::dismissByUser() {
  if (!panel_) return;
  auto self = shared_from_this();  // the delegate may drop the last owner
  dismissPopoverAnimated(true);
  if (auto target = delegate()) target->popoverControllerDidDismissPopover(*this);
}

}  // namespace plat
