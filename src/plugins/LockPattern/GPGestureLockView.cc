/*
 * Turns one finger's movement into an ordered list of nodes, draws it as a line and reports it as
 * a comma-separated pattern. Touch handlers convert the point to content view coordinates, look up
 * the node there, append it to selectedButtons_ and call redraw, which prepares colours and error
 * artwork before drawRect strokes the path. When the touch ends, the delegate is told first,
 * because its answer in errorHasOccured_ decides whether the trace is kept. A kept trace lasts
 * until the next touch or until the timer calls clear. The preview fills the same list from a
 * given pattern instead of a finger.
 */
#include "plugins/LockPattern/GPGestureLockView.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/foundation/clock/clock.h"
#include "platform/foundation/value/value.h"
#include "platform/graphics/bitmap_context.h"
#include "plugins/LockPattern/GPGestureNodeImage.h"

namespace {

// Keeps the order of the trace: nodes 0, 4 and 8 give "0,4,8", and an empty trace gives "".
std::string joinTags(const std::vector<std::shared_ptr<plat::Button>>& buttons) {
  std::string passcode;
  for (const auto& button : buttons) {
    if (!passcode.empty()) passcode += ',';
    passcode += std::to_string(button->tag());
  }
  return passcode;
}

}  // namespace

GPGestureLockView::GPGestureLockView(const plat::Rect& frame) : plat::View(frame) { lockViewInitialize(); }

// The order matters. The content view must exist before setNumberOfGestureNodes adds buttons to
// it, and the images are set first so that each new button receives them. The count starts at 0,
// so asking for 9 does build the nodes.
void GPGestureLockView::lockViewInitialize() {
  setBackgroundColor(plat::Color::clearColor());
  setOpaque(false);
  lineColor_ = plat::Color::blueColor().withAlpha(0.3);
  drawnLineColor_ = lineColor_;
  lineWidth_ = 16;
  contentInsets_ = plat::EdgeInsets();
  contentView_ = std::make_shared<plat::View>(bounds().inset(contentInsets_));
  contentView_->setBackgroundColor(plat::Color::clearColor());
  contentView_->setOpaque(false);
  addSubview(contentView_);
  buttonSize_ = plat::Size{60, 60};
  setNormalGestureNodeImage(imageWithColor(plat::Color::greenColor(), buttonSize_));
  setSelectedGestureNodeImage(imageWithColor(plat::Color::redColor(), buttonSize_));
  gestureNodesPerRow_ = 3;
  setNumberOfGestureNodes(9);
  selectedButtons_.clear();
  trackedLocation_ = kNoLocation;
}

std::string GPGestureLockView::tracedPasscode() const { return joinTags(selectedButtons_); }

void GPGestureLockView::setNumberOfGestureNodes(uint64_t number) {
  if (number == numberOfGestureNodes_) return;
  numberOfGestureNodes_ = number;
  for (const auto& button : buttons_) button->removeFromSuperview();
  // The trace refers to the old nodes, which have just left the view, so it goes with them.
  selectedButtons_.clear();
  std::vector<std::shared_ptr<plat::Button>> made;
  made.reserve(number);
  for (uint64_t i = 0; i < number; ++i) {
    auto button = std::make_shared<plat::Button>(plat::Rect(plat::Point{}, buttonSize_), plat::ButtonType::Custom);
    button->setTag(static_cast<int64_t>(i));
    button->setUserInteractionEnabled(false);
    button->setBackgroundColor(plat::Color::clearColor());
    if (normalGestureNodeImage_) button->setImage(normalGestureNodeImage_, plat::kControlStateNormal);
    if (selectedGestureNodeImage_) button->setImage(selectedGestureNodeImage_, plat::kControlStateSelected);
    contentView_->addSubview(button);
    made.push_back(std::move(button));
  }
  buttons_ = std::move(made);
  setNeedsLayout();
}

void GPGestureLockView::setGestureNodesPerRow(uint64_t perRow) {
  gestureNodesPerRow_ = perRow;
  setNeedsLayout();
}

