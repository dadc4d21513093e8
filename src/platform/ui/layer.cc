/*
 * Keeps a tree of rectangles with an appearance and recorded content, and draws it into a graphics
 * context. Setters store a value and call requestUpdate, which climbs to the root and runs its
 * handler. The passes then walk down the tree: layoutIfNeeded settles geometry, displayIfNeeded
 * records content into contents_, and renderInContext replays it. Rendering does not lay out or
 * display, so those passes have to come first for it to show the latest state. A parent owns its
 * sublayers through shared pointers, while superlayer_ is a plain pointer back that must be
 * cleared whenever the two part. Animations are kept apart in a map and do not affect rendering.
 */
#include "platform/ui/layer.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/graphics/path.h"
#include "platform/ui/view.h"

namespace plat {

namespace {

bool isFinite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// The layer's outline: its bounds, rounded when it has a corner radius.
Path outline(const Rect& bounds, double cornerRadius) {
  return cornerRadius > 0 ? Path::roundedRect(bounds, cornerRadius) : Path::rect(bounds);
}

}  // namespace

Layer::Layer() = default;

Layer::~Layer() {
  // A sublayer can outlive this layer through another shared reference, and its back pointer would
  // then dangle.
  for (const std::shared_ptr<Layer>& sublayer : sublayers_) sublayer->superlayer_ = nullptr;
}

void Layer::setBounds(const Rect& bounds) {
  ThreadChecker::mainThread().assertOnValidThread("Layer::setBounds");
  const Rect standardized = bounds.standardized();
  if (standardized == bounds_) return;
  const Size old = bounds_.size;
  bounds_ = standardized;
  // A change of origin alone shifts the sublayers but marks neither layout nor display.
  if (old != bounds_.size) boundsSizeChanged(old);
  requestUpdate();
}

void Layer::boundsSizeChanged(Size old) {
  if (needsDisplayOnBoundsChange_) needsDisplay_ = true;
  needsLayout_ = true;
  // Autoresizing runs at once, while the old size is known; the layout marked above waits for
  // layoutIfNeeded.
  if (view_) view_->autoresizeSubviews(old);
}

void Layer::setPosition(Point position) {
  ThreadChecker::mainThread().assertOnValidThread("Layer::setPosition");
  // A NaN or infinite coordinate would spread through transformToSuperlayer into every conversion
  // and frame below, so the old position stays.
  if (!isFinite(position) || position == position_) return;
  position_ = position;
  requestUpdate();
}

void Layer::setAnchorPoint(Point anchorPoint) {
  if (!isFinite(anchorPoint) || anchorPoint == anchorPoint_) return;
  anchorPoint_ = anchorPoint;
  requestUpdate();
}

void Layer::setAffineTransform(const AffineTransform& transform) {
  ThreadChecker::mainThread().assertOnValidThread("Layer::setAffineTransform");
  if (transform == transform_) return;
  transform_ = transform;
  requestUpdate();
}

// Worked out on each call from bounds, position, anchor and transform; no frame is stored that
// could fall out of step.
Rect Layer::frame() const { return transformToSuperlayer().apply(bounds_); }

void Layer::setFrame(const Rect& frame) {
  const Rect box = frame.standardized();
  if (!std::isfinite(box.minX()) || !std::isfinite(box.minY()) || !std::isfinite(box.width()) ||
      !std::isfinite(box.height())) {
    return;
  }
  // Finds the position that puts the untransformed box there: a frame at (10, 20) of 100 by 40
  // with a centred anchor gives (60, 40). The bounds keep their origin and take the new size.
  // Under a transform other than identity, frame() may read back a different rectangle.
  setPosition(Point{box.minX() + anchorPoint_.x * box.width(), box.minY() + anchorPoint_.y * box.height()});
  setBounds(Rect(bounds_.origin, box.size));
}

void Layer::setBackgroundColor(const Color& color) {
  if (color == backgroundColor_) return;
  backgroundColor_ = color;
  requestUpdate();
}

void Layer::setBorderColor(const Color& color) {
  if (color == borderColor_) return;
  borderColor_ = color;
  requestUpdate();
}

void Layer::setBorderWidth(double width) {
  // Written as a negated >= so that NaN, which fails every ordered comparison, is turned away
  // along with negative widths.
  if (!(width >= 0) || width == borderWidth_) return;
  borderWidth_ = width;
  requestUpdate();
}

void Layer::setCornerRadius(double radius) {
  if (!(radius >= 0) || radius == cornerRadius_) return;
  cornerRadius_ = radius;
  requestUpdate();
}

void Layer::setShadowColor(const Color& color) {
  if (color == shadowColor_) return;
  shadowColor_ = color;
  requestUpdate();
}

void Layer::setShadowOpacity(double opacity) {
  // Negative values and NaN leave the opacity as it was, whereas setOpacity clamps negatives to 0.
  if (!(opacity >= 0)) return;
  opacity = std::min(opacity, 1.0);
  // Compared after capping, so setting 1.7 on a layer already at 1 asks for no update.
  if (opacity == shadowOpacity_) return;
  shadowOpacity_ = opacity;
  requestUpdate();
}

void Layer::setShadowOffset(Size offset) {
  if (offset == shadowOffset_) return;
  shadowOffset_ = offset;
  requestUpdate();
}

void Layer::setShadowRadius(double radius) {
  if (!(radius >= 0) || radius == shadowRadius_) return;
  shadowRadius_ = radius;
  requestUpdate();
}

void Layer::setShadowPath(std::optional<Path> path) {
  if (path == shadowPath_) return;
  shadowPath_ = std::move(path);
  requestUpdate();
}

void Layer::setOpacity(double opacity) {
  // Must come before the clamp, which would hand NaN back unchanged.
  if (std::isnan(opacity)) return;
  opacity = std::clamp(opacity, 0.0, 1.0);
  if (opacity == opacity_) return;
  opacity_ = opacity;
  requestUpdate();
}

void Layer::setHidden(bool hidden) {
  if (hidden == hidden_) return;
  hidden_ = hidden;
  requestUpdate();
}

void Layer::setMasksToBounds(bool masks) {
  if (masks == masksToBounds_) return;
  masksToBounds_ = masks;
  requestUpdate();
}

void Layer::detachFromSuperlayer() {
  if (!superlayer_) return;
  std::vector<std::shared_ptr<Layer>>& siblings = superlayer_->sublayers_;
  auto found = std::find_if(siblings.begin(), siblings.end(),
                            [this](const std::shared_ptr<Layer>& layer) { return layer.get() == this; });
  // The old parent is kept in a local because the erase below may destroy this layer. After that
  // erase no member may be touched, so the update is requested on the parent.
  Layer* old = superlayer_;
  superlayer_ = nullptr;
  if (found != siblings.end()) siblings.erase(found);  // may drop the last reference to this layer
  old->requestUpdate();
}

void Layer::addSublayer(std::shared_ptr<Layer> layer) {
  // An index past the end means append: insertSublayer clamps it once the layer has left its old
  // slot.
  insertSublayer(std::move(layer), sublayers_.size() + (1u << 30));
}

void Layer::insertSublayer(std::shared_ptr<Layer> layer, size_t index) {
  ThreadChecker::mainThread().assertOnValidThread("Layer::insertSublayer");
  // Refuses an ancestor of this layer as well as the layer itself. Either would close the tree
  // into a cycle, and the walks up through superlayer_ would not end.
  if (!layer || layer.get() == this || isDescendantOf(layer.get())) return;
  // Keep it alive while it leaves its old place.
  std::shared_ptr<Layer> keep = layer;
  if (keep->superlayer_ == this) {
    auto found = std::find(sublayers_.begin(), sublayers_.end(), keep);
    const size_t oldIndex = size_t(found - sublayers_.begin());
    sublayers_.erase(found);
    // The index counts slots while the layer is still in its old one. In [A, B, C], moving A to
    // index 2 first removes it, lowers the index to 1 and yields [B, A, C].
    if (index > oldIndex) --index;
    keep->superlayer_ = nullptr;
  } else {
    keep->detachFromSuperlayer();
  }
  // Clamped after the removal, since the list may just have become one shorter.
  index = std::min(index, sublayers_.size());
  sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), keep);
  keep->superlayer_ = this;
  requestUpdate();
}

