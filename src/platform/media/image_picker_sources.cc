/*
 * Answers from the current camera list, looked up anew on each call: the camera counts as
 * available while a video device is listed, other sources at once.
 */
#include "platform/media/image_picker_sources.h"

#include "platform/media/capture_device.h"

namespace plat {

bool isImagePickerSourceTypeAvailable(ImagePickerSourceType sourceType) {
  if (sourceType != ImagePickerSourceType::Camera) return true;
  return !CaptureDevice::devicesWithMediaType(kMediaTypeVideo).empty();
}

std::vector<std::string> availableMediaTypesForImagePickerSourceType(ImagePickerSourceType sourceType) {
  if (!isImagePickerSourceTypeAvailable(sourceType)) return {};
  return {kUTTypeImage, kUTTypeMovie};
}

}  // namespace plat
