/*
 * Turns the edges found in each camera frame, and the layer's size and orientation, into what the
 * guide shows. Two paths run through it. Frames go from setVideoFrame to noteFoundEdges, which
 * smooths them into scores; the scores set which edge lines are hidden and how dark the mask is.
 * Layout and rotation go through guideFrame, and a layout rebuilds the lines, brackets, mask hole
 * and faux card from that one rectangle. The first path leaves geometry alone and the second
 * leaves visibility alone, so a frame needs no new layout. guidesLockedOn_ overrides the single
 * edge scores while it is set.
 */
#include "cardscanner/ui/CardEyeGuideLayer.h"

#include <cmath>

#include "cardscanner/CardEyePerformWithoutAnimation.h"
#include "cardscanner/core/cs_edges.h"
#include "cardscanner/video/CardEyeVideoFrame.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/ui/application.h"

namespace {

// One frame's step of a smoothed score: half the old score plus half the news.
float decayed(float score, float news) { return 0.5f * score + news; }

// An edge line shows from a score above this, and hides below the lower one.
constexpr float kEdgeShownScore = 0.7f;
// Between the two limits a line keeps its present state. From the starting score of -0.5, seen
// frames give 0.25, 0.625 and 0.8125, so the line shows on the third. One miss takes a score to
// zero or below, so a line that is not locked on hides at once.
constexpr float kEdgeHiddenScore = 0.3f;
// The card counts as found from this smoothed all-edges score, and lost at or
// below the lower one.
constexpr float kCardFoundScore = 0.7f;
// Two full sightings from zero give 0.5 and 0.75, which locks on. From 0.75, misses give 0.375,
// 0.1875 and about 0.094, so the lock survives two bad frames and goes on the third.
constexpr float kCardLostScore = 0.1f;

// An animation from a property's current value to the one set right after it.
plat::KeyframeAnimation basicAnimation(const char *keyPath, double duration) {
  // No start or end value is stored here, so callers add the animation first and set the property
  // straight after.
  plat::KeyframeAnimation animation;
  animation.keyPath = keyPath;
  animation.duration = duration;
  return animation;
}

}  // namespace

// Passkey is private to the class, so outside code has to come through here, and the object is
// owned by a shared_ptr from the start.
std::shared_ptr<CardEyeGuideLayer> CardEyeGuideLayer::initWithDelegate(
    std::weak_ptr<CardEyeGuideLayerDelegate> delegate) {
  return std::make_shared<CardEyeGuideLayer>(Passkey{}, std::move(delegate));
}

CardEyeGuideLayer::CardEyeGuideLayer(Passkey, std::weak_ptr<CardEyeGuideLayerDelegate> delegate)
    : guideLayerDelegate_(std::move(delegate)) {
  plat::assertMainThread("CardEyeGuideLayer::initWithDelegate");
  fauxCardLayer_ = std::make_shared<plat::GradientLayer>();
  fauxCardLayer_->setCornerRadius(0);
  fauxCardLayer_->setMasksToBounds(true);
  fauxCardLayer_->setBorderWidth(0);
  fauxCardLayer_->setStartPoint(plat::Point{0.5, 0.0});
  fauxCardLayer_->setEndPoint(plat::Point{0.5, 1.0});
  fauxCardLayer_->setLocations({0.0, 1.0});
  fauxCardLayer_->setColors({plat::Color::colorWithWhite(1, 0.2), plat::Color::colorWithWhite(0, 0.2)});
  addSublayer(fauxCardLayer_);

  backgroundOverlay_ = std::make_shared<plat::ShapeLayer>();
  backgroundOverlay_->setCornerRadius(0);
  backgroundOverlay_->setMasksToBounds(true);
  backgroundOverlay_->setBorderWidth(0);
  backgroundOverlay_->setFillColor(plat::Color::blackColor().withAlpha(0.7));
  addSublayer(backgroundOverlay_);

  topLayer_ = newLineLayer();
  bottomLayer_ = newLineLayer();
  leftLayer_ = newLineLayer();
  rightLayer_ = newLineLayer();
  topLeftLayer_ = newLineLayer();
  topRightLayer_ = newLineLayer();
  bottomLeftLayer_ = newLineLayer();
  bottomRightLayer_ = newLineLayer();

  // This must come after all the layers exist, since it touches the mask and every line. It moves
  // each edge score from 0 to -0.5, hides the four edge lines and makes the mask fully
  // transparent, replacing the 0.7 set above.
  setVideoFrame(nullptr);
  setNeedsLayout();
}