void Layer::insertSublayerAbove(std::shared_ptr<Layer> layer, const Layer* sibling) {
  auto found = std::find_if(sublayers_.begin(), sublayers_.end(),
                            [sibling](const std::shared_ptr<Layer>& l) { return l.get() == sibling; });
  // An unknown sibling puts the layer at the end, in front of the others, because later sublayers
  // paint over earlier ones.
  if (found == sublayers_.end()) return addSublayer(std::move(layer));
  insertSublayer(std::move(layer), size_t(found - sublayers_.begin()) + 1);
}

void Layer::insertSublayerBelow(std::shared_ptr<Layer> layer, const Layer* sibling) {
  auto found = std::find_if(sublayers_.begin(), sublayers_.end(),
                            [sibling](const std::shared_ptr<Layer>& l) { return l.get() == sibling; });
  // Here an unknown sibling sends the layer to the back instead.
  if (found == sublayers_.end()) return insertSublayer(std::move(layer), 0);
  insertSublayer(std::move(layer), size_t(found - sublayers_.begin()));
}

void Layer::removeFromSuperlayer() {
  ThreadChecker::mainThread().assertOnValidThread("Layer::removeFromSuperlayer");
  // The superlayer may hold the last reference, so this one keeps the layer alive until the
  // detaching is done. A layer without a superlayer skips shared_from_this and so needs no shared
  // owner.
  std::shared_ptr<Layer> keep = superlayer_ ? shared_from_this() : nullptr;
  detachFromSuperlayer();
}

