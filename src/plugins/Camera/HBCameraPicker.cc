#include "plugins/Camera/HBCameraPicker.h"

#include "platform/foundation/runloop/bind_weak.h"
#include "platform/foundation/runloop/run_loop.h"

void HBCameraPicker::viewWillAppear(bool animated) {
  // The status bar is asked again once the picker is on its way in.
  auto self = std::static_pointer_cast<HBCameraPicker>(shared_from_this());
  plat::RunLoop::main().post(
      plat::bindWeak(std::weak_ptr<HBCameraPicker>(self), &HBCameraPicker::setNeedsStatusBarAppearanceUpdate));
  plat::ImagePickerController::viewWillAppear(animated);
}
