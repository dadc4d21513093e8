#pragma once
// The card guide drawn over the camera picture: four corner brackets and
// four edge lines where the user should hold the card, a faint gradient
// "card" filling the frame, and a dark mask around it once a card is found.
// Each processed frame says which card edges it saw; an edge line shows only
// while its edge is seen steadily, and all lines lock on (with the mask) when
// all four edges have been seen for a while. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/graphics/color.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/path.h"
#include "platform/ui/layer.h"
#include "platform/ui/shape_layer.h"

class CardEyeVideoFrame;

class CardEyeGuideLayerDelegate {
 public:
  virtual ~CardEyeGuideLayerDelegate() = default;
  // After each layout: the guide frame inset by half the line width.
  virtual void guideLayerDidLayout(const plat::Rect &guideFrame) = 0;
};

// Which card edges one frame found.
struct CardEyeFoundEdges {
  bool top = false;
  bool right = false;
  bool bottom = false;
  bool left = false;
  unsigned count() const { return unsigned(top) + unsigned(right) + unsigned(bottom) + unsigned(left); }
  bool all() const { return count() == 4; }
};

class CardEyeGuideLayer final : public plat::Layer {
  struct Passkey {};

 public:
  // Where a corner bracket's arms go from its corner (see
  // newCornerPathFromPoint).
  enum CornerPositionType : int { kTopLeft = 0, kTopRight = 1, kBottomLeft = 2, kBottomRight = 3 };

  // Builds the faux card, the mask and the eight line layers, reports
  // nothing found yet and asks for a layout.
  static std::shared_ptr<CardEyeGuideLayer> initWithDelegate(std::weak_ptr<CardEyeGuideLayerDelegate> delegate);
  CardEyeGuideLayer(Passkey, std::weak_ptr<CardEyeGuideLayerDelegate> delegate);

  // The guide inside a view of `size` for a device orientation (outside
  // 1..4: 1), turned with the status bar's orientation.
  static plat::Rect guideFrameForDeviceOrientation(int64_t orientation, plat::Size size);
  plat::Rect guideFrame() const { return guideFrameForDeviceOrientation(deviceOrientation_, bounds().size); }

  void didRotateToDeviceOrientation(int64_t orientation);
  // The last frame reported (null: nothing found) and what it found.
  const std::shared_ptr<CardEyeVideoFrame> &videoFrame() const { return videoFrame_; }
  void setVideoFrame(std::shared_ptr<CardEyeVideoFrame> frame);
  // The scores' step for one frame's edges; setVideoFrame takes them from the
  // frame.
  void noteFoundEdges(const CardEyeFoundEdges &found);
  // None: pure green.
  const plat::Color &guideColor() const { return guideColor_; }
  void setGuideColor(std::optional<plat::Color> color);
  void showCardFound(bool found);
  void layoutSublayers() override;

  // Paths.
  static plat::Path newPathFromPoint(plat::Point from, plat::Point to);
  static plat::Path newCornerPathFromPoint(plat::Point corner, double size, int positionType);
  plat::Path newMaskPathForGuideFrame(const plat::Rect &guideFrame, const plat::Rect &outerFrame) const;

  // Sizes, in proportion below a width of 300 points.
  double sizeForBounds(double size) const;
  double lineWidth() const { return sizeForBounds(12.0); }
  double cornerSize() const { return sizeForBounds(50.0); }
  plat::Point landscapeVEdgeAdj() const { return plat::Point{cornerSize() - 0.2, 0}; }
  plat::Point landscapeHEdgeAdj() const { return plat::Point{0, cornerSize() - 0.2}; }

  // Animation steps.
  void animateEdgeLayer(plat::ShapeLayer &layer, plat::Point from, plat::Point to, plat::Point adjustment);
  void animateCornerLayer(plat::ShapeLayer &layer, plat::Point corner, int positionType);
  void animateLayer(plat::ShapeLayer &layer, const plat::Path &path);
  void animateFauxCardLayerToFrame(const plat::Rect &frame);
  void animateCardMask(const plat::Rect &guideFrame);
  void setLayerPaths();
  void updateStrokes();

