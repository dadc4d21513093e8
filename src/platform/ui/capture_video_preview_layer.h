#pragma once
// A layer that shows what a capture session's camera sees: the picture of
// the session's latest frame, fitted into the layer by its video gravity and
// drawn again as new frames come. Main thread only.

#include <memory>

#include "platform/foundation/notifications/notification_center.h"
#include "platform/media/capture_session.h"
#include "platform/ui/layer.h"

namespace plat {

enum class LayerVideoGravity {
  ResizeAspect,      // the whole picture, letterboxed
  ResizeAspectFill,  // the layer filled, the picture's overflow cut
  Resize,            // stretched to the layer
};

// How the camera's picture is turned for display, by the way the device is
// held: the camera's frames are taken in landscape (3), and a device held
// upright shows them turned a quarter clockwise.
enum class CaptureVideoOrientation {
  Portrait = 1,
  PortraitUpsideDown = 2,
  LandscapeRight = 3,  // as the camera takes them
  LandscapeLeft = 4,
};

class CaptureVideoPreviewLayer final : public Layer {
  struct Passkey {};

 public:
  static std::shared_ptr<CaptureVideoPreviewLayer> layerWithSession(std::shared_ptr<CaptureSession> session);
  CaptureVideoPreviewLayer(Passkey, std::shared_ptr<CaptureSession> session);

  const std::shared_ptr<CaptureSession>& session() const { return session_; }
  LayerVideoGravity videoGravity() const { return videoGravity_; }
  void setVideoGravity(LayerVideoGravity gravity);
  // LandscapeRight (the picture as taken) until set.
  CaptureVideoOrientation videoOrientation() const { return videoOrientation_; }
  void setVideoOrientation(CaptureVideoOrientation orientation);

  // Where the picture lands in the layer's bounds for a picture of the given size.
  Rect pictureRect(Size pictureSize) const;
  void drawInContext(GraphicsContext& context) override;

 private:
  void watchFrames();

  std::shared_ptr<CaptureSession> session_;
  LayerVideoGravity videoGravity_ = LayerVideoGravity::ResizeAspect;
  CaptureVideoOrientation videoOrientation_ = CaptureVideoOrientation::LandscapeRight;
  ObserverToken frames_;
};

}  // namespace plat