bool Layer::isDescendantOf(const Layer* ancestor) const {
  // Starts at the layer itself, so a layer counts as its own descendant; a null ancestor gives
  // false.
  for (const Layer* layer = this; layer; layer = layer->superlayer_) {
    if (layer == ancestor) return true;
  }
  return false;
}

void Layer::drawInContext(GraphicsContext& context) {
  // Without a view the base class paints nothing; a subclass can override this to draw.
  if (view_) view_->drawRect(context, bounds_);
}

void Layer::setNeedsDisplay() {
  needsDisplay_ = true;
  requestUpdate();
}

void Layer::display() {
  ThreadChecker::mainThread().assertOnValidThread("Layer::display");
  // Cleared before drawing, so a setNeedsDisplay made by the drawing code survives for the next
  // pass.
  needsDisplay_ = false;
  // Dropped before the empty check, so a layer shrunk to nothing does not keep its old picture.
  contents_.reset();
  const Rect area = drawingBounds();
  if (area.isEmpty()) return;
  std::shared_ptr<Drawing> drawing = Drawing::record(area, [this](GraphicsContext& context) {
    drawInContext(context);
  });
  if (!drawing->isEmpty()) contents_ = std::move(drawing);
}

void Layer::displayIfNeeded() {
  // A hidden layer and its sublayers keep their flags, and are displayed in the first pass after
  // it is shown again.
  if (hidden_) return;
  if (needsDisplay_) display();
  // Drawing code may change the tree: walk a copy.
  const std::vector<std::shared_ptr<Layer>> sublayers = sublayers_;
  for (const std::shared_ptr<Layer>& sublayer : sublayers) sublayer->displayIfNeeded();
}

void Layer::setNeedsLayout() {
  needsLayout_ = true;
  requestUpdate();
}

