/*
 * Keeps a tree of views and the matching tree of layers in step. Setters of animatable values
 * report the change to the animation recorder and then write it to the layer; setFrame and
 * setBounds tell the geometry observers last. Every insertion goes through insertSubviewAt, which,
 * like removeFromSuperview, wraps a change of superview in will and did hooks. Hit-testing walks
 * down the tree through the layers' transforms, while coordinate conversion goes up to the root's
 * space and back down.
 */
#include "platform/ui/view.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/ui/animation_recorder.h"
#include "platform/ui/runtime_class.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace plat {

namespace {

// Larger than any real index, so the clamp in insertSubviewAt turns it into the front position.
constexpr size_t kEnd = static_cast<size_t>(-1);

// Shares `delta` among the flexible parts of one axis in proportion to their
// sizes (equally when they have none), as autoresizing does.
void distribute(double delta, bool flexibleLead, bool flexibleSize, bool flexibleTrail, double lead, double size,
                double trail, double& newLead, double& newSize) {
  // The trailing margin has no output: it is whatever the new lead and size leave over. With lead
  // 10 and trail 30 flexible and delta 50, the total is 40, the lead gains 50 * 10 / 40 = 12.5 and
  // becomes 22.5, and the trail ends at 42.5.
  newLead = lead;
  newSize = size;
  const double total = (flexibleLead ? lead : 0) + (flexibleSize ? size : 0) + (flexibleTrail ? trail : 0);
  const int count = int(flexibleLead) + int(flexibleSize) + int(flexibleTrail);
  if (count == 0) return;
  auto share = [&](bool flexible, double part) {
    if (!flexible) return 0.0;
    // The equal split also covers a total below zero, which a subview reaching past its
    // superview's edge can give through a negative trailing margin.
    return total > 0 ? delta * part / total : delta / count;
  };
  newLead = lead + share(flexibleLead, lead);
  // Shrinking can take away more than the part has, so the size stops at zero.
  newSize = std::max(0.0, size + share(flexibleSize, size));
}

}  // namespace

View::View(const Rect& frame) : layer_(std::make_shared<Layer>()) {
  ThreadChecker::mainThread().assertOnValidThread("View::View");
  // The layer points back to its view without owning it; the destructor clears this pointer
  // because others may still hold the layer.
  layer_->view_ = this;
  layer_->needsDisplay_ = true;
  layer_->setFrame(frame);
  layer_->needsLayout_ = true;
}

View::~View() {
  // Subviews may outlive this view through other owners, and superview_ is a raw pointer that
  // would dangle.
  for (const std::shared_ptr<View>& subview : subviews_) subview->superview_ = nullptr;
  layer_->view_ = nullptr;
  layer_->detachFromSuperlayer();
}

void View::noteAnimatedChange(const char* property) {
  AnimationRecorder& recorder = AnimationRecorder::shared();
  if (recorder.isRecording()) recorder.noteChange(*this, property);
}

void View::setFrame(const Rect& frame) {
  ThreadChecker::mainThread().assertOnValidThread("View::setFrame");
  // Reported before the write, while the view still has its old frame; the other animated setters
  // keep the same order.
  noteAnimatedChange("frame");
  layer_->setFrame(frame);
  notifyGeometryObservers("frame");
}

void View::setBounds(const Rect& bounds) {
  ThreadChecker::mainThread().assertOnValidThread("View::setBounds");
  noteAnimatedChange("bounds");
  layer_->setBounds(bounds);
  notifyGeometryObservers("bounds");
}

RuntimeClass& View::runtimeClass() const { return class_ ? *class_ : RuntimeClass::builtIn("UIView"); }

const std::string& View::className() const { return runtimeClass().name(); }

std::shared_ptr<View> View::inputAccessoryView() const {
  // Two things are tested: whether the class has an implementation at all, and whether the one
  // found is callable.
  const RuntimeClass::ObjectMethod* method = runtimeClass().implementation("inputAccessoryView");
  return method && *method ? (*method)(*this) : nullptr;
}

