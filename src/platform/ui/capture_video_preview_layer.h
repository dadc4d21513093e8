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

class CaptureVideoPreviewLayer final : public Layer {
  struct Passkey {};

 public:
  static std::shared_ptr<CaptureVideoPreviewLayer> layerWithSession(std::shared_ptr<CaptureSession> session);
  CaptureVideoPreviewLayer(Passkey, std::shared_ptr<CaptureSession> session);

  const std::shared_ptr<CaptureSession>& session() const { return session_; }
  LayerVideoGravity videoGravity() const { return videoGravity_; }
  void setVideoGravity(LayerVideoGravity gravity);

  // Where the picture lands in the layer's bounds for a picture of the given size.
  Rect pictureRect(Size pictureSize) const;
  void drawInContext(GraphicsContext& context) override;

 private:
  void watchFrames();

  std::shared_ptr<CaptureSession> session_;
  LayerVideoGravity videoGravity_ = LayerVideoGravity::ResizeAspect;
  ObserverToken frames_;
};

}  // namespace plat
