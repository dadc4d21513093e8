#pragma once
// The image picker of one camera request: the system picker carrying the
// request's options (size, encoding, quality, where the answer goes).

#include <cstdint>
#include <memory>
#include <string>

#include "platform/graphics/geometry.h"
#include "platform/ui/image_picker_controller.h"
#include "platform/ui/popover_controller.h"

namespace plat {
class WebView;
}

class HBCameraPicker : public plat::ImagePickerController {
 public:
  // 0-100.
  int64_t quality() const { return quality_; }
  void setQuality(int64_t quality) { quality_ = quality; }
  // Kept for pages that pass it; the plugin does not read it.
  const std::string& postUrl() const { return postUrl_; }
  void setPostUrl(std::string url) { postUrl_ = std::move(url); }
  // 0 Base64 data, 1 file URL, 2 the library's URL.
  int32_t returnType() const { return returnType_; }
  void setReturnType(int32_t type) { returnType_ = type; }
  const std::string& callbackId() const { return callbackId_; }
  void setCallbackId(std::string callbackId) { callbackId_ = std::move(callbackId); }
  const std::shared_ptr<plat::PopoverController>& popoverController() const { return popoverController_; }
  void setPopoverController(std::shared_ptr<plat::PopoverController> popover) {
    popoverController_ = std::move(popover);
  }
  plat::Size targetSize() const { return targetSize_; }
  void setTargetSize(plat::Size size) { targetSize_ = size; }
  bool correctOrientation() const { return correctOrientation_; }
  void setCorrectOrientation(bool correct) { correctOrientation_ = correct; }
  bool saveToPhotoAlbum() const { return saveToPhotoAlbum_; }
  void setSaveToPhotoAlbum(bool save) { saveToPhotoAlbum_ = save; }
  // 0 JPEG, 1 PNG.
  int32_t encodingType() const { return encodingType_; }
  void setEncodingType(int32_t type) { encodingType_ = type; }
  bool cropToSize() const { return cropToSize_; }
  void setCropToSize(bool crop) { cropToSize_ = crop; }
  std::shared_ptr<plat::WebView> webView() const { return webView_.lock(); }
  void setWebView(const std::shared_ptr<plat::WebView>& webView) { webView_ = webView; }
  bool popoverSupported() const { return popoverSupported_; }
  void setPopoverSupported(bool supported) { popoverSupported_ = supported; }
  bool usesGeolocation() const { return usesGeolocation_; }
  void setUsesGeolocation(bool uses) { usesGeolocation_ = uses; }

  // The picker shows full screen, without the status bar.
  bool prefersStatusBarHidden() override { return true; }
  // No child decides about the status bar: the picker does.
  plat::ViewController* childViewControllerForStatusBarHidden() const { return nullptr; }
  void viewWillAppear(bool animated) override;

 private:
  int64_t quality_ = 50;
  std::string postUrl_;
  int32_t returnType_ = 1;
  std::string callbackId_;
  std::shared_ptr<plat::PopoverController> popoverController_;
  plat::Size targetSize_;
  bool correctOrientation_ = false;
  bool saveToPhotoAlbum_ = false;
  int32_t encodingType_ = 0;
  bool cropToSize_ = false;
  std::weak_ptr<plat::WebView> webView_;
  bool popoverSupported_ = false;
  bool usesGeolocation_ = false;
};