std::shared_ptr<plat::ShapeLayer> CardEyeGuideLayer::newLineLayer() {
  auto layer = std::make_shared<plat::ShapeLayer>();
  layer->setFrame(bounds());
  layer->setLineCap(plat::LineCap::Butt);
  layer->setLineWidth(lineWidth());
  layer->setFillColor(plat::Color::clearColor());
  layer->setStrokeColor(plat::Color::greenColor());
  addSublayer(layer);
  return layer;
}

plat::Rect CardEyeGuideLayer::guideFrameForDeviceOrientation(int64_t orientation, plat::Size size) {
  if (orientation < 1 || orientation > 4) orientation = 1;
  const plat::InterfaceOrientation statusBar = plat::Application::sharedApplication().statusBarOrientation();
  if (plat::isPortrait(statusBar)) {
    const CsRectF r = cs_guide_frame(int(orientation), float(size.width), float(size.height));
    return plat::Rect(r.x, r.y, r.width, r.height);
  }
  // The guide is worked out for the picture as the camera holds it, then
  // turned.
  const CsRectF r = cs_guide_frame(int(orientation), float(size.height), float(size.width));
  // Both the position and the size swap axes. For a 480 by 320 view the guide is computed in 320
  // by 480, and a result of x 20, y 60, width 280, height 360 becomes x 60, y 20, width 360,
  // height 280.
  return plat::Rect(r.y, r.x, r.height, r.width);
}

void CardEyeGuideLayer::didRotateToDeviceOrientation(int64_t orientation) {
  plat::assertMainThread("CardEyeGuideLayer::didRotateToDeviceOrientation");
  setNeedsLayout();
  if (orientation == deviceOrientation_) return;
  // Stored before guideFrame() is called, because that reads it; the other order would move the
  // faux card to the old orientation's place.
  deviceOrientation_ = orientation;
  animateFauxCardLayerToFrame(guideFrame());
}

void CardEyeGuideLayer::setVideoFrame(std::shared_ptr<CardEyeVideoFrame> frame) {
  plat::assertMainThread("CardEyeGuideLayer::setVideoFrame");
  // A null frame is not skipped: it counts as a frame that saw no edges, so every score still
  // takes a step down.
  videoFrame_ = std::move(frame);
  CardEyeFoundEdges found;
  if (videoFrame_) {
    found.top = videoFrame_->foundTopEdge();
    found.right = videoFrame_->foundRightEdge();
    found.bottom = videoFrame_->foundBottomEdge();
    found.left = videoFrame_->foundLeftEdge();
  }
  noteFoundEdges(found);
}

void CardEyeGuideLayer::noteFoundEdges(const CardEyeFoundEdges &found) {
  // Halving the old score and adding or taking 0.5 keeps an edge score between -1 and 1, however
  // long the run of equal frames.
  auto edgeNews = [](bool seen) { return seen ? 0.5f : -0.5f; };
  edgeScoreTop_ = decayed(edgeScoreTop_, edgeNews(found.top));
  edgeScoreRight_ = decayed(edgeScoreRight_, edgeNews(found.right));
  edgeScoreBottom_ = decayed(edgeScoreBottom_, edgeNews(found.bottom));
  edgeScoreLeft_ = decayed(edgeScoreLeft_, edgeNews(found.left));
  updateStrokes();
  // A miss adds 0 here, not -0.5, so this score stays between 0 and 1 and falls more slowly than
  // the edge scores. That is what lets the lock outlast a brief loss of one edge.
  allEdgesFoundDecayedScore_ = decayed(allEdgesFoundDecayedScore_, found.all() ? 0.5f : 0.0f);
  numEdgesFoundDecayedScore_ = decayed(numEdgesFoundDecayedScore_, 0.5f * float(found.count()));
  // Between the two limits neither branch runs and the lock stays as it was.
  if (allEdgesFoundDecayedScore_ >= kCardFoundScore) {
    showCardFound(true);
  } else if (allEdgesFoundDecayedScore_ <= kCardLostScore) {
    showCardFound(false);
  }
}

void CardEyeGuideLayer::setGuideColor(std::optional<plat::Color> color) {
  if (!color) return setGuideColor(plat::Color::rgba(0, 1, 0, 1));
  guideColor_ = *color;
  CardEyePerformWithoutAnimation([this] {
    for (const auto *layer : {&topLayer_, &bottomLayer_, &leftLayer_, &rightLayer_, &topLeftLayer_, &topRightLayer_,
                              &bottomLeftLayer_, &bottomRightLayer_}) {
      (*layer)->setStrokeColor(guideColor_);
    }
  });
}

