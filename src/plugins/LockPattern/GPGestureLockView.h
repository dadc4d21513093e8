#pragma once
// A grid of gesture nodes that follows one finger across them, draws the
// traced path and tells its delegate the pattern: the traced node numbers
// joined by ",". After a wrong pattern it shows its error look until a new
// trace begins or two seconds pass.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/runloop/timer.h"
#include "platform/graphics/color.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"
#include "platform/ui/button.h"
#include "platform/ui/view.h"

class GPGestureLockView;

// What the grid tells its owner; each call is optional (the defaults do
// nothing). The grid holds its delegate weakly.
class GPGestureLockViewDelegate {
 public:
  virtual ~GPGestureLockViewDelegate() = default;
  // The trace reached its first node; the passcode is that node's number.
  virtual void gestureLockViewDidBeginWithPasscode(GPGestureLockView& view, const std::string& passcode) {
    (void)view, (void)passcode;
  }
  // The finger lifted after tracing at least one node.
  virtual void gestureLockViewDidEndWithPasscode(GPGestureLockView& view, const std::string& passcode) {
    (void)view, (void)passcode;
  }
  // The system took the touch away after at least one node.
  virtual void gestureLockViewDidCanceledWithPasscode(GPGestureLockView& view, const std::string& passcode) {
    (void)view, (void)passcode;
  }
};

// Made with std::make_shared; main thread only. The nodes are buttons (tag =
// node number) that take no touches themselves: the grid tracks the finger.
class GPGestureLockView : public plat::View {
 public:
  // How long the error look stays without a new trace.
  static constexpr double kErrorResetSeconds = 2.0;
  // The line colour every drawing leaves behind, so that an error colour
  // holds for one drawing only.
  static plat::Color restingLineColor() { return plat::Color::rgba255(2, 217, 243, 0.7); }

  // Nine nodes of 60 x 60 points, three per row; a green node at rest, a red
  // one in the trace; a blue line of 16 points at alpha 0.3.
  explicit GPGestureLockView(const plat::Rect& frame = plat::Rect());

  // Set by the owner when the last pattern was wrong: the traced nodes and
  // path stay, in the error look, until the reset.
  bool errorHasOccured() const { return errorHasOccured_; }
  void setErrorHasOccured(bool error) { errorHasOccured_ = error; }

  const std::vector<std::shared_ptr<plat::Button>>& buttons() const { return buttons_; }
  void setButtons(std::vector<std::shared_ptr<plat::Button>> buttons) { buttons_ = std::move(buttons); }
  // The nodes of the current trace, in order.
  const std::vector<std::shared_ptr<plat::Button>>& selectedButtons() const { return selectedButtons_; }
  void setSelectedButtons(std::vector<std::shared_ptr<plat::Button>> selected) {
    selectedButtons_ = std::move(selected);
  }
  // The current trace as "i,j,…".
  std::string tracedPasscode() const;

  uint64_t numberOfGestureNodes() const { return numberOfGestureNodes_; }
  // Replaces the nodes (none kept) unless the number is unchanged.
  void setNumberOfGestureNodes(uint64_t number);
  uint64_t gestureNodesPerRow() const { return gestureNodesPerRow_; }
  void setGestureNodesPerRow(uint64_t perRow);

  const std::shared_ptr<plat::Image>& normalGestureNodeImage() const { return normalGestureNodeImage_; }
  // Both setters ignore the image already set; otherwise they grow the node
  // size to hold the image and give it to every node.
  void setNormalGestureNodeImage(std::shared_ptr<plat::Image> image);
  const std::shared_ptr<plat::Image>& selectedGestureNodeImage() const { return selectedGestureNodeImage_; }
  void setSelectedGestureNodeImage(std::shared_ptr<plat::Image> image);