uint64_t View::addGeometryObserver(GeometryObserver observer) {
  // Ids start at 1 and only rise, so removing an observer never frees its id for another.
  const uint64_t id = nextGeometryObserver_++;
  geometryObservers_.emplace_back(id, std::make_shared<GeometryObserver>(std::move(observer)));
  return id;
}

void View::removeGeometryObserver(uint64_t id) {
  std::erase_if(geometryObservers_, [id](const auto& entry) { return entry.first == id; });
}

void View::notifyGeometryObservers(const char* keyPath) {
  if (geometryObservers_.empty()) return;
  // An observer may add or remove observers, or release this view.
  const auto observers = geometryObservers_;
  // Null when no shared_ptr owns the view, as during construction; the observers then run without
  // this protection.
  std::shared_ptr<View> keep = weak_from_this().lock();
  for (const auto& [id, observer] : observers) (*observer)(keyPath);
}

void View::setCenter(Point center) {
  // Moving the centre or setting the transform does not run the geometry observers, even though
  // the frame may change.
  noteAnimatedChange("center");
  layer_->setPosition(center);
}

void View::setTransform(const AffineTransform& transform) {
  noteAnimatedChange("transform");
  layer_->setAffineTransform(transform);
}

void View::setAlpha(double alpha) {
  noteAnimatedChange("alpha");
  layer_->setOpacity(alpha);
}

// Unlike alpha, hiding is not reported to the recorder, so it never counts as an animated change.
void View::setHidden(bool hidden) { layer_->setHidden(hidden); }

void View::setBackgroundColor(const Color& color) {
  noteAnimatedChange("backgroundColor");
  layer_->setBackgroundColor(color);
}

void View::setContentMode(ContentMode mode) {
  if (mode == contentMode_) return;
  contentMode_ = mode;
  if (mode == ContentMode::Redraw) layer_->setNeedsDisplayOnBoundsChange(true);
  // Content drawn for the old mode is stale.
  layer_->setNeedsDisplay();
}

void View::autoresizeSubviews(Size oldSize) {
  // Marked before the early return, so a size change leads to a layout pass even when autoresizing
  // is off.
  layer_->needsLayout_ = true;
  if (!autoresizesSubviews_) return;
  // The bounds must already hold the new size here, since the deltas are measured against oldSize.
  const Size newSize = bounds().size;
  const double dx = newSize.width - oldSize.width;
  const double dy = newSize.height - oldSize.height;
  // setFrame is virtual and runs observers, either of which may change subviews_, so the loop
  // works on a copy.
  const std::vector<std::shared_ptr<View>> subviews = subviews_;
  for (const std::shared_ptr<View>& subview : subviews) {
    const AutoresizingMask mask = subview->autoresizingMask_;
    if (mask == kAutoresizingNone) continue;
    const Rect frame = subview->frame();
    double x = 0, width = 0, y = 0, height = 0;
    distribute(dx, mask & kAutoresizingFlexibleLeftMargin, mask & kAutoresizingFlexibleWidth,
               mask & kAutoresizingFlexibleRightMargin, frame.minX(), frame.width(),
               oldSize.width - frame.maxX(), x, width);
    distribute(dy, mask & kAutoresizingFlexibleTopMargin, mask & kAutoresizingFlexibleHeight,
               mask & kAutoresizingFlexibleBottomMargin, frame.minY(), frame.height(),
               oldSize.height - frame.maxY(), y, height);
    subview->setFrame(Rect(x, y, width, height));
  }
}

// ---- the tree ----

Window* View::window() const {
  // The climb stops at the topmost view and asks it through the virtual window(). A plain view at
  // the root reaches this same code with root == this and answers null, which also ends the
  // recursion.
  const View* root = this;
  while (root->superview_) root = root->superview_;
  return root == this ? nullptr : root->window();
}

bool View::isDescendantOfView(const View* ancestor) const {
  // A null ancestor gives false, because the loop ends before null is ever compared.
  for (const View* view = this; view; view = view->superview_) {
    if (view == ancestor) return true;
  }
  return false;
}

View* View::viewWithTag(int64_t tag) {
  // Tags default to 0, so searching for 0 usually stops at the first view that was never tagged,
  // often this one.
  if (tag_ == tag) return this;
  for (const std::shared_ptr<View>& subview : subviews_) {
    if (View* found = subview->viewWithTag(tag)) return found;
  }
  return nullptr;
}

