#pragma once
// Views: rectangles on screen arranged in a tree. Each has a frame in its
// superview, its own bounds, a transform, an appearance kept by its layer,
// subviews in back-to-front order, a layout pass, a drawing pass, and
// hit-testing that finds the view a touch belongs to.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/color.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/graphics_context.h"
#include "platform/ui/content_mode.h"
#include "platform/ui/layer.h"
#include "platform/ui/touch.h"

namespace plat {

class RuntimeClass;
class ViewController;
class Window;

// How a view follows changes of its superview's size (combinable bits).
using AutoresizingMask = unsigned;
inline constexpr AutoresizingMask kAutoresizingNone = 0;
inline constexpr AutoresizingMask kAutoresizingFlexibleLeftMargin = 1;
inline constexpr AutoresizingMask kAutoresizingFlexibleWidth = 2;
inline constexpr AutoresizingMask kAutoresizingFlexibleRightMargin = 4;
inline constexpr AutoresizingMask kAutoresizingFlexibleTopMargin = 8;
inline constexpr AutoresizingMask kAutoresizingFlexibleHeight = 16;
inline constexpr AutoresizingMask kAutoresizingFlexibleBottomMargin = 32;

// View animation options (the platform's bits); recorded, not acted upon.
using AnimationOptions = unsigned;
inline constexpr AnimationOptions kAnimationOptionBeginFromCurrentState = 1u << 2;
inline constexpr AnimationOptions kAnimationOptionAllowUserInteraction = 1u << 1;
inline constexpr AnimationOptions kAnimationOptionCurveEaseInOut = 0;
inline constexpr AnimationOptions kAnimationOptionCurveEaseIn = 1u << 16;
inline constexpr AnimationOptions kAnimationOptionCurveEaseOut = 2u << 16;
inline constexpr AnimationOptions kAnimationOptionCurveLinear = 3u << 16;

// Held by shared_ptr (make them with std::make_shared); a view keeps its
// subviews alive, not its superview. Main thread only.
class View : public Responder, public std::enable_shared_from_this<View> {
 public:
  explicit View(const Rect& frame = Rect());
  ~View() override;
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  // ---- geometry ----
  // The frame is where the view lies in its superview: its bounds size
  // around its centre, through its transform. Setting the frame of a
  // transformed view places it as if untransformed.
  Rect frame() const { return layer_->frame(); }
  virtual void setFrame(const Rect& frame);
  Rect bounds() const { return layer_->bounds(); }
  virtual void setBounds(const Rect& bounds);
  Point center() const { return layer_->position(); }
  void setCenter(Point center);
  AffineTransform transform() const { return layer_->affineTransform(); }
  void setTransform(const AffineTransform& transform);

