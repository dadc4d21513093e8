#pragma once
// A popover: a controller's view shown in a floating panel beside a
// rectangle of another view, on a tablet-sized screen. A tap outside the
// panel dismisses it and tells the delegate; dismissing it in code does not.

#include <memory>

#include "platform/graphics/geometry.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

namespace plat {

using PopoverArrowDirection = unsigned;
inline constexpr PopoverArrowDirection kPopoverArrowDirectionUp = 1;
inline constexpr PopoverArrowDirection kPopoverArrowDirectionDown = 2;
inline constexpr PopoverArrowDirection kPopoverArrowDirectionLeft = 4;
inline constexpr PopoverArrowDirection kPopoverArrowDirectionRight = 8;
inline constexpr PopoverArrowDirection kPopoverArrowDirectionAny = 15;

class PopoverController;

class PopoverControllerDelegate {
 public:
  virtual ~PopoverControllerDelegate() = default;
  virtual void popoverControllerDidDismissPopover(PopoverController& popover) = 0;
};

// Held by shared_ptr. Main thread only.
class PopoverController : public std::enable_shared_from_this<PopoverController> {
 public:
  // The panel's size unless told otherwise.
  static constexpr Size kDefaultContentSize{320, 480};

  explicit PopoverController(std::shared_ptr<ViewController> contentViewController);
  ~PopoverController();

  // Popovers are shown on tablets only; elsewhere screens are presented.
  static bool isSupported();

  const std::shared_ptr<ViewController>& contentViewController() const { return content_; }
  std::shared_ptr<PopoverControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<PopoverControllerDelegate> delegate) { delegate_ = std::move(delegate); }
  Size popoverContentSize() const { return contentSize_; }
  void setPopoverContentSize(Size size) { contentSize_ = size; }

  // Shows the panel beside `rect` (in `view`'s coordinates) in `view`'s
  // window, or moves it there when it is showing. Nothing when the view is
  // in no window.
  void presentPopoverFromRect(const Rect& rect, View& view, PopoverArrowDirection arrowDirections, bool animated);
  void dismissPopoverAnimated(bool animated);
  bool isPopoverVisible() const { return panel_ != nullptr; }
  // Where it was last shown from, in window coordinates, and how.
  const Rect& presentedFromRect() const { return fromRect_; }
  PopoverArrowDirection arrowDirections() const { return arrows_; }
  // The panel, in window coordinates; null when hidden.
  const std::shared_ptr<View>& panel() const { return panel_; }

  // The user taps outside the panel.
  void dismissByUser();

 private:
  class Backdrop;
  Rect panelFrame(const Rect& bounds) const;

  std::shared_ptr<ViewController> content_;
  std::weak_ptr<PopoverControllerDelegate> delegate_;
  Size contentSize_ = kDefaultContentSize;
  std::shared_ptr<View> backdrop_;
  std::shared_ptr<View> panel_;
  Rect fromRect_;
  PopoverArrowDirection arrows_ = kPopoverArrowDirectionAny;
};

}  // namespace plat