void View::addSubview(std::shared_ptr<View> view) { insertSubviewAt(std::move(view), kEnd); }

void View::insertSubview(std::shared_ptr<View> view, size_t index) { insertSubviewAt(std::move(view), index); }

void View::insertSubviewAbove(std::shared_ptr<View> view, const View* sibling) {
  auto found = std::find_if(subviews_.begin(), subviews_.end(),
                            [sibling](const std::shared_ptr<View>& v) { return v.get() == sibling; });
  // An unknown sibling puts the view in front of all the others. The index is counted with the
  // view still in the list if it is already a subview; insertSubviewAt corrects for that.
  insertSubviewAt(std::move(view), found == subviews_.end() ? kEnd : size_t(found - subviews_.begin()) + 1);
}

void View::insertSubviewBelow(std::shared_ptr<View> view, const View* sibling) {
  auto found = std::find_if(subviews_.begin(), subviews_.end(),
                            [sibling](const std::shared_ptr<View>& v) { return v.get() == sibling; });
  // An unknown sibling puts the view behind all the others.
  insertSubviewAt(std::move(view), found == subviews_.end() ? 0 : size_t(found - subviews_.begin()));
}

void View::insertSubviewAt(std::shared_ptr<View> view, size_t index) {
  ThreadChecker::mainThread().assertOnValidThread("View::addSubview");
  if (!view) return;
  // Refuses this view itself and any of its ancestors, either of which would close a loop that the
  // walks up superview_ could not leave.
  if (isDescendantOfView(view.get())) {
    log("Can't add self as subview");
    return;
  }
  if (view->superview_ == this) {
    // A move within this view: no change of place in the tree to announce.
    auto found = std::find(subviews_.begin(), subviews_.end(), view);
    const size_t oldIndex = size_t(found - subviews_.begin());
    subviews_.erase(found);
    // Taking the view out shifts later positions down by one. In [A, B, C], moving A above C asks
    // for index 3; after the erase the list is [B, C], and index 2 gives [B, C, A].
    if (index != kEnd && index > oldIndex) --index;
  } else {
    Window* newWindow = window();
    // Compared before anything is relinked, since window() follows the superview links. A move
    // within one window therefore runs the superview hooks but not the window hooks.
    const bool windowChanges = view->window() != newWindow;
    if (view->superview_) view->superview_->willRemoveSubview(view.get());
    view->willMoveToSuperview(this);
    if (windowChanges) view->notifyWillMoveToWindow(newWindow);
    // The old superview may have held the only other reference; the parameter keeps the view alive
    // until it is inserted.
    view->detachFromSuperview();
    view->superview_ = this;
    // Clamped only now, because the hooks above may have changed the number of subviews.
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), view);
    // The layer goes just below the layer of the subview that now follows.
    const View* next = index + 1 < subviews_.size() ? subviews_[index + 1].get() : nullptr;
    if (next) layer_->insertSublayerBelow(view->layer_, next->layer_.get()); else layer_->addSublayer(view->layer_);
    if (windowChanges) view->notifyDidMoveToWindow();
    view->didMoveToSuperview();
    didAddSubview(view.get());
    // Only a newly added view marks the layout; reordering above changes depth alone.
    setNeedsLayout();
    return;
  }
  index = std::min(index, subviews_.size());
  subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), view);
  const View* next = index + 1 < subviews_.size() ? subviews_[index + 1].get() : nullptr;
  if (next) layer_->insertSublayerBelow(view->layer_, next->layer_.get()); else layer_->addSublayer(view->layer_);
}

void View::bringSubviewToFront(const View* view) {
  auto found = std::find_if(subviews_.begin(), subviews_.end(),
                            [view](const std::shared_ptr<View>& v) { return v.get() == view; });
  if (found == subviews_.end()) return;
  // The list may hold the only reference, and erasing it would destroy the view before it is put
  // back.
  std::shared_ptr<View> keep = *found;
  subviews_.erase(found);
  subviews_.push_back(keep);
  layer_->addSublayer(keep->layer_);
}