void GPGestureLockView::setNormalGestureNodeImage(std::shared_ptr<plat::Image> image) {
  if (image == normalGestureNodeImage_) return;
  normalGestureNodeImage_ = std::move(image);
  if (normalGestureNodeImage_) {
    const plat::Size size = normalGestureNodeImage_->size();
    // Each dimension grows separately and never shrinks here: with 60 x 60 nodes, an 80 x 50 image
    // gives 80 x 60. A null image skips this step but is still passed to the nodes below.
    setButtonSize(plat::Size{std::max(buttonSize_.width, size.width), std::max(buttonSize_.height, size.height)});
  }
  for (const auto& button : buttons_) button->setImage(normalGestureNodeImage_, plat::kControlStateNormal);
}

void GPGestureLockView::setSelectedGestureNodeImage(std::shared_ptr<plat::Image> image) {
  if (image == selectedGestureNodeImage_) return;
  selectedGestureNodeImage_ = std::move(image);
  if (selectedGestureNodeImage_) {
    const plat::Size size = selectedGestureNodeImage_->size();
    setButtonSize(plat::Size{std::max(buttonSize_.width, size.width), std::max(buttonSize_.height, size.height)});
  }
  for (const auto& button : buttons_) button->setImage(selectedGestureNodeImage_, plat::kControlStateSelected);
}

void GPGestureLockView::setButtonSize(plat::Size size) {
  buttonSize_ = size;
  setNeedsLayout();
}

void GPGestureLockView::setContentInsets(const plat::EdgeInsets& insets) {
  contentInsets_ = insets;
  setNeedsLayout();
}

std::shared_ptr<plat::Image> GPGestureLockView::imageWithColor(const plat::Color& color, plat::Size size) {
  auto bitmap = plat::BitmapContext::create(size);
  // Without a bitmap there is no image, and callers get null.
  if (!bitmap) return nullptr;
  bitmap->context().setFillColor(color);
  bitmap->context().fillRect(plat::Rect(plat::Point{}, size));
  return bitmap->makeImage();
}

plat::Button* GPGestureLockView::_buttonContainsThePoint(plat::Point point) const { return nodeAt(point).get(); }

std::shared_ptr<plat::Button> GPGestureLockView::nodeAt(plat::Point point) const {
  // Button frames are in content view coordinates, so the point must be too. Where nodes overlap,
  // the lower number wins.
  for (const auto& button : buttons_) {
    if (button->frame().contains(point)) return button;
  }
  return nullptr;
}

// With one column (or one row) there is no gap to share out: the gap is 0,
// where dividing by the count of gaps would divide by zero.
void GPGestureLockView::layoutSubviews() {
  contentView_->setFrame(bounds().inset(contentInsets_));
  const plat::Size content = contentView_->bounds().size;
  // Treats 0 per row as 1, since the value is used as a divisor and in the remainder below.
  const uint64_t perRow = std::max<uint64_t>(gestureNodesPerRow_, 1);
  // Rounds up so that a partly filled last row counts: 10 nodes at 3 per row give (10 + 2) / 3 = 4
  // rows.
  const uint64_t rows = (numberOfGestureNodes_ + perRow - 1) / perRow;
  const double columns = static_cast<double>(perRow);
  // The outer nodes touch the edges and the rest of the width is shared between them. With a width
  // of 300 and three 60-point nodes the gap is (300 - 180) / 2 = 60, which puts the columns at 0,
  // 120 and 240. At a width of 150 the gap is -15 and the nodes overlap.
  const double gapX = perRow > 1 ? (content.width - buttonSize_.width * columns) / (columns - 1) : 0;
  const double gapY = rows > 1 ? (content.height - buttonSize_.height * double(rows)) / double(rows - 1) : 0;
  for (size_t i = 0; i < buttons_.size(); ++i) {
    const double x = std::floor((gapX + buttonSize_.width) * double(i % perRow));
    const double y = std::floor((gapY + buttonSize_.height) * double(i / perRow));
    buttons_[i]->setFrame(plat::Rect(x, y, buttonSize_.width, buttonSize_.height));
  }
}

