/*
 * Answers the scanner screens' shared questions and draws their blurred cover. The camera answer
 * is split into a pure decision, cameraUseFor(), and a wrapper that asks the device once and keeps
 * the result. The cover is made in steps, from window snapshot to bitmap to GPU blur and back to
 * an image, and each step can fail without losing the view.
 */
#include "cardscanner/CardEyeUtilities.h"

#include <mutex>

#include "cardscanner/CardEyeBitmapConversion.h"
#include "cardscanner/gpu/CardEyeGPUGaussianBlurFilter.h"
#include "cardscanner/video/CardEyeDevice.h"
#include "cardscanner/resources/CardEyeLocalizer.h"
#include "cardscanner/resources/CardEyeString.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/foundation/text/format.h"
#include "platform/ui/application.h"
#include "platform/ui/view_rendering.h"
#include "platform/ui/window.h"

namespace {

// The search resumes after the inserted text, so replacements are not scanned again: "a...b" with
// ".." turned to "." gives "a..b". An empty `from` would match for ever, so it must not be passed.
std::string replacedAll(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

CardEyeUtilities::CameraUse CardEyeUtilities::cameraUseFor(bool captureFrameworkPresent, bool hasVideoCamera) {
  if (!captureFrameworkPresent) return {false, "cardeye: AVFoundation not present -- can't use camera"};
  if (!hasVideoCamera) return {false, "cardeye: Video camera not present -- can't use camera"};
  return {true, nullptr};
}

bool CardEyeUtilities::canReadCardWithCamera() {
  static std::once_flag once;
  static bool canRead = false;
  // Threads that arrive during the first call wait here until the answer is stored, so none reads
  // canRead early.
  std::call_once(once, [] {
    // The platform's capture framework is always linked in; whether a camera
    // is there is the device's to say.
    const CameraUse use = cameraUseFor(true, CardEyeDevice::hasVideoCamera());
    if (use.logLine != nullptr) plat::log("%@", use.logLine);
    canRead = use.canRead;
  });
  return canRead;
}

std::string CardEyeUtilities::buildTag(std::string_view buildDate, std::string_view buildTime) {
  // A one-digit day is padded with a second blank, hence the second pass: "Dec  1 2014" becomes
  // "Dec..1.2014", then "Dec.1.2014".
  const std::string date = replacedAll(replacedAll(std::string(buildDate), " ", "."), "..", ".");
  return date + "-" + CardEyeString::md5(buildTime).substr(0, 4);
}

std::string CardEyeUtilities::libraryVersion() {
  return plat::format("%@ [%@]", kLibraryVersion, buildTag(kLibraryBuildDate, kLibraryBuildTime));
}

void CardEyeUtilities::preload() { CardEyeLocalizer::preload(); }

std::shared_ptr<plat::ImageView> CardEyeUtilities::blurredScreenImageView() {
  plat::ThreadChecker::mainThread().assertOnValidThread("CardEyeUtilities::blurredScreenImageView");
  plat::Window* window = plat::Application::sharedApplication().keyWindow();
  if (!window) return nullptr;
  const plat::Rect bounds = window->bounds();
  auto view = std::make_shared<plat::ImageView>(bounds);
  std::shared_ptr<plat::Image> snapshot = plat::renderView(*window);
  // From here on a failure returns the view without an image, so null still means that there was
  // no key window.
  if (!snapshot) return view;
  const CardEyeSize size{bounds.size.width, bounds.size.height};
  std::shared_ptr<CardEyeGPUGaussianBlurFilter> filter = CardEyeGPUGaussianBlurFilter::initWithSize(size);
  if (!filter) return view;
  std::shared_ptr<CardEyeBitmapImage> blurred = filter->processUIImage(CardEyeBitmapFromImage(*snapshot), size);
  if (!blurred) return view;
  // The buffer is read as four bytes per pixel, so the filter has to return RGBA.
  view->setImage(plat::Image::imageWithPixels(blurred->width, blurred->height, plat::Image::PixelFormat::Rgba8,
                                              blurred->pixels.data(), blurred->bytesPerRow));
  return view;
}