void Layer::layoutIfNeeded() {
  ThreadChecker::mainThread().assertOnValidThread("Layer::layoutIfNeeded");
  // Layout code may take this layer out of its tree; the reference keeps it valid through the loop
  // below. The layer must therefore be owned by a shared pointer.
  std::shared_ptr<Layer> keep = shared_from_this();
  if (needsLayout_) {
    // Cleared first, so that a setNeedsLayout made during layout is not lost.
    needsLayout_ = false;
    if (view_) {
      view_->layoutSubviews();
    } else {
      layoutSublayers();
    }
  }
  // Copied after this layer's own layout, so sublayers added there are laid out in the same pass.
  // One that a sibling's layout has since moved elsewhere is skipped by the parent check.
  const std::vector<std::shared_ptr<Layer>> sublayers = sublayers_;
  for (const std::shared_ptr<Layer>& sublayer : sublayers) {
    if (sublayer->superlayer_ == this) sublayer->layoutIfNeeded();
  }
}

AffineTransform Layer::transformToSuperlayer() const {
  // Bounds coordinates → offset from the anchor → transformed → placed at the position.
  const double anchorX = bounds_.minX() + anchorPoint_.x * bounds_.width();
  const double anchorY = bounds_.minY() + anchorPoint_.y * bounds_.height();
  // With bounds (0, 0, 100, 40), a centred anchor and position (60, 40), the corner (0, 0) goes to
  // (-50, -20), through the transform, and without one lands at (10, 20).
  return AffineTransform::makeTranslation(-anchorX, -anchorY)
      .concat(transform_)
      .concat(AffineTransform::makeTranslation(position_.x, position_.y));
}

Point Layer::convertPoint(Point point, const Layer* toLayer) const {
  // Up to the root's space from here, then down into the other layer.
  AffineTransform up;
  for (const Layer* layer = this; layer; layer = layer->superlayer_) up = up.concat(layer->transformToSuperlayer());
  // Stays the identity when toLayer is null, which leaves the point in the space the root itself
  // is placed in.
  AffineTransform otherUp;
  if (toLayer) {
    for (const Layer* layer = toLayer; layer; layer = layer->superlayer_) {
      otherUp = otherUp.concat(layer->transformToSuperlayer());
    }
  }
  return otherUp.inverted().apply(up.apply(point));
}

void Layer::requestUpdate() {
  const Layer* root = this;
  while (root->superlayer_) root = root->superlayer_;
  // A handler set on a layer further down does not run while that layer has a superlayer. In a
  // tree whose root has no handler, changes are stored without notice to anyone.
  if (root->updateRequestHandler_) root->updateRequestHandler_();
}

void Layer::renderContent(GraphicsContext& context) const {
  if (!contents_) return;
  // Content drawn for other bounds is placed by the view's content mode.
  const ContentMode mode = view_ ? view_->contentMode() : ContentMode::ScaleToFill;
  const Rect& drawn = contents_->bounds();
  const Rect area = drawingBounds();
  // Content of the right size fills the current area, even if the origin has moved since it was
  // recorded.
  const Rect target = drawn.size == area.size ? area : rectForContentMode(mode, drawn.size, area);
  context.drawDrawing(*contents_, target);
}

void Layer::renderShadow(GraphicsContext& context) const {
  if (!shadowPath_ || shadowOpacity_ <= 0 || shadowColor_.isClear()) return;
  Color color = shadowColor_;
  color.alpha *= shadowOpacity_;
  context.saveGState();
  context.translateCTM(shadowOffset_.width, shadowOffset_.height);
  context.setFillColor(color);
  context.beginPath();
  context.addPath(*shadowPath_);
  context.fillPath();
  // The drawing library has no blur: strokes of the path, one per point of
  // the radius and each as faint, stack into an edge that fades outwards.
  const int steps = static_cast<int>(std::ceil(shadowRadius_));
  if (steps > 0) {
    // The alpha is shared out so the stacked strokes stay below the fill. With radius 3 and alpha
    // 0.4 there are three strokes at 0.1, of widths 2, 4 and 6, reaching 1, 2 and 3 points past
    // the edge. Just outside the path all three overlap; near 3 points out one is left.
    color.alpha /= steps + 1;
    context.setStrokeColor(color);
    for (int step = 1; step <= steps; ++step) {
      context.setLineWidth(2 * shadowRadius_ * step / steps);
      context.beginPath();
      context.addPath(*shadowPath_);
      context.strokePath();
    }
  }
  context.restoreGState();
}