  bool guidesLockedOn() const { return guidesLockedOn_; }
  float edgeScoreTop() const { return edgeScoreTop_; }
  float edgeScoreRight() const { return edgeScoreRight_; }
  float edgeScoreBottom() const { return edgeScoreBottom_; }
  float edgeScoreLeft() const { return edgeScoreLeft_; }
  float allEdgesFoundDecayedScore() const { return allEdgesFoundDecayedScore_; }
  // Kept up to date with every frame; nothing reads it.
  float numEdgesFoundDecayedScore() const { return numEdgesFoundDecayedScore_; }
  double animationDuration() const { return animationDuration_; }
  void setAnimationDuration(double seconds) { animationDuration_ = seconds; }
  int64_t deviceOrientation() const { return deviceOrientation_; }
  // Stores it without moving anything (didRotateToDeviceOrientation moves the
  // faux card).
  void setDeviceOrientation(int64_t orientation) { deviceOrientation_ = orientation; }
  std::shared_ptr<CardEyeGuideLayerDelegate> guideLayerDelegate() const { return guideLayerDelegate_.lock(); }

  const std::shared_ptr<plat::GradientLayer> &fauxCardLayer() const { return fauxCardLayer_; }
  const std::shared_ptr<plat::ShapeLayer> &backgroundOverlay() const { return backgroundOverlay_; }
  const std::shared_ptr<plat::ShapeLayer> &topLayer() const { return topLayer_; }
  const std::shared_ptr<plat::ShapeLayer> &bottomLayer() const { return bottomLayer_; }
  const std::shared_ptr<plat::ShapeLayer> &leftLayer() const { return leftLayer_; }
  const std::shared_ptr<plat::ShapeLayer> &rightLayer() const { return rightLayer_; }
  const std::shared_ptr<plat::ShapeLayer> &topLeftLayer() const { return topLeftLayer_; }
  const std::shared_ptr<plat::ShapeLayer> &topRightLayer() const { return topRightLayer_; }
  const std::shared_ptr<plat::ShapeLayer> &bottomLeftLayer() const { return bottomLeftLayer_; }
  const std::shared_ptr<plat::ShapeLayer> &bottomRightLayer() const { return bottomRightLayer_; }

 private:
  std::shared_ptr<plat::ShapeLayer> newLineLayer();

  bool guidesLockedOn_ = false;
  float edgeScoreTop_ = 0;
  float edgeScoreRight_ = 0;
  float edgeScoreBottom_ = 0;
  float edgeScoreLeft_ = 0;
  float allEdgesFoundDecayedScore_ = 0;
  float numEdgesFoundDecayedScore_ = 0;
  plat::Color guideColor_ = plat::Color::greenColor();
  std::shared_ptr<CardEyeVideoFrame> videoFrame_;
  double animationDuration_ = 0;
  int64_t deviceOrientation_ = 1;
  std::shared_ptr<plat::GradientLayer> fauxCardLayer_;
  std::weak_ptr<CardEyeGuideLayerDelegate> guideLayerDelegate_;
  std::shared_ptr<plat::ShapeLayer> backgroundOverlay_;
  std::shared_ptr<plat::ShapeLayer> topLayer_;
  std::shared_ptr<plat::ShapeLayer> bottomLayer_;
  std::shared_ptr<plat::ShapeLayer> leftLayer_;
  std::shared_ptr<plat::ShapeLayer> rightLayer_;
  std::shared_ptr<plat::ShapeLayer> topLeftLayer_;
  std::shared_ptr<plat::ShapeLayer> topRightLayer_;
  std::shared_ptr<plat::ShapeLayer> bottomLeftLayer_;
  std::shared_ptr<plat::ShapeLayer> bottomRightLayer_;
};
