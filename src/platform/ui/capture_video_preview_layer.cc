/*
 * Draws a capture session's latest picture into a layer. Each new frame only posts a redraw
 * request to the main run loop; the picture itself is fetched from the session when the layer
 * draws, so frames that arrive between two draws are skipped rather than queued. Drawing converts
 * the picture to BGRA, wraps it in an image with the chosen turn, and places it by the video
 * gravity.
 */
#include "platform/ui/capture_video_preview_layer.h"

#include <algorithm>

#include "platform/foundation/runloop/bind_weak.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/graphics/image.h"

namespace plat {

// Observation starts here and not in the constructor, because weak_from_this is empty until a
// shared_ptr owns the layer. Passkey is private, so outside code has to come through this
// function.
std::shared_ptr<CaptureVideoPreviewLayer> CaptureVideoPreviewLayer::layerWithSession(
    std::shared_ptr<CaptureSession> session) {
  auto layer = std::make_shared<CaptureVideoPreviewLayer>(Passkey{}, std::move(session));
  layer->watchFrames();
  return layer;
}

CaptureVideoPreviewLayer::CaptureVideoPreviewLayer(Passkey, std::shared_ptr<CaptureSession> session)
    : session_(std::move(session)) {
  setNeedsDisplayOnBoundsChange(true);
}

// The observer holds the layer weakly, so neither the session nor a posted redraw keeps it alive.
void CaptureVideoPreviewLayer::watchFrames() {
  if (session_ == nullptr) return;
  // Frames come on the camera's thread; the layer is redrawn on the main thread.
  frames_ = session_->addFrameObserver(
      [redraw = bindWeak(std::weak_ptr<Layer>(weak_from_this()), &Layer::setNeedsDisplay)] { RunLoop::main().post(redraw); });
}

void CaptureVideoPreviewLayer::setVideoGravity(LayerVideoGravity gravity) {
  ThreadChecker::mainThread().assertOnValidThread("CaptureVideoPreviewLayer::setVideoGravity");
  // Setting the same value again costs no redraw.
  if (gravity == videoGravity_) return;
  videoGravity_ = gravity;
  setNeedsDisplay();
}

void CaptureVideoPreviewLayer::setVideoOrientation(CaptureVideoOrientation orientation) {
  ThreadChecker::mainThread().assertOnValidThread("CaptureVideoPreviewLayer::setVideoOrientation");
  if (orientation == videoOrientation_) return;
  videoOrientation_ = orientation;
  setNeedsDisplay();
}

// For a 400 by 300 picture in a 100 by 200 area the scales are 0.25 and about 0.67. ResizeAspect
// takes the smaller, giving 100 by 75 placed 62.5 down; ResizeAspectFill takes the larger, giving
// about 267 by 200, which overhangs the left and right edges by about 83 each.
Rect CaptureVideoPreviewLayer::pictureRect(Size pictureSize) const {
  const Rect area = bounds();
  // An empty picture also gets the whole area, which keeps the divisions below away from zero.
  if (videoGravity_ == LayerVideoGravity::Resize || pictureSize.width <= 0 || pictureSize.height <= 0) return area;
  const double widthScale = area.size.width / pictureSize.width;
  const double heightScale = area.size.height / pictureSize.height;
  const double scale = videoGravity_ == LayerVideoGravity::ResizeAspect ? std::min(widthScale, heightScale)
                                                                         : std::max(widthScale, heightScale);
  const Size size{pictureSize.width * scale, pictureSize.height * scale};
  return Rect{Point{area.origin.x + (area.size.width - size.width) / 2, area.origin.y + (area.size.height - size.height) / 2},
              size};
}

void CaptureVideoPreviewLayer::drawInContext(GraphicsContext& context) {
  if (session_ == nullptr) return;
  CaptureSession::TakenPicture taken = session_->latestPicture();
  // Before the first picture there is nothing to draw. This and the other early returns come
  // before saveGState, so saves and restores stay paired.
  if (taken.picture == nullptr) return;
  auto bgra = convertPixelBuffer(*taken.picture, kPixelFormat32BGRA, taken.width, taken.height);
  if (bgra == nullptr) return;
  // Held to the end of the function, so the pixels stay locked while the image made from their
  // base address is drawn.
  PixelBufferLock lock(*bgra);
  // The picture turned for display as the image's orientation says.
  Image::Orientation turn = Image::Orientation::Up;
  switch (videoOrientation_) {
    case CaptureVideoOrientation::Portrait: turn = Image::Orientation::Right; break;
    case CaptureVideoOrientation::PortraitUpsideDown: turn = Image::Orientation::Left; break;
    case CaptureVideoOrientation::LandscapeLeft: turn = Image::Orientation::Down; break;
    case CaptureVideoOrientation::LandscapeRight: break;
  }
  auto image = Image::imageWithPixels(bgra->width(), bgra->height(), Image::PixelFormat::Bgra8, bgra->baseAddress(),
                                      bgra->bytesPerRow(), 1, turn);
  if (image == nullptr) return;
  context.saveGState();
  // Needed for ResizeAspectFill, whose rectangle reaches past the bounds. The surrounding save and
  // restore keep the clip from affecting later drawing.
  context.clipToRect(bounds());
  context.drawImage(*image, pictureRect(image->size()));
  context.restoreGState();
}

}  // namespace plat