void CardEyeGuideLayer::showCardFound(bool found) {
  // Set before updateStrokes, which reads it. Locking on shows all four edge lines whatever their
  // scores; on release, those scoring below 0.3 hide again at once.
  guidesLockedOn_ = found;
  backgroundOverlay_->setFillColor(plat::Color::blackColor().withAlpha(found ? 0.8 : 0.0));
  updateStrokes();
}

void CardEyeGuideLayer::updateStrokes() {
  auto show = [this](plat::ShapeLayer &layer, float score) {
    if (guidesLockedOn_ || score > kEdgeShownScore) {
      layer.setHidden(false);
    } else if (score < kEdgeHiddenScore) {
      layer.setHidden(true);
    }
  };
  show(*topLayer_, edgeScoreTop_);
  show(*rightLayer_, edgeScoreRight_);
  show(*bottomLayer_, edgeScoreBottom_);
  show(*leftLayer_, edgeScoreLeft_);
  for (const auto *corner : {&topLeftLayer_, &topRightLayer_, &bottomLeftLayer_, &bottomRightLayer_}) {
    (*corner)->setHidden(false);
  }
}

void CardEyeGuideLayer::layoutSublayers() {
  plat::assertMainThread("CardEyeGuideLayer::layoutSublayers");
  CardEyePerformWithoutAnimation([this] {
    setLayerPaths();
    const plat::Rect frame = guideFrame();
    // The frame is passed on even when it is empty, although setLayerPaths then leaves the lines
    // as they are.
    animateFauxCardLayerToFrame(frame);
    if (auto delegate = guideLayerDelegate_.lock()) {
      const double inset = lineWidth() / 2;
      delegate->guideLayerDidLayout(frame.insetBy(inset, inset));
    }
  });
}

plat::Path CardEyeGuideLayer::newPathFromPoint(plat::Point from, plat::Point to) { return plat::Path::line(from, to); }

plat::Path CardEyeGuideLayer::newCornerPathFromPoint(plat::Point corner, double size, int positionType) {
  const double s = std::fabs(size);
  // The arms point into the guide once setLayerPaths has paired types with corners. For kTopLeft
  // at (300, 100) with size 50 the path runs (250, 100), (300, 100), (300, 150): left and down, as
  // fits the upper right corner of the screen.
  const double horizontal = positionType == kTopLeft || positionType == kTopRight ? -s : s;
  const double vertical = positionType == kTopLeft || positionType == kBottomLeft ? s : -s;
  plat::Path path;
  path.moveTo(plat::Point{corner.x + horizontal, corner.y});
  path.lineTo(corner);
  path.lineTo(plat::Point{corner.x, corner.y + vertical});
  return path;
}

plat::Path CardEyeGuideLayer::newMaskPathForGuideFrame(const plat::Rect &g, const plat::Rect &f) const {
  plat::Path path;
  // The outer frame clockwise on screen, the guide against it: under the
  // non-zero rule the guide is a hole.
  path.moveTo(plat::Point{f.minX(), f.minY()});
  path.lineTo(plat::Point{f.maxX(), f.minY()});
  path.lineTo(plat::Point{f.maxX(), f.maxY()});
  path.lineTo(plat::Point{f.minX(), f.maxY()});
  path.close();
  path.moveTo(plat::Point{g.minX(), g.minY()});
  path.lineTo(plat::Point{g.minX(), g.maxY()});
  path.lineTo(plat::Point{g.maxX(), g.maxY()});
  path.lineTo(plat::Point{g.maxX(), g.minY()});
  path.close();
  return path;
}

double CardEyeGuideLayer::sizeForBounds(double size) const {
  const double width = bounds().width();
  // A width of 0, before the layer has a size, gives the full size. At width 200 a line of 12
  // becomes 8, and a bracket of 50 becomes 34, rounded up from 33.3.
  if (width == 0 || width >= 300) return size;
  return std::ceil(width * size / 300);
}

void CardEyeGuideLayer::animateEdgeLayer(plat::ShapeLayer &layer, plat::Point from, plat::Point to,
                                         plat::Point adjustment) {
  layer.setLineWidth(lineWidth());
  // Both ends move inward, so `from` must be the end with the smaller coordinate. With a bracket
  // of 50 the adjustment is 49.8: an edge from y 100 to 300 is drawn from 149.8 to 250.2,
  // overlapping each bracket arm by 0.2 so that no gap shows.
  animateLayer(layer, newPathFromPoint(plat::Point{from.x + adjustment.x, from.y + adjustment.y},
                                       plat::Point{to.x - adjustment.x, to.y - adjustment.y}));
}