void Layer::renderInContext(GraphicsContext& context) const {
  if (hidden_ || opacity_ <= 0) return;
  context.saveGState();
  const bool group = opacity_ < 1;
  // The layer and its sublayers are composed first and faded once at the end, so overlapping parts
  // do not show through one another.
  if (group) context.beginTransparencyLayer();
  // Drawn before the clip is set, so masksToBounds does not cut the shadow off.
  renderShadow(context);
  const Path shape = outline(bounds_, cornerRadius_);
  if (!backgroundColor_.isClear()) {
    context.setFillColor(backgroundColor_);
    context.beginPath();
    context.addPath(shape);
    context.fillPath();
  }
  // This inner state confines the clip to content and sublayers; it is restored before the border
  // is stroked.
  context.saveGState();
  if (masksToBounds_) {
    context.beginPath();
    context.addPath(shape);
    context.clip();
  }
  renderContent(context);
  for (const std::shared_ptr<Layer>& sublayer : sublayers_) {
    const AffineTransform toHere = sublayer->transformToSuperlayer();
    if (!toHere.isInvertible()) continue;  // scaled to nothing
    context.saveGState();
    context.concatCTM(toHere);
    sublayer->renderInContext(context);
    context.restoreGState();
  }
  context.restoreGState();
  if (borderWidth_ > 0 && !borderColor_.isClear()) {
    // The border lies inside the bounds, over the content and sublayers.
    const double inset = std::min({borderWidth_ / 2, bounds_.width() / 2, bounds_.height() / 2});
    context.setStrokeColor(borderColor_);
    context.setLineWidth(borderWidth_);
    context.beginPath();
    context.addPath(outline(bounds_.insetBy(inset, inset), std::max(0.0, cornerRadius_ - inset)));
    context.strokePath();
  }
  if (group) context.endTransparencyLayer(opacity_);
  context.restoreGState();
}

}  // namespace plat

namespace plat {

namespace {

double mainLoopSeconds() { return toSeconds(RunLoop::main().now().time_since_epoch()); }

}  // namespace

void Layer::addAnimation(KeyframeAnimation animation, std::string key) {
  ThreadChecker::mainThread().assertOnValidThread("Layer::addAnimation");
  // Worked out before the animation is moved into the map. A negative duration counts as 0, so
  // that animation has already ended when first looked up.
  const double endsAt = mainLoopSeconds() + std::max(0.0, animation.duration);
  animations_.insert_or_assign(std::move(key), RunningAnimation{std::move(animation), endsAt});
}

const KeyframeAnimation* Layer::animationForKey(std::string_view key) const {
  auto found = animations_.find(key);
  // An animation past its end stays in the map but reads as absent. The pointer returned leads
  // into the map: removing the key leaves it dangling, and adding under that key changes what it
  // points at.
  if (found == animations_.end() || found->second.endsAt <= mainLoopSeconds()) return nullptr;
  return &found->second.animation;
}

std::vector<std::string> Layer::animationKeys() const {
  std::vector<std::string> keys;
  const double now = mainLoopSeconds();
  for (const auto& [key, running] : animations_) {
    if (running.endsAt > now) keys.push_back(key);
  }
  return keys;
}

void Layer::removeAnimationForKey(std::string_view key) {
  auto found = animations_.find(key);
  if (found != animations_.end()) animations_.erase(found);
}

}  // namespace plat