bool GPGestureLockView::isTraced(const plat::Button* button) const {
  return std::any_of(selectedButtons_.begin(), selectedButtons_.end(),
                     [&](const auto& traced) { return traced.get() == button; });
}

// Does not look for duplicates. touchesMoved checks isTraced first; the preview does not, so a
// pattern of "1,1" lists node 1 twice.
void GPGestureLockView::selectButton(const std::shared_ptr<plat::Button>& button) {
  button->setSelected(true);
  selectedButtons_.push_back(button);
}

void GPGestureLockView::deselectAll() {
  for (const auto& button : selectedButtons_) button->setSelected(false);
  selectedButtons_.clear();
}

plat::Point GPGestureLockView::touchLocation(const plat::TouchSet& touches) const {
  // Follows the first touch of the set; an empty set gives the "no location" point.
  if (touches.empty()) return kNoLocation;
  return touches.front()->locationInView(contentView_.get());
}

void GPGestureLockView::touchesBegan(const plat::TouchSet& touches) {
  // The delegate may let go of this grid while it hears of the trace.
  auto self = shared_from_this();
  // finishTrace has already unselected the nodes of a kept trace, so emptying the list is enough.
  selectedButtons_.clear();
  const plat::Point point = touchLocation(touches);
  if (auto button = nodeAt(point)) {
    selectButton(button);
    trackedLocation_ = point;
    // Told before the redraw below, so that an owner calling clearButtonImageView from here lowers
    // the error flag before redraw reads it.
    if (auto delegate = delegate_.lock()) delegate->gestureLockViewDidBeginWithPasscode(*this, tracedPasscode());
  }
  // A trace kept from a wrong pattern is no longer drawn.
  redraw();
}

void GPGestureLockView::touchesMoved(const plat::TouchSet& touches) {
  auto self = shared_from_this();
  const plat::Point point = touchLocation(touches);
  // Outside the content view the move is ignored: the trace and the end of the line stay where
  // they were.
  if (!contentView_->bounds().contains(point)) return;
  auto button = nodeAt(point);
  // A node joins the trace once, and just the node under the reported point is considered. A jump
  // from node 0 to node 2 gives "0,2", without node 1.
  if (button && !isTraced(button.get())) {
    selectButton(button);
    // The touch began between nodes, so the trace starts here and the delegate hears of it now.
    if (selectedButtons_.size() == 1) {
      if (auto delegate = delegate_.lock()) delegate->gestureLockViewDidBeginWithPasscode(*this, tracedPasscode());
    }
  }
  trackedLocation_ = point;
  redraw();
}

void GPGestureLockView::touchesEnded(const plat::TouchSet& touches) {
  (void)touches;
  finishTrace(false);
}

void GPGestureLockView::touchesCancelled(const plat::TouchSet& touches) {
  (void)touches;
  finishTrace(true);
}

void GPGestureLockView::finishTrace(bool cancelled) {
  auto self = shared_from_this();
  // A touch that reached no node is not reported.
  if (!selectedButtons_.empty()) {
    const std::string passcode = tracedPasscode();
    if (auto delegate = delegate_.lock()) {
      if (cancelled) {
        delegate->gestureLockViewDidCanceledWithPasscode(*this, passcode);
      } else {
        delegate->gestureLockViewDidEndWithPasscode(*this, passcode);
      }
    }
  }
  // Runs for a kept trace as well: the error artwork is set for the normal state, so the nodes
  // must be unselected for it to show.
  for (const auto& button : selectedButtons_) button->setSelected(false);
  // The delegate sets the error flag during the call to keep the wrong path drawn.
  if (cancelled || !errorHasOccured_) selectedButtons_.clear();
  // With no finger position, drawRect ends a kept path at its last node.
  trackedLocation_ = kNoLocation;
  redraw();
}

