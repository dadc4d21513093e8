#pragma once
// The camera shutter: four dark-grey leaves, one turning about each corner
// of the view, that close over the picture and swing open when the camera
// starts. Main thread only.

#include <memory>

#include "platform/graphics/geometry.h"
#include "platform/ui/layer.h"
#include "platform/ui/view.h"

// One leaf: a square turned about its anchor point.
class ShutterLayer final : public plat::Layer {
 public:
  ShutterLayer();

  double openAngle() const { return openAngle_; }
  void setOpenAngle(double radians) { openAngle_ = radians; }
  double closedAngle() const { return closedAngle_; }
  void setClosedAngle(double radians) { closedAngle_ = radians; }
  // Turns the leaf by the angle (clockwise on screen for a positive one).
  void rotateToAngle(double radians);

 private:
  double openAngle_ = 0;
  double closedAngle_ = 0;
};

class CardEyeShutterView final : public plat::View {
 public:
  // Closed, and letting touches through.
  explicit CardEyeShutterView(const plat::Rect &frame);

  bool isOpen() const { return open_; }
  // Without animation.
  void setOpen(bool open) { setOpen(open, false, 0.0); }
  // Nothing when the state is unchanged.
  void setOpen(bool open, bool animated, double duration);

  void layoutSubviews() override;
  // Sizes and places the leaves for the view's size, with their angles.
  void updateTransforms();
  // Turns each leaf to its open or closed angle.
  void adjustShutters();

  const std::shared_ptr<ShutterLayer> &left() const { return left_; }
  const std::shared_ptr<ShutterLayer> &bottom() const { return bottom_; }
  const std::shared_ptr<ShutterLayer> &right() const { return right_; }
  const std::shared_ptr<ShutterLayer> &top() const { return top_; }

 private:
  bool open_ = false;
  std::shared_ptr<ShutterLayer> left_;
  std::shared_ptr<ShutterLayer> bottom_;
  std::shared_ptr<ShutterLayer> right_;
  std::shared_ptr<ShutterLayer> top_;
};
