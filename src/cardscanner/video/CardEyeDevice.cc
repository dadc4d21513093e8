/*
 * Answers questions about the device by asking the platform anew on each call; nothing is cached.
 * The model checks build on one another, from the raw system value up to the pixel format
 * decision.
 */
#include "cardscanner/video/CardEyeDevice.h"

#include <algorithm>

#include "platform/device/device_profile.h"
#include "platform/media/image_picker_sources.h"
#include "platform/ui/screen.h"

std::string CardEyeDevice::getSysInfoByName(const char* name) {
  if (name == nullptr) return {};
  return plat::sysctlStringByName(name).value_or(std::string());
}

std::string CardEyeDevice::platformName() { return getSysInfoByName("hw.machine"); }

// A prefix test: "iPhone2,1" matches, "iPhone7,2" and "iPhone12,1" do not. An empty name does not
// match either, so an unknown model has its pixel format set.
bool CardEyeDevice::is3GS() { return platformName().rfind("iPhone2", 0) == 0; }

bool CardEyeDevice::shouldSetPixelFormat() { return !is3GS(); }

bool CardEyeDevice::hasVideoCamera() {
  if (!plat::isImagePickerSourceTypeAvailable(plat::ImagePickerSourceType::Camera)) return false;
  auto types = plat::availableMediaTypesForImagePickerSourceType(plat::ImagePickerSourceType::Camera);
  return std::find(types.begin(), types.end(), plat::kUTTypeMovie) != types.end();
}

double CardEyeDevice::imageScaleForCurrentDevice() { return plat::Screen::mainScreen().scale(); }

// True for any scale above 1, so a 3x screen counts as well.
bool CardEyeDevice::deviceUses2x() { return imageScaleForCurrentDevice() > 1.0; }