void View::sendSubviewToBack(const View* view) {
  auto found = std::find_if(subviews_.begin(), subviews_.end(),
                            [view](const std::shared_ptr<View>& v) { return v.get() == view; });
  if (found == subviews_.end()) return;
  std::shared_ptr<View> keep = *found;
  subviews_.erase(found);
  subviews_.insert(subviews_.begin(), keep);
  layer_->insertSublayer(keep->layer_, 0);
}

void View::detachFromSuperview() {
  if (!superview_) return;
  std::vector<std::shared_ptr<View>>& siblings = superview_->subviews_;
  auto found = std::find_if(siblings.begin(), siblings.end(),
                            [this](const std::shared_ptr<View>& v) { return v.get() == this; });
  // The link and the layer are dealt with first because the erase below may drop the last
  // reference and destroy this view. No hooks run here; callers announce the move.
  superview_ = nullptr;
  layer_->detachFromSuperlayer();
  if (found != siblings.end()) siblings.erase(found);
}

void View::removeFromSuperview() {
  ThreadChecker::mainThread().assertOnValidThread("View::removeFromSuperview");
  if (!superview_) return;
  // Keeps the view alive past the detach, as its did hooks still have to run.
  std::shared_ptr<View> keep = shared_from_this();
  View* old = superview_;
  // Read now, because after the detach window() can no longer find the old window.
  const bool inWindow = window() != nullptr;
  old->willRemoveSubview(this);
  willMoveToSuperview(nullptr);
  if (inWindow) notifyWillMoveToWindow(nullptr);
  detachFromSuperview();
  if (inWindow) notifyDidMoveToWindow();
  didMoveToSuperview();
  old->setNeedsLayout();
}

void View::notifyWillMoveToWindow(Window* newWindow) {
  willMoveToWindow(newWindow);
  // The hook just called, and those of the subviews, may edit the tree, so the walk uses a copy. A
  // view hears before its subviews.
  const std::vector<std::shared_ptr<View>> subviews = subviews_;
  for (const std::shared_ptr<View>& subview : subviews) subview->notifyWillMoveToWindow(newWindow);
}

void View::notifyDidMoveToWindow() {
  didMoveToWindow();
  const std::vector<std::shared_ptr<View>> subviews = subviews_;
  for (const std::shared_ptr<View>& subview : subviews) subview->notifyDidMoveToWindow();
}

// ---- layout and drawing ----

void View::setNeedsLayout() { layer_->setNeedsLayout(); }

void View::layoutIfNeeded() {
  ThreadChecker::mainThread().assertOnValidThread("View::layoutIfNeeded");
  layer_->layoutIfNeeded();
}

Size View::sizeThatFits(Size size) {
  (void)size;
  return bounds().size;
}

void View::sizeToFit() {
  const Size fitting = sizeThatFits(bounds().size);
  const Rect current = frame();
  // Goes through setFrame, so overrides, the recorder and the observers all see the resize; the
  // origin stays put and the centre moves.
  setFrame(Rect(current.origin, fitting));
}

void View::drawRect(GraphicsContext& context, const Rect& rect) { (void)context, (void)rect; }

// ---- hit-testing and coordinates ----

View* View::hitTest(Point point) {
  if (isHidden() || !userInteractionEnabled_ || alpha() < 0.01) return nullptr;
  // A miss ends the search for the whole subtree, so a subview reaching outside these bounds gets
  // no touches there unless pointInside is overridden.
  if (!pointInside(point)) return nullptr;
  // Subviews are stored back to front, so walking backwards lets the front-most one answer first.
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    View* subview = it->get();
    const Point local = subview->layer_->transformToSuperlayer().inverted().apply(point);
    if (View* hit = subview->hitTest(local)) return hit;
  }
  return this;
}

bool View::pointInside(Point point) const { return bounds().contains(point); }

AffineTransform View::transformToRootSpace() const {
  AffineTransform up;
  // Starts with this view's own transform and adds each ancestor's, the root's included, so the
  // result lies in the space around the root.
  for (const View* view = this; view; view = view->superview_) up = up.concat(view->layer_->transformToSuperlayer());
  return up;
}