void CardEyeGuideLayer::animateCornerLayer(plat::ShapeLayer &layer, plat::Point corner, int positionType) {
  // The brackets keep the edges' width, so that a small guide stays in
  // proportion.
  layer.setLineWidth(lineWidth());
  animateLayer(layer, newCornerPathFromPoint(corner, cornerSize(), positionType));
}

void CardEyeGuideLayer::animateLayer(plat::ShapeLayer &layer, const plat::Path &path) {
  // The first path has nothing to start from, so it is put in place directly.
  if (!layer.path()) {
    CardEyePerformWithoutAnimation([&] { layer.setPath(path); });
    return;
  }
  // From the layer's current path to the new one.
  layer.addAnimation(basicAnimation("path", animationDuration_), "animatePath");
  // Set after the animation is added; the other way round, the current path would already be the
  // new one and there would be no movement.
  layer.setPath(path);
}

void CardEyeGuideLayer::animateFauxCardLayerToFrame(const plat::Rect &frame) {
  // An empty frame means the card has not been placed yet, so it appears in place instead of
  // growing from nothing.
  if (fauxCardLayer_->frame().isEmpty()) {
    CardEyePerformWithoutAnimation([&] { fauxCardLayer_->setFrame(frame); });
  } else {
    // From the current frame to the new one.
    fauxCardLayer_->addAnimation(basicAnimation("frame", animationDuration_), "animateFrame");
    fauxCardLayer_->setFrame(frame);
  }
  plat::Point start{0, 0};
  plat::Point end{0, 0};
  // The gradient runs from light at `start` to dark at `end`, so the light side is the top for 1,
  // the bottom for 2, the right for 3 and the left for 4.
  switch (deviceOrientation_) {
    case 1:
      start = {0.5, 0.0};
      end = {0.5, 1.0};
      break;
    case 2:
      start = {0.5, 1.0};
      end = {0.5, 0.0};
      break;
    case 3:
      start = {1.0, 0.5};
      end = {0.0, 0.5};
      break;
    case 4:
      start = {0.0, 0.5};
      end = {1.0, 0.5};
      break;
    default:
      break;
  }
  fauxCardLayer_->setStartPoint(start);
  fauxCardLayer_->setEndPoint(end);
}

void CardEyeGuideLayer::animateCardMask(const plat::Rect &guideFrame) {
  // The frame follows the bounds before the path is built, since the mask's outer rectangle is
  // those same bounds.
  CardEyePerformWithoutAnimation([this] { backgroundOverlay_->setFrame(bounds()); });
  animateLayer(*backgroundOverlay_, newMaskPathForGuideFrame(guideFrame, bounds()));
}

void CardEyeGuideLayer::setLayerPaths() {
  const plat::Rect frame = guideFrame();
  // Without a usable guide the earlier paths stay, and the first real one is still placed without
  // animation.
  if (frame.isEmpty()) return;
  const plat::Point a{frame.minX(), frame.minY()};
  const plat::Point b{frame.maxX(), frame.minY()};
  const plat::Point c{frame.minX(), frame.maxY()};
  const plat::Point d{frame.maxX(), frame.maxY()};
  // Named for the card as the camera holds it, in landscape: on a portrait
  // screen the "top" edge is the right-hand line.
  animateEdgeLayer(*topLayer_, b, d, landscapeHEdgeAdj());
  animateEdgeLayer(*bottomLayer_, a, c, landscapeHEdgeAdj());
  animateEdgeLayer(*leftLayer_, a, b, landscapeVEdgeAdj());
  animateEdgeLayer(*rightLayer_, c, d, landscapeVEdgeAdj());
  // Each type must go with the corner its arms fit: b is upper right on screen, d lower right, a
  // upper left and c lower left. A wrong pair would send an arm outside the guide, away from the
  // edge line it should meet.
  animateCornerLayer(*topLeftLayer_, b, kTopLeft);
  animateCornerLayer(*topRightLayer_, d, kTopRight);
  animateCornerLayer(*bottomLeftLayer_, a, kBottomLeft);
  animateCornerLayer(*bottomRightLayer_, c, kBottomRight);
  animateCardMask(frame);
}