  // ---- appearance (kept by the layer) ----
  double alpha() const { return layer_->opacity(); }
  void setAlpha(double alpha);
  bool isHidden() const { return layer_->isHidden(); }
  virtual void setHidden(bool hidden);
  Color backgroundColor() const { return layer_->backgroundColor(); }
  void setBackgroundColor(const Color& color);
  bool clipsToBounds() const { return layer_->masksToBounds(); }
  void setClipsToBounds(bool clips) { layer_->setMasksToBounds(clips); }
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool opaque) { opaque_ = opaque; }
  ContentMode contentMode() const { return contentMode_; }
  void setContentMode(ContentMode mode);
  bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
  void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
  int64_t tag() const { return tag_; }
  void setTag(int64_t tag) { tag_ = tag; }
  AutoresizingMask autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(AutoresizingMask mask) { autoresizingMask_ = mask; }
  bool autoresizesSubviews() const { return autoresizesSubviews_; }
  void setAutoresizesSubviews(bool autoresizes) { autoresizesSubviews_ = autoresizes; }
  const std::string& accessibilityLabel() const { return accessibilityLabel_; }
  void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }
  const std::shared_ptr<Layer>& layer() const { return layer_; }

  // ---- the object runtime ----
  // The view's class: "UIView" unless its kind or a program set another.
  RuntimeClass& runtimeClass() const;
  // Moves the view to another class, as the runtime's set-class does.
  void setRuntimeClass(RuntimeClass& runtimeClass) { class_ = &runtimeClass; }
  const std::string& className() const;
  // The bar shown above the keyboard while this view takes typing: what its
  // class's "inputAccessoryView" answers; null when none.
  std::shared_ptr<View> inputAccessoryView() const;
  // Asks the keyboard to take the input views again (after a change of class
  // or of the accessory view); nothing unless the view takes typing.
  virtual void reloadInputViews() {}

  // ---- observing the geometry ----
  // Runs after setFrame ("frame") or setBounds ("bounds") on this view, with
  // the key path that changed; nothing is passed beyond it.
  using GeometryObserver = std::function<void(const char* keyPath)>;
  uint64_t addGeometryObserver(GeometryObserver observer);
  void removeGeometryObserver(uint64_t id);

  // ---- the tree ----
  View* superview() const { return superview_; }
  // Back to front.
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  // On top of the others. Adding a view that is already elsewhere moves it;
  // adding an existing subview brings it to the front. A view cannot be added
  // to itself or below itself (logged, nothing happens).
  void addSubview(std::shared_ptr<View> view);
  // At `index` in back-to-front order (clamped).
  void insertSubview(std::shared_ptr<View> view, size_t index);
  void insertSubviewAbove(std::shared_ptr<View> view, const View* sibling);
  void insertSubviewBelow(std::shared_ptr<View> view, const View* sibling);
  void bringSubviewToFront(const View* view);
  void sendSubviewToBack(const View* view);
  void removeFromSuperview();
  // True for the view itself too.
  bool isDescendantOfView(const View* ancestor) const;
  // This view or the first below it (depth first) with the tag.
  View* viewWithTag(int64_t tag);
  virtual Window* window() const;
  std::shared_ptr<View> shared() { return shared_from_this(); }

  // Called around changes of place in the tree, for subclasses.
  virtual void willMoveToSuperview(View* newSuperview) { (void)newSuperview; }
  virtual void didMoveToSuperview() {}
  virtual void willMoveToWindow(Window* newWindow) { (void)newWindow; }
  virtual void didMoveToWindow() {}
  virtual void didAddSubview(View* subview) { (void)subview; }
  virtual void willRemoveSubview(View* subview) { (void)subview; }

  // ---- layout ----
  // Marks the view; the window lays it out on a later turn of the main loop,
  // or at once with layoutIfNeeded. A change of bounds size marks it too.
  void setNeedsLayout();
  bool needsLayout() const { return layer_->needsLayout(); }
  // Lays out this view (when marked) and then its subtree.
  void layoutIfNeeded();
  // Subclasses place their subviews here; subviews that follow their
  // superview by autoresizing have moved already.
  virtual void layoutSubviews() {}
  // The size the view would like within `size`; its current size by default.
  virtual Size sizeThatFits(Size size);
  // Resizes the view to sizeThatFits(current size), keeping its origin.
  void sizeToFit();

  // ---- drawing ----
  // Called in the window's drawing pass (or before a snapshot) after
  // setNeedsDisplay, with a context in the view's own coordinates; what it
  // draws is kept and shown until the next call.
  virtual void drawRect(GraphicsContext& context, const Rect& rect);
  void setNeedsDisplay() { layer_->setNeedsDisplay(); }

  // ---- hit-testing and coordinates ----
  // The deepest visible, interactive view containing the point (in this
  // view's coordinates), front-most first; null when none. Hidden views,
  // views with interaction off and views with alpha below 0.01 are skipped
  // with their subtrees.
  virtual View* hitTest(Point point);
  virtual bool pointInside(Point point) const;
  // Between this view and `view` (the window's coordinates for null).
  Point convertPointToView(Point point, const View* view) const;
  Point convertPointFromView(Point point, const View* view) const;
  Rect convertRectToView(const Rect& rect, const View* view) const;
  Rect convertRectFromView(const Rect& rect, const View* view) const;

  Responder* nextResponder() const override;
  // The view controller whose view this is, if any.
  ViewController* owningViewController() const { return viewController_; }

  // ---- animation ----
  // Applies what `animations` changes at once, records the animation (see
  // AnimationRecorder) and calls `completion` with true once `delay +
  // duration` has passed on the main loop's clock (on a later turn when
  // that is 0). With animations disabled the changes still apply and the
  // completion still comes on a later turn.
  static void animate(double duration, const std::function<void()>& animations,
                      std::function<void(bool finished)> completion = {});
  static void animate(double duration, double delay, AnimationOptions options,
                      const std::function<void()>& animations, std::function<void(bool finished)> completion = {});
  // A transition of `view`'s content: recorded as an animation of kind
  // "transition", otherwise as animate.
  static void transitionWithView(View& view, double duration, AnimationOptions options,
                                 const std::function<void()>& animations, std::function<void(bool finished)> completion = {});
  // Runs `actions` with animations disabled: nothing in them is recorded.
  static void performWithoutAnimation(const std::function<void()>& actions);
  static bool areAnimationsEnabled();
  static void setAnimationsEnabled(bool enabled);

 protected:
  // For subclasses whose drawing depends on their size.
  void setNeedsDisplayOnBoundsChange(bool needs) { layer_->setNeedsDisplayOnBoundsChange(needs); }

 private:
  friend class Layer;
  friend class ViewController;
  void insertSubviewAt(std::shared_ptr<View> view, size_t index);
  void detachFromSuperview();
  void autoresizeSubviews(Size oldSize);
  void notifyWillMoveToWindow(Window* newWindow);
  void notifyDidMoveToWindow();
  // How a point moves from this view's coordinates into the space of the
  // root of its tree (the screen, for a window).
  AffineTransform transformToRootSpace() const;
  void noteAnimatedChange(const char* property);
  void notifyGeometryObservers(const char* keyPath);

  std::shared_ptr<Layer> layer_;
  RuntimeClass* class_ = nullptr;  // null: "UIView"
  std::vector<std::pair<uint64_t, std::shared_ptr<GeometryObserver>>> geometryObservers_;
  uint64_t nextGeometryObserver_ = 1;
  View* superview_ = nullptr;
  std::vector<std::shared_ptr<View>> subviews_;
  ViewController* viewController_ = nullptr;
  bool opaque_ = true;
  bool userInteractionEnabled_ = true;
  int64_t tag_ = 0;
  ContentMode contentMode_ = ContentMode::ScaleToFill;
  AutoresizingMask autoresizingMask_ = kAutoresizingNone;
  bool autoresizesSubviews_ = true;
  std::string accessibilityLabel_;
};

}  // namespace plat