void GPGestureLockView::redraw() {
  // The colour is copied before lineColor_ goes back to rest below. If the owner sets red during
  // the end call, this drawing is red and the next one takes the resting colour.
  drawnLineColor_ = lineColor_;
  if (errorHasOccured_) {
    auto errorImage = GPGestureNodeImage::imageNamed(GPGestureNodeImage::kSelectedError);
    for (const auto& button : selectedButtons_) button->setImage(errorImage, plat::kControlStateNormal);
    // One pending reset is enough: a later error look starts it over.
    resetTimer_.start(plat::durationFromSeconds(kErrorResetSeconds), [this] { clear(); });
    setSelectedGestureNodeImage(GPGestureNodeImage::imageNamed(GPGestureNodeImage::kSelected));
  }
  lineColor_ = restingLineColor();
  setNeedsDisplay();
}

void GPGestureLockView::drawRect(plat::GraphicsContext& context, const plat::Rect& rect) {
  (void)rect;
  if (selectedButtons_.empty()) return;
  context.beginPath();
  // Node centres are in content view coordinates while the path is drawn in this view's, so each
  // point is converted. With a left inset of 20, a centre at x = 30 is drawn at x = 50.
  const plat::Point first = contentView_->convertPointToView(selectedButtons_.front()->center(), this);
  context.moveToPoint(first.x, first.y);
  for (size_t i = 1; i < selectedButtons_.size(); ++i) {
    const plat::Point next = contentView_->convertPointToView(selectedButtons_[i]->center(), this);
    context.addLineToPoint(next.x, next.y);
  }
  // The last segment runs from the latest node to the finger while it is down.
  if (trackedLocation_ != kNoLocation) {
    const plat::Point finger = contentView_->convertPointToView(trackedLocation_, this);
    context.addLineToPoint(finger.x, finger.y);
  }
  context.setLineWidth(lineWidth_);
  context.setLineJoin(plat::LineJoin::Round);
  // Not lineColor_, which redraw has already put back to the resting colour.
  context.setStrokeColor(drawnLineColor_);
  context.strokePath();
}

void GPGestureLockView::clear() {
  resetTimer_.stop();
  auto normal = GPGestureNodeImage::imageNamed(GPGestureNodeImage::kNormal);
  // Covers every node, as the error artwork replaced the normal image of whichever nodes were
  // traced.
  for (const auto& button : buttons_) {
    button->setImage(normal, plat::kControlStateNormal);
    button->setSelected(false);
  }
  // Stored directly: the nodes have the image already, and the setter would also grow the node
  // size.
  normalGestureNodeImage_ = normal;
  // Must come before redraw, which would otherwise apply the error look again and restart the
  // timer.
  errorHasOccured_ = false;
  selectedButtons_.clear();
  redraw();
}

void GPGestureLockView::clearButtonImageView() {
  resetTimer_.stop();
  // Lowered before redraw for the same reason as in clear; the list of traced nodes is left alone.
  errorHasOccured_ = false;
  auto normal = GPGestureNodeImage::imageNamed(GPGestureNodeImage::kNormal);
  for (const auto& button : buttons_) button->setImage(normal, plat::kControlStateNormal);
  redraw();
}

GPGestureLockPreviewView::GPGestureLockPreviewView(const plat::Rect& frame) : GPGestureLockView(frame) {
  setUserInteractionEnabled(false);
}

void GPGestureLockPreviewView::setPasscode(std::string passcode) {
  passcode_ = std::move(passcode);
  // Drops the previous pattern first, so that patterns do not add up.
  deselectAll();
  // No pattern selects nothing (splitting "" would give one component, node 0).
  if (!passcode_.empty()) {
    size_t start = 0;
    while (start <= passcode_.size()) {
      // The last component has no comma after it, so the end of the string closes it. For "0,4,8"
      // the components start at 0, 2 and 4; start then becomes 6, past the length of 5, and the
      // loop ends.
      const size_t comma = std::min(passcode_.find(',', start), passcode_.size());
      const int64_t index = plat::Value(passcode_.substr(start, comma - start)).integerValue();
      // The sign is tested before the cast, which would turn a negative number into a huge one.
      // With nine nodes, "0,9,4" selects 0 and 4.
      if (index >= 0 && static_cast<uint64_t>(index) < buttons().size()) selectButton(buttons()[size_t(index)]);
      start = comma + 1;
    }
  }
  redraw();
}
