#pragma once
// Layers: the drawn side of every view, and drawing objects of their own
// (such as a card guide). Each has a geometry in its superlayer, an
// appearance (background, border, corner radius, opacity), sublayers, and
// content it draws once and keeps until asked to draw again.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/graphics/color.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/graphics_context.h"
#include "platform/graphics/path.h"

namespace plat {

class View;

// A property animation through key frames ("position" through ten points,
// say). Nothing on screen moves over time here: a layer keeps the animation
// while it would run, so that tests can see what was asked.
struct KeyframeAnimation {
  std::string keyPath;
  std::vector<std::variant<double, Point>> values;
  // Fractions of the duration, one per value; empty spreads the values evenly.
  std::vector<double> keyTimes;
  double duration = 0;  // seconds
};

// Main thread only.
class Layer : public std::enable_shared_from_this<Layer> {
 public:
  Layer();
  virtual ~Layer();
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  // Geometry. The layer's own coordinates are its bounds; `position` is where
  // its anchor point (in unit coordinates of the bounds, centre by default)
  // lies in the superlayer; the transform turns and scales about the anchor.
  Rect bounds() const { return bounds_; }
  void setBounds(const Rect& bounds);
  Point position() const { return position_; }
  void setPosition(Point position);
  Point anchorPoint() const { return anchorPoint_; }
  void setAnchorPoint(Point anchorPoint);
  AffineTransform affineTransform() const { return transform_; }
  void setAffineTransform(const AffineTransform& transform);
  // The bounding box of the layer in its superlayer. Setting it places the
  // untransformed layer there.
  Rect frame() const;
  void setFrame(const Rect& frame);

  // Appearance. A clear background paints nothing.
  Color backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(const Color& color);
  Color borderColor() const { return borderColor_; }
  void setBorderColor(const Color& color);
  double borderWidth() const { return borderWidth_; }
  void setBorderWidth(double width);
  double cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(double radius);
  double opacity() const { return opacity_; }
  void setOpacity(double opacity);
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden);
  // Clips the content and the sublayers to the (rounded) bounds.
  bool masksToBounds() const { return masksToBounds_; }
  void setMasksToBounds(bool masks);
  // A shadow cast by `shadowPath` (in the layer's own coordinates), drawn
  // under everything else of the layer: the colour at `shadowOpacity`, moved
  // by `shadowOffset` and softened over `shadowRadius` points. Without a path,
  // or at opacity 0 (the default), there is none.
  Color shadowColor() const { return shadowColor_; }
  void setShadowColor(const Color& color);
  double shadowOpacity() const { return shadowOpacity_; }
  void setShadowOpacity(double opacity);
  Size shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(Size offset);
  double shadowRadius() const { return shadowRadius_; }
  void setShadowRadius(double radius);
  const std::optional<Path>& shadowPath() const { return shadowPath_; }
  void setShadowPath(std::optional<Path> path);

  // The tree. Adding a layer that has a superlayer moves it.
  Layer* superlayer() const { return superlayer_; }
  const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
  void addSublayer(std::shared_ptr<Layer> layer);
  // Clamped to the number of sublayers.
  void insertSublayer(std::shared_ptr<Layer> layer, size_t index);
  void insertSublayerAbove(std::shared_ptr<Layer> layer, const Layer* sibling);
  void insertSublayerBelow(std::shared_ptr<Layer> layer, const Layer* sibling);
  void removeFromSuperlayer();
  bool isDescendantOf(const Layer* ancestor) const;
  // The view this layer draws for; null for a layer of its own.
  View* owningView() const { return view_; }

  // Drawing. The content is recorded by display() and kept; it is drawn
  // again only after setNeedsDisplay (or a change of bounds size when
  // needsDisplayOnBoundsChange is set).
  virtual void drawInContext(GraphicsContext& context);
  void setNeedsDisplay();
  bool needsDisplay() const { return needsDisplay_; }
  bool needsDisplayOnBoundsChange() const { return needsDisplayOnBoundsChange_; }
  void setNeedsDisplayOnBoundsChange(bool needs) { needsDisplayOnBoundsChange_ = needs; }
  void display();
  // Displays this layer and every visible sublayer that needs it.
  void displayIfNeeded();
  // What the last display drew (null when nothing).
  const std::shared_ptr<Drawing>& contents() const { return contents_; }
  // The area drawInContext may paint, in the layer's coordinates: its bounds,
  // or more for a layer whose drawing reaches past them (a shape's path).
  virtual Rect drawingBounds() const { return bounds_; }

  // Layout: a view's layer lays out its view; other layers their sublayers.
  virtual void layoutSublayers() {}
  void setNeedsLayout();
  bool needsLayout() const { return needsLayout_; }
  // Lays out this layer if needed, then every sublayer.
  void layoutIfNeeded();

  // From this layer's coordinates to its superlayer's, and back.
  AffineTransform transformToSuperlayer() const;
  Point convertPointToSuperlayer(Point point) const { return transformToSuperlayer().apply(point); }
  // Between any two layers of one tree (or of trees whose roots share a space).
  Point convertPoint(Point point, const Layer* toLayer) const;

  // Draws the layer and its sublayers in the layer's own coordinates, hidden
  // and opacity honoured, content as last displayed.
  void renderInContext(GraphicsContext& context) const;

  // Animations by key. Adding one under a key in use replaces it. An
  // animation runs from when it was added for its duration on the main
  // loop's clock, and is gone once that has passed.
  void addAnimation(KeyframeAnimation animation, std::string key);
  // The animation running under the key; null when none.
  const KeyframeAnimation* animationForKey(std::string_view key) const;
  // Keys of the animations running, in key order.
  std::vector<std::string> animationKeys() const;
  void removeAnimationForKey(std::string_view key);
  void removeAllAnimations() { animations_.clear(); }

  // The root layer's owner learns of every change that needs a new layout or
  // display anywhere below it (a window schedules its update pass).
  void setUpdateRequestHandler(std::function<void()> handler) { updateRequestHandler_ = std::move(handler); }

 protected:
  // A change that shows on screen: tells the root's owner.
  void requestUpdate();

 private:
  friend class View;
  void boundsSizeChanged(Size old);
  void detachFromSuperlayer();
  void renderContent(GraphicsContext& context) const;
  void renderShadow(GraphicsContext& context) const;

  Rect bounds_;
  Point position_;
  Point anchorPoint_{0.5, 0.5};
  AffineTransform transform_;
  Color backgroundColor_ = Color::clearColor();
  Color borderColor_ = Color::blackColor();
  double borderWidth_ = 0;
  double cornerRadius_ = 0;
  double opacity_ = 1;
  bool hidden_ = false;
  bool masksToBounds_ = false;
  Color shadowColor_ = Color::blackColor();
  double shadowOpacity_ = 0;
  Size shadowOffset_{0, -3};
  double shadowRadius_ = 3;
  std::optional<Path> shadowPath_;

  Layer* superlayer_ = nullptr;
  std::vector<std::shared_ptr<Layer>> sublayers_;
  View* view_ = nullptr;

  bool needsDisplay_ = false;
  bool needsDisplayOnBoundsChange_ = false;
  bool needsLayout_ = false;
  std::shared_ptr<Drawing> contents_;
  std::function<void()> updateRequestHandler_;
  struct RunningAnimation {
    KeyframeAnimation animation;
    double endsAt;  // seconds on the main loop's clock
  };
  std::map<std::string, RunningAnimation, std::less<>> animations_;
};

}  // namespace plat