  plat::Color lineColor() const { return lineColor_; }
  // Also the colour of the next drawing, as one asked for already would take it.
  void setLineColor(const plat::Color& color) { lineColor_ = drawnLineColor_ = color; }
  double lineWidth() const { return lineWidth_; }
  void setLineWidth(double width) { lineWidth_ = width; }
  plat::Size buttonSize() const { return buttonSize_; }
  void setButtonSize(plat::Size size);
  plat::EdgeInsets contentInsets() const { return contentInsets_; }
  void setContentInsets(const plat::EdgeInsets& insets);
  // Holds the nodes; the bounds less the content insets.
  const std::shared_ptr<plat::View>& contentView() const { return contentView_; }
  void setContentView(std::shared_ptr<plat::View> contentView) { contentView_ = std::move(contentView); }
  // The finger's last point in the content view; (-1, -1) when none.
  plat::Point trackedLocationInContentView() const { return trackedLocation_; }
  void setTrackedLocationInContentView(plat::Point location) { trackedLocation_ = location; }

  std::shared_ptr<GPGestureLockViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<GPGestureLockViewDelegate> delegate) { delegate_ = std::move(delegate); }

  // The reset after an error: every node back at rest with the normal
  // artwork, the error flag and the trace cleared.
  void clear();
  // Drops the error look at once (the owner calls it as a new trace begins):
  // cancels the pending reset and gives every node the normal artwork; the
  // trace is left to the touch.
  void clearButtonImageView();
  // Whether the reset after an error is pending.
  bool isResetPending() const { return resetTimer_.isRunning(); }

  // An image of `size` points filled with the colour.
  static std::shared_ptr<plat::Image> imageWithColor(const plat::Color& color, plat::Size size);
  // The first node, in node order, whose frame holds the point (in the
  // content view's coordinates); null when none.
  plat::Button* _buttonContainsThePoint(plat::Point point) const;

  void touchesBegan(const plat::TouchSet& touches) override;
  void touchesMoved(const plat::TouchSet& touches) override;
  void touchesEnded(const plat::TouchSet& touches) override;
  void touchesCancelled(const plat::TouchSet& touches) override;
  void layoutSubviews() override;
  void drawRect(plat::GraphicsContext& context, const plat::Rect& rect) override;

  static constexpr plat::Point kNoLocation{-1, -1};

 protected:
  // Asks for a drawing of the current trace. The error look is applied here,
  // when the drawing is asked for, so that it does not wait for a window to
  // draw: the traced nodes take the error artwork, the reset is scheduled,
  // the selected artwork comes back; then the line colour rests.
  void redraw();
  // For the preview, which sets its trace from a pattern.
  void selectButton(const std::shared_ptr<plat::Button>& button);
  void deselectAll();

 private:
  void lockViewInitialize();
  std::shared_ptr<plat::Button> nodeAt(plat::Point point) const;
  // The touch's point in the content view.
  plat::Point touchLocation(const plat::TouchSet& touches) const;
  // Ended and cancelled: the delegate hears the pattern, the nodes rest.
  void finishTrace(bool cancelled);
  bool isTraced(const plat::Button* button) const;

  std::weak_ptr<GPGestureLockViewDelegate> delegate_;
  plat::Timer resetTimer_;
  bool errorHasOccured_ = false;
  std::vector<std::shared_ptr<plat::Button>> buttons_;
  std::vector<std::shared_ptr<plat::Button>> selectedButtons_;
  uint64_t numberOfGestureNodes_ = 0;
  uint64_t gestureNodesPerRow_ = 3;
  std::shared_ptr<plat::Image> normalGestureNodeImage_;
  std::shared_ptr<plat::Image> selectedGestureNodeImage_;
  plat::Color lineColor_;
  // The colour the next drawing strokes with, taken when it was asked for.
  plat::Color drawnLineColor_;
  double lineWidth_ = 16;
  std::shared_ptr<plat::View> contentView_;
  plat::Size buttonSize_{60, 60};
  plat::Point trackedLocation_ = kNoLocation;
  plat::EdgeInsets contentInsets_;
};

// Shows a given pattern and takes no touches.
class GPGestureLockPreviewView : public GPGestureLockView {
 public:
  explicit GPGestureLockPreviewView(const plat::Rect& frame = plat::Rect());

  const std::string& passcode() const { return passcode_; }
  // Selects the nodes the pattern names, in order. A component that is not a
  // node number of this grid is skipped; one that is not a number reads as 0.
  void setPasscode(std::string passcode);

 private:
  std::string passcode_;
};