Point View::convertPointToView(Point point, const View* view) const {
  // Both directions meet in root space, so the two views must belong to the same tree for the
  // result to mean anything.
  const Point inRootSpace = transformToRootSpace().apply(point);
  if (view) return view->transformToRootSpace().inverted().apply(inRootSpace);
  // The window's coordinates.
  const View* root = this;
  while (root->superview_) root = root->superview_;
  // Undoes only the root's own placement. With untransformed views, a window at (0, 50) and a view
  // at (10, 20), point (1, 1) is (11, 71) in root space and (11, 21) in the window.
  return root->layer_->transformToSuperlayer().inverted().apply(inRootSpace);
}

Point View::convertPointFromView(Point point, const View* view) const {
  Point inRootSpace;
  if (view) {
    inRootSpace = view->transformToRootSpace().apply(point);
  } else {
    const View* root = this;
    while (root->superview_) root = root->superview_;
    inRootSpace = root->layer_->transformToSuperlayer().apply(point);
  }
  return transformToRootSpace().inverted().apply(inRootSpace);
}

Rect View::convertRectToView(const Rect& rect, const View* view) const {
  // All four corners are converted because a rotation can make any of them the extreme one. The
  // result is the upright box around them: a 10 by 20 rectangle turned a quarter becomes 20 by 10,
  // and at other angles the box is larger than the shape.
  const Point corners[4] = {{rect.minX(), rect.minY()}, {rect.maxX(), rect.minY()}, {rect.minX(), rect.maxY()},
                            {rect.maxX(), rect.maxY()}};
  // Reversed infinities let the first corner set all four edges.
  double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
  for (Point corner : corners) {
    const Point p = convertPointToView(corner, view);
    left = std::min(left, p.x), right = std::max(right, p.x);
    top = std::min(top, p.y), bottom = std::max(bottom, p.y);
  }
  return Rect(left, top, right - left, bottom - top);
}

Rect View::convertRectFromView(const Rect& rect, const View* view) const {
  const Point corners[4] = {{rect.minX(), rect.minY()}, {rect.maxX(), rect.minY()}, {rect.minX(), rect.maxY()},
                            {rect.maxX(), rect.maxY()}};
  double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
  for (Point corner : corners) {
    const Point p = convertPointFromView(corner, view);
    left = std::min(left, p.x), right = std::max(right, p.x);
    top = std::min(top, p.y), bottom = std::max(bottom, p.y);
  }
  return Rect(left, top, right - left, bottom - top);
}

Responder* View::nextResponder() const {
  // The controller comes between its view and the superview, so it sees unhandled touches before
  // they climb further; a root without a controller ends the chain with null.
  if (viewController_) return viewController_;
  return superview_;
}

// ---- animation ----

void View::animate(double duration, const std::function<void()>& animations, std::function<void(bool)> completion) {
  animate(duration, 0, 0, animations, std::move(completion));
}

void View::animate(double duration, double delay, AnimationOptions options, const std::function<void()>& animations,
                   std::function<void(bool)> completion) {
  ThreadChecker::mainThread().assertOnValidThread("View::animate");
  AnimationRecorder::shared().run("view", duration, delay, options, animations, std::move(completion));
}

void View::transitionWithView(View& view, double duration, AnimationOptions options,
                              const std::function<void()>& animations, std::function<void(bool)> completion) {
  ThreadChecker::mainThread().assertOnValidThread("View::transitionWithView");
  (void)view;  // what changes is recorded through the animations block
  AnimationRecorder::shared().run("transition", duration, 0, options, animations, std::move(completion));
}

void View::performWithoutAnimation(const std::function<void()>& actions) {
  AnimationRecorder& recorder = AnimationRecorder::shared();
  recorder.beginWithoutAnimation();
  if (actions) actions();
  recorder.endWithoutAnimation();
}

bool View::areAnimationsEnabled() { return AnimationRecorder::shared().animationsEnabled(); }
void View::setAnimationsEnabled(bool enabled) { AnimationRecorder::shared().setAnimationsEnabled(enabled); }

}  // namespace plat
