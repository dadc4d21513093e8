/*
 * Lets the web page take or choose a picture through the platform's picker and answers with Base64
 * text or a URL. takePicture fills a picker from the command's arguments and keeps it in
 * pickerController_, which marks the request as running until answer() clears it and sends the
 * result. A chosen image passes through straightening, scaling and encoding; some JPEGs then wait
 * in data_ and metadata_ for a location callback before they go out. Picker, popover and location
 * callbacks are compared with the stored objects, so late ones from an earlier request are
 * ignored.
 */
#include "plugins/Camera/HBCamera.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <numbers>
#include <system_error>
#include <vector>

#include "bridge/HBBase64.h"
#include "bridge/HBBridgeHost.h"
#include "bridge/HBCollectionExtensions.h"
#include "bridge/HBCommandDelegate.h"
#include "bridge/HBViewController.h"
#include "platform/foundation/bundle/bundle.h"
#include "platform/foundation/files/file_operations.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/sandbox/sandbox.h"
#include "platform/foundation/text/format.h"
#include "platform/foundation/url/url.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/media/asset_library.h"
#include "platform/media/image_properties.h"
#include "platform/web/web_view.h"

namespace {

constexpr const char* kNoCameraMessage = "no camera available";
constexpr const char* kNoImageMessage = "no image selected";
constexpr const char* kNoAccessMessage = "has no access to assets";
constexpr const char* kScaleFailedMessage = "could not scale image";
constexpr const char* kCleanupFailedMessage = "One or more files failed to be deleted.";
constexpr const char* kGeolocationSetting = "camerausesgeolocation";
constexpr const char* kVideosTitleKey = "Videos title";

// Numbers the caller passes in the command. An encoding of 1 gives PNG and any other value JPEG; a
// return type of 2 gives the library URL, 1 a file URL, and any other value Base64 text.
constexpr int kEncodingPng = 1;
constexpr int kReturnLibraryUrl = 2;
constexpr int kReturnFileUrl = 1;

bool isPermittedArrowDirection(int64_t direction) {
  // Built once, as the set of directions a popover may point in.
  static const std::vector<int64_t> permitted = {
      plat::kPopoverArrowDirectionUp, plat::kPopoverArrowDirectionDown, plat::kPopoverArrowDirectionLeft,
      plat::kPopoverArrowDirectionRight, plat::kPopoverArrowDirectionAny};
  return std::find(permitted.begin(), permitted.end(), direction) != permitted.end();
}

// The Exif orientation that tells a reader how to turn the stored pixels.
int exifOrientation(plat::Image::Orientation orientation) {
  // The switch has no default, so a compiler can warn when an orientation is added. The return
  // after it covers a value outside the enumeration and means upright.
  switch (orientation) {
    case plat::Image::Orientation::Up: return 1;
    case plat::Image::Orientation::UpMirrored: return 2;
    case plat::Image::Orientation::Down: return 3;
    case plat::Image::Orientation::DownMirrored: return 4;
    case plat::Image::Orientation::LeftMirrored: return 5;
    case plat::Image::Orientation::Right: return 6;
    case plat::Image::Orientation::RightMirrored: return 7;
    case plat::Image::Orientation::Left: return 8;
  }
  return 1;
}

// The picture as JPEG, its orientation kept in the Exif data as the
// platform's JPEG representation does, so that a sideways camera picture
// still shows upright.
plat::Data jpegRepresentation(const plat::Image& image, double quality) {
  plat::Data jpeg = image.jpegData(quality);
  // An upright picture needs no orientation entry, and empty data means encoding failed, so there
  // is nothing to add one to. Callers must be ready for empty data.
  if (image.orientation() == plat::Image::Orientation::Up || jpeg.empty()) return jpeg;
  plat::Error error;
  std::optional<plat::Data> oriented = plat::imageDataWithProperties(
      jpeg, plat::Value::dictionary({{plat::kImagePropertyOrientation, exifOrientation(image.orientation())}}),
      &error);
  if (oriented) return std::move(*oriented);
  // The picture still goes out, as it is without its orientation.
  plat::logLine("Camera: could not write the picture's orientation: " + error.localizedDescription());
  return jpeg;
}

// A missing argument counts as false, so callers may leave off trailing options.
bool argumentIsTrue(const HBInvokedUrlCommand& command, size_t index) {
  return command.argumentAtIndex(index, plat::Value(false)).boolValue();
}

HBPluginResult errorResult(HBPluginResultStatus status, const std::string& message) {
  return HBPluginResult(status, plat::Value(message));
}

HBPluginResult okResult(const std::string& message) { return HBPluginResult(HBPluginResultStatusOK, plat::Value(message)); }

// The fix's time in UTC: "HH:mm:ss.SSSSSS" and "yyyy:MM:dd".
std::pair<std::string, std::string> gpsTimeAndDateStamps(plat::Date date) {
  // Rounding down, not towards zero, keeps the fraction at zero or above even for times before
  // 1970.
  const double seconds = std::floor(date.secondsSince1970);
  const auto micros = static_cast<long>(std::lround((date.secondsSince1970 - seconds) * 1e6));
  // Rounding can lift the fraction to a full second. For 10.9999997 the floor is 10 and micros is
  // 1000000, so whole becomes 11 and the modulo below prints .000000; without the carry the stamp
  // would be a second early.
  std::time_t whole = static_cast<std::time_t>(seconds) + (micros >= 1000000 ? 1 : 0);
  std::tm utc{};
  // A time the calendar cannot hold yields two empty strings, which gpsDictionary stores as they
  // are.
  if (!gmtime_r(&whole, &utc)) return {};
  char time[32];
  char day[16];
  std::snprintf(time, sizeof time, "%02d:%02d:%02d.%06ld", utc.tm_hour, utc.tm_min, utc.tm_sec, micros % 1000000);
  std::strftime(day, sizeof day, "%Y:%m:%d", &utc);
  return {time, day};
}

// The GPS dictionary of a fix: unsigned coordinates with their hemispheres
// (at the precision of a 32-bit float), the altitude with its side of the sea
// level, and when.
plat::Value gpsDictionary(const plat::Location& fix) {
  plat::Value gps = plat::Value::dictionary();
  const double latitude = fix.coordinate.latitude;
  const double longitude = fix.coordinate.longitude;
  // The sign moves into the reference letter and the number is stored unsigned: -33.5 becomes "S"
  // and 33.5. Exactly zero counts as north, and as east for the longitude.
  gps.set(plat::kImagePropertyGPSLatitudeRef, latitude < 0 ? "S" : "N");
  gps.set(plat::kImagePropertyGPSLatitude, static_cast<double>(static_cast<float>(std::fabs(latitude))));
  gps.set(plat::kImagePropertyGPSLongitudeRef, longitude < 0 ? "W" : "E");
  gps.set(plat::kImagePropertyGPSLongitude, static_cast<double>(static_cast<float>(std::fabs(longitude))));
  // A fix without an altitude carries NaN; both altitude entries are then left out. Otherwise "1"
  // marks a height below sea level, so -12 is stored as "1" and 12.
  if (!std::isnan(fix.altitude)) {
    gps.set(plat::kImagePropertyGPSAltitudeRef, fix.altitude < 0 ? "1" : "0");
    gps.set(plat::kImagePropertyGPSAltitude, std::fabs(fix.altitude));
  }
  const auto [time, day] = gpsTimeAndDateStamps(fix.timestamp);
  gps.set(plat::kImagePropertyGPSTimeStamp, time);
  gps.set(plat::kImagePropertyGPSDateStamp, day);
  return gps;
}

}  // namespace

// The strings are the action names under which commands reach the methods, so renaming one breaks
// the callers that use it.
HBCamera::HBCamera(const std::shared_ptr<plat::WebView>& webView) : HBPlugin(webView) {
  addAction("takePicture", &HBCamera::takePicture);
  addAction("cleanup", &HBCamera::cleanup);
  addAction("repositionPopover", &HBCamera::repositionPopover);
}

HBCamera::~HBCamera() = default;

bool HBCamera::usesGeolocation() const {
  // The delegate can be gone, in which case the setting counts as off.
  std::shared_ptr<HBCommandDelegate> delegate = commandDelegate();
  return delegate && HBViewController::settingIsTrue(delegate->settings()[kGeolocationSetting]);
}

bool HBCamera::popoverSupported() const { return plat::PopoverController::isSupported(); }

// Starts a request and returns before there is a picture; the result comes later through answer().
// Arguments by position: 0 quality, 1 return type, 2 source, 3 and 4 target width and height, 5
// encoding, 6 media type, 7 editing, 8 orientation correction, 9 saving to the album, 10 popover
// options, 11 camera device.
void HBCamera::takePicture(const HBInvokedUrlCommand& command) {
  const std::string callbackId = command.callbackId().value_or("");
  std::shared_ptr<HBCommandDelegate> delegate = commandDelegate();
  // Two requests at once would share the picker and could swap answers.
  if (pickerController_) {
    if (delegate) delegate->sendPluginResult(errorResult(HBPluginResultStatusError, kBusyMessage), callbackId);
    return;
  }
  // Set before the checks, so every way out from here has to clear it again: the source check
  // below does so itself, later ones through answer().
  setHasPendingOperation(true);
  const int64_t sourceTypeNumber = command.argumentAtIndex(2, plat::Value(1)).integerValue();
  const bool knownSource = sourceTypeNumber >= 0 && sourceTypeNumber <= 2;
  // An unknown number is replaced by 0 only to keep the cast within the enumeration. The test
  // below still refuses it, because it looks at knownSource first.
  const auto sourceType = static_cast<plat::ImagePickerSourceType>(knownSource ? sourceTypeNumber : 0);
  if (!knownSource || !plat::ImagePickerController::isSourceTypeAvailable(sourceType)) {
    plat::logLine(plat::format("Camera.getPicture: source type %lu not available.",
                               static_cast<unsigned long>(sourceTypeNumber)));
    if (delegate) delegate->sendPluginResult(errorResult(HBPluginResultStatusError, kNoCameraMessage), callbackId);
    setHasPendingOperation(false);
    return;
  }

  const bool allowsEdit = argumentIsTrue(command, 7);
  const plat::Value width = command.argumentAtIndex(3);
  const plat::Value height = command.argumentAtIndex(4);
  plat::Size targetSize;
  // Both sides must be numbers; with one missing, the target keeps its default size. The picture
  // is scaled later only if both sides are above zero.
  if (width.isNumber() && height.isNumber()) targetSize = plat::Size{width.doubleValue(), height.doubleValue()};
  const int64_t mediaType = command.argumentAtIndex(6, plat::Value(0)).integerValue();

  auto picker = std::make_shared<HBCameraPicker>();
  // From here on the request counts as running and further calls get the busy answer. A failure
  // after this point must go through answer(), or the plugin would stay busy.
  pickerController_ = picker;
  auto self = std::static_pointer_cast<HBCamera>(shared_from_this());
  // The plugin owns the picker, so the picker gets just a weak reference back; a strong one would
  // keep both alive. shared_from_this() requires that the plugin itself is held by a shared_ptr.
  picker->setDelegate(std::weak_ptr<plat::ImagePickerControllerDelegate>(self));
  picker->setSourceType(sourceType);
  picker->setAllowsEditing(allowsEdit);
  picker->setCallbackId(callbackId);
  picker->setTargetSize(targetSize);
  picker->setCropToSize(false);
  picker->setWebView(webView());
  picker->setPopoverSupported(popoverSupported());
  picker->setUsesGeolocation(usesGeolocation());
  picker->setCorrectOrientation(argumentIsTrue(command, 8));
  picker->setSaveToPhotoAlbum(argumentIsTrue(command, 9));
  picker->setEncodingType(static_cast<int32_t>(command.argumentAtIndex(5, plat::Value(0)).integerValue()));
  picker->setQuality(command.argumentAtIndex(0, plat::Value(50)).integerValue());
  picker->setReturnType(static_cast<int32_t>(command.argumentAtIndex(1, plat::Value(1)).integerValue()));

  auto host = std::dynamic_pointer_cast<plat::ViewController>(viewController());
  if (sourceType != plat::ImagePickerSourceType::Camera) {
    // Media type 2 offers whatever the source has, 1 movies, and any other value still images. The
    // camera branch ignores this argument and takes still images.
    if (mediaType == 2) {
      picker->setMediaTypes(plat::ImagePickerController::availableMediaTypesForSourceType(sourceType));
    } else {
      picker->setMediaTypes({mediaType == 1 ? plat::kUTTypeMovie : plat::kUTTypeImage});
    }
    // The popover hangs on the web view's surroundings and needs no host, which is why this path
    // leaves before the host is checked.
    if (picker->popoverSupported()) {
      displayPopover(command.argumentAtIndex(10));
      return;
    }
  } else {
    picker->setMediaTypes({plat::kUTTypeImage});
    const int64_t device = command.argumentAtIndex(11, plat::Value(0)).integerValue();
    picker->setCameraDevice(device == 1 ? plat::ImagePickerCameraDevice::Front : plat::ImagePickerCameraDevice::Rear);
  }
  if (!host) {
    plat::logLine("Camera: there is no screen to show the picker on");
    answer(errorResult(HBPluginResultStatusError, kNoCameraMessage));
    return;
  }
  host->presentViewController(picker, true);
}

// Serves both the first showing and repositionPopover. An existing popover is used again and
// presented with the new rectangle, so moving it does not lose the picker inside.
void HBCamera::displayPopover(const plat::Value& options) {
  if (!pickerController_) return;
  // These values hold when no options dictionary is given; the same numbers fill in for single
  // keys missing from one.
  int64_t x = 0, y = 32, width = 320, height = 480, arrowDirection = plat::kPopoverArrowDirectionAny;
  if (options.isDictionary()) {
    x = integerValueForKey(options, "x", 0);
    y = integerValueForKey(options, "y", 32);
    width = integerValueForKey(options, "width", 320);
    height = integerValueForKey(options, "height", 480);
    arrowDirection = integerValueForKey(options, "arrowDir", plat::kPopoverArrowDirectionAny);
    // The number comes from the caller and is cast to an enumeration below, so one outside the
    // permitted set is replaced by "any".
    if (!isPermittedArrowDirection(arrowDirection)) arrowDirection = plat::kPopoverArrowDirectionAny;
  }
  std::shared_ptr<plat::PopoverController> popover = pickerController_->popoverController();
  if (!popover) {
    popover = std::make_shared<plat::PopoverController>(pickerController_);
    pickerController_->setPopoverController(popover);
  }
  auto self = std::static_pointer_cast<HBCamera>(shared_from_this());
  popover->setDelegate(std::weak_ptr<plat::PopoverControllerDelegate>(self));
  std::shared_ptr<plat::WebView> web = webView();
  // The rectangle is measured in the web view's superview, so the web view must already be placed
  // in a view hierarchy. If it is not, the request ends here with an error.
  plat::View* anchor = web && web->view() ? web->view()->superview() : nullptr;
  if (!anchor) {
    plat::logLine("Camera: the web view is on no screen to show the picker beside");
    answer(errorResult(HBPluginResultStatusError, kNoCameraMessage));
    return;
  }
  popover->presentPopoverFromRect(plat::Rect(double(x), double(y), double(width), double(height)), *anchor,
                                  static_cast<plat::PopoverArrowDirection>(arrowDirection), true);
}

void HBCamera::repositionPopover(const HBInvokedUrlCommand& command) {
  // Without a visible popover the call does nothing and sends no result. That includes the wait
  // for a position, since closePicker has already dropped the popover by then.
  if (pickerController_ && pickerController_->popoverController() &&
      pickerController_->popoverController()->isPopoverVisible()) {
    displayPopover(command.argumentAtIndex(0));
  }
}

// Takes the picker off the screen but leaves pickerController_ set, because its options are still
// needed to process the picture and to answer.
void HBCamera::closePicker(HBCameraPicker& picker) {
  if (picker.popoverSupported() && picker.popoverController()) {
    picker.popoverController()->dismissPopoverAnimated(true);
    // With the delegate removed, a later dismissal notice cannot reach
    // popoverControllerDidDismissPopover, which would answer the request as if no image had been
    // chosen.
    picker.popoverController()->setDelegate({});
    picker.setPopoverController(nullptr);
  } else if (plat::ViewController* presenter = picker.presentingViewController()) {
    presenter->dismissViewController(true);
  }
}

// The common end of a request once a picker exists. It may release the picker, so callers must not
// touch references to it afterwards; they return straight away.
void HBCamera::answer(const HBPluginResult& result) {
  // The picker moves to a local and the state is cleared before the result is sent, so a request
  // started in response finds the plugin idle. The local keeps the callback id readable.
  std::shared_ptr<HBCameraPicker> picker = std::move(pickerController_);
  pickerController_ = nullptr;
  data_.reset();
  metadata_ = plat::Value();
  setHasPendingOperation(false);
  // A second call finds no picker and sends nothing, so one request gets at most one answer.
  if (!picker) return;
  if (std::shared_ptr<HBCommandDelegate> delegate = commandDelegate()) {
    delegate->sendPluginResult(result, picker->callbackId());
  }
}

void HBCamera::imagePickerControllerDidFinishPickingMediaWithInfo(plat::ImagePickerController& picker,
                                                                  const plat::ImagePickerMediaInfo& info) {
  // Only the running request's picker answers.
  if (&picker != pickerController_.get()) return;
  // Valid until answer() runs, which gives up the plugin's hold on the picker.
  HBCameraPicker& cameraPicker = *pickerController_;
  closePicker(cameraPicker);

  // Movies go back as the URL the picker supplies, or an empty string without one, whatever return
  // type was asked for.
  if (info.mediaType != plat::kUTTypeImage) {
    answer(okResult(info.mediaURL ? info.mediaURL->absoluteString() : ""));
    return;
  }
  // The library URL names the stored original, so editing, scaling, encoding and saving to the
  // album are all skipped.
  if (cameraPicker.returnType() == kReturnLibraryUrl) {
    answer(okResult(info.referenceURL ? info.referenceURL->absoluteString() : ""));
    return;
  }

  std::shared_ptr<plat::Image> image =
      cameraPicker.allowsEditing() && info.editedImage ? info.editedImage : info.originalImage;
  if (!image) {
    answer(errorResult(HBPluginResultStatusError, kNoImageMessage));
    return;
  }
  // Straightening comes before scaling, so the target box is applied to the upright picture.
  // Either step can return null, and both failures end in the same scaling error below.
  if (cameraPicker.correctOrientation()) image = imageCorrectedForCaptureOrientation(*image);
  const plat::Size target = cameraPicker.targetSize();
  const bool scales = target.width > 0 && target.height > 0;
  if (image && scales) image = imageByScalingNotCroppingForSize(image, target);
  if (!image) {
    answer(errorResult(HBPluginResultStatusError, kScaleFailedMessage));
    return;
  }

  plat::Data data;
  if (cameraPicker.encodingType() == kEncodingPng) {
    data = image->pngData();
  } else {
    // A picture nobody edited, scaled or straightened is encoded at full quality and the requested
    // quality is ignored. Otherwise the percentage becomes a fraction: 50 gives 0.5.
    const bool untouched = !cameraPicker.allowsEditing() && !scales && !cameraPicker.correctOrientation();
    data = jpegRepresentation(*image, untouched ? 1.0 : double(cameraPicker.quality()) / 100.0);
    // A camera picture that was edited, scaled or straightened waits for the
    // device's position when the application asks for it.
    if (!untouched && cameraPicker.usesGeolocation() && info.mediaMetadata.isDictionary()) {
      // Nothing is answered yet. The picker stays stored, so new requests are refused as busy
      // until a location callback finishes this one, and the album copy is made there too.
      waitForPosition(std::move(data), info.mediaMetadata);
      return;
    }
  }

  if (cameraPicker.saveToPhotoAlbum()) {
    plat::Error error;
    // The album gets a full-quality JPEG even when the caller asked for PNG or a lower quality. A
    // failed save is logged and does not change the answer.
    if (!plat::AssetLibrary().addAsset(jpegRepresentation(*image, 1.0), "JPG", &error)) {
      plat::logLine("Camera: could not save the picture to the album: " + error.localizedDescription());
    }
  }
  answer(resultForData(data, cameraPicker));
}

// Wraps the bare image in a media info and hands it to the main handler, so both callbacks share
// one path. The last parameter is not used.
void HBCamera::imagePickerControllerDidFinishPickingImage(plat::ImagePickerController& picker,
                                                          const std::shared_ptr<plat::Image>& image,
                                                          const plat::Value&) {
  plat::ImagePickerMediaInfo info;
  info.mediaType = plat::kUTTypeImage;
  info.originalImage = image;
  imagePickerControllerDidFinishPickingMediaWithInfo(picker, info);
}

HBPluginResult HBCamera::resultForData(const plat::Data& data, const HBCameraPicker& picker) const {
  if (picker.returnType() != kReturnFileUrl) return okResult(base64EncodedString(data));
  const std::string path =
      nextTemporaryPath(picker.encodingType() == kEncodingPng ? "png" : "jpg");
  plat::Error error;
  // The write is atomic, so a failure does not leave a half-written picture under the returned
  // name. The caller then gets an I/O error with the system's text.
  if (!plat::files::writeAtomically(path, data, &error)) {
    return errorResult(HBPluginResultStatusIOError, error.localizedDescription());
  }
  return okResult(plat::Url::fileUrl(path).absoluteString());
}

// Counts up from 1 on each call and takes the first free name: the prefix followed by 001.jpg,
// then 002.jpg if that exists. Numbers freed by cleanup are used again, so an old URL may later
// point to a different picture.
std::string HBCamera::nextTemporaryPath(const std::string& extension) {
  const std::filesystem::path folder = plat::Sandbox::current().temporaryDirectory().lexically_normal();
  for (int number = 1;; ++number) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%03d.%s", kTemporaryFilePrefix, number, extension.c_str());
    std::error_code ec;
    // The error_code form does not throw. If the check itself fails, the file counts as absent and
    // the loop ends; the write that follows then reports the real problem.
    if (!std::filesystem::exists(folder / name, ec)) return (folder / name).string();
  }
}

void HBCamera::imagePickerControllerDidCancel(plat::ImagePickerController& picker) {
  if (&picker != pickerController_.get()) return;
  if (plat::ViewController* presenter = picker.presentingViewController()) presenter->dismissViewController(true);
  if (pickerController_->popoverController()) {
    pickerController_->popoverController()->dismissPopoverAnimated(true);
    pickerController_->popoverController()->setDelegate({});
  }
  // The same callback arrives whether the user backed out or had no access to the library, so the
  // authorization status decides which message the caller sees.
  const bool authorised = plat::AssetLibrary::authorizationStatus() == plat::AssetLibrary::AuthorizationStatus::Authorized;
  answer(errorResult(HBPluginResultStatusError, authorised ? kNoImageMessage : kNoAccessMessage));
}

void HBCamera::navigationControllerWillShowViewController(plat::ViewController& navigationController,
                                                          plat::ViewController& viewController, bool) {
  // The picker is itself a navigation controller, so it arrives here as one; other navigation
  // controllers are left alone.
  auto* picker = dynamic_cast<plat::ImagePickerController*>(&navigationController);
  if (!picker) return;
  const std::vector<std::string>& types = picker->mediaTypes();
  // The title is replaced only if the picker offers no still images, as with media type 1.
  if (std::find(types.begin(), types.end(), plat::kUTTypeImage) != types.end()) return;
  // The bundle answers the key itself when no table has it; the title is
  // empty then.
  std::shared_ptr<plat::Bundle> bundle = plat::Bundle::mainBundle();
  std::string title = bundle ? bundle->localizedString(kVideosTitleKey) : std::string();
  if (title == kVideosTitleKey) title.clear();
  viewController.setTitle(std::move(title));
}

void HBCamera::popoverControllerDidDismissPopover(plat::PopoverController& popover) {
  popover.dismissPopoverAnimated(true);
  popover.setDelegate({});
  // Dismissing the popover without a choice ends the request, so the caller is told that no image
  // was selected. The popover is dropped from the picker before answer() lets go of the picker.
  if (pickerController_ && pickerController_->popoverController().get() == &popover) {
    pickerController_->setPopoverController(nullptr);
    answer(errorResult(HBPluginResultStatusError, kNoImageMessage));
    return;
  }
  // For a popover that is not the current one, the pending flag is simply brought back in line
  // with whether a picker is stored.
  setHasPendingOperation(pickerController_ != nullptr);
}

void HBCamera::cleanup(const HBInvokedUrlCommand& command) {
  const std::filesystem::path folder = plat::Sandbox::current().temporaryDirectory();
  // Paths are gathered first and deleted afterwards, since removing entries during the walk could
  // upset the directory iterator.
  std::vector<std::filesystem::path> doomed;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // The test is on the path relative to the temporary folder, so the prefix must begin its first
    // component. A file with the prefix inside an unrelated subfolder is kept.
    if (it->path().lexically_relative(folder).string().rfind(kTemporaryFilePrefix, 0) == 0) {
      doomed.push_back(it->path());
      // A matching folder goes as a whole.
      if (it->is_directory()) it.disable_recursion_pending();
    }
  }
  bool failed = false;
  for (const std::filesystem::path& path : doomed) {
    plat::Error error;
    // One failed deletion does not stop the others; the caller gets a single error at the end, and
    // the log names each path that failed.
    if (!plat::files::removeItem(path, &error)) {
      plat::logLine("Failed to delete: " + path.string() + " (error: " + error.description() + ")");
      failed = true;
    }
  }
  if (std::shared_ptr<HBCommandDelegate> delegate = commandDelegate()) {
    delegate->sendPluginResult(failed ? errorResult(HBPluginResultStatusIOError, kCleanupFailedMessage)
                                      : HBPluginResult(HBPluginResultStatusOK, plat::Value()),
                               command.callbackId());
  }
}

// Redraws the picture with its turn applied to the pixels, so it shows upright without an
// orientation entry. Returns null if no drawing context can be made.
std::shared_ptr<plat::Image> HBCamera::imageCorrectedForCaptureOrientation(const plat::Image& image) {
  double rotation = 0;
  bool perpendicular = false;
  switch (image.orientation()) {
    case plat::Image::Orientation::Down: rotation = std::numbers::pi; break;
    case plat::Image::Orientation::Left:
      rotation = -std::numbers::pi / 2;
      perpendicular = true;
      break;
    case plat::Image::Orientation::Right:
      rotation = std::numbers::pi / 2;
      perpendicular = true;
      break;
    default: break;
  }
  const plat::Size size = image.size();
  auto context = plat::BitmapContext::create(size, 1);
  if (!context) return nullptr;
  plat::GraphicsContext& g = context->context();
  // Moving the origin to the centre makes the rotation turn the picture about its middle. The
  // drawing rectangle below is centred on the origin for the same reason.
  g.translateCTM(size.width / 2, size.height / 2);
  // Positive angles turn clockwise here, with y growing downwards: no flip.
  g.rotateCTM(rotation);
  // For a quarter turn the sides are swapped, because the rectangle is laid out before the
  // rotation. A picture of 300 × 400 marked Right is drawn as 400 × 300 and, once turned, fills
  // the 300 × 400 canvas.
  const float w = static_cast<float>(perpendicular ? size.height : size.width);
  const float h = static_cast<float>(perpendicular ? size.width : size.height);
  // Relabelled as Up, the stored pixels are drawn as they lie and the turn comes from the context
  // alone; otherwise the orientation could be applied twice.
  const auto bitmap = image.withScaleAndOrientation(image.scale(), plat::Image::Orientation::Up);
  g.drawImage(*bitmap, plat::Rect(-w / 2.0, -h / 2.0, w, h));
  return context->makeImage();
}

std::shared_ptr<plat::Image> HBCamera::imageByScalingNotCroppingForSize(const std::shared_ptr<plat::Image>& image,
                                                                        plat::Size targetSize) {
  const plat::Size size = image->size();
  if (size == targetSize) return image;
  // The smaller factor makes the whole picture fit. For 4000 × 3000 into 1000 × 1000 the factors
  // are 0.25 and 0.333, so the result is 1000 × 750. Smaller pictures are enlarged: 100 × 50 into
  // 300 × 300 gives 300 × 150.
  const double factor = std::min(targetSize.width / size.width, targetSize.height / size.height);
  // The inner minimum stops floating-point error from passing the target, and truncation gives the
  // canvas whole pixels.
  const plat::Size scaled{std::trunc(std::min(size.width * factor, targetSize.width)),
                          std::trunc(std::min(size.height * factor, targetSize.height))};
  auto context = plat::BitmapContext::create(scaled, 1);
  if (!context) {
    plat::logLine("could not scale image");
    return nullptr;
  }
  context->context().drawImage(*image, plat::Rect(0, 0, scaled.width, scaled.height));
  return context->makeImage();
}

std::shared_ptr<plat::Image> HBCamera::imageByScalingAndCroppingForSize(const std::shared_ptr<plat::Image>& image,
                                                                        plat::Size targetSize) {
  const plat::Size size = image->size();
  if (size == targetSize) return image;
  const double widthFactor = targetSize.width / size.width;
  const double heightFactor = targetSize.height / size.height;
  // The larger factor fills the target and lets the longer side overhang. For 4000 × 3000 into
  // 1000 × 1000 the factor is 0.333, the drawing is about 1333 × 1000, and origin.x is about -167,
  // so both sides are cut equally.
  const double factor = std::max(widthFactor, heightFactor);
  const plat::Size scaled{size.width * factor, size.height * factor};
  plat::Point origin{0, 0};
  if (widthFactor > heightFactor) {
    origin.y = (targetSize.height - scaled.height) / 2;
  } else if (widthFactor < heightFactor) {
    origin.x = (targetSize.width - scaled.width) / 2;
  }
  auto context = plat::BitmapContext::create(targetSize, 1);
  if (!context) {
    plat::logLine("could not scale image");
    return nullptr;
  }
  context->context().drawImage(*image, plat::Rect(origin.x, origin.y, scaled.width, scaled.height));
  return context->makeImage();
}

// Parks the encoded picture until the location manager reports. Of the picker's metadata just the
// Exif part is kept; the GPS part is added when a fix arrives.
void HBCamera::waitForPosition(plat::Data data, const plat::Value& mediaMetadata) {
  data_ = std::move(data);
  metadata_ = plat::Value::dictionary();
  const plat::Value& exif = mediaMetadata[plat::kImagePropertyExifDictionary];
  if (exif.isDictionary()) metadata_.set(plat::kImagePropertyExifDictionary, exif);
  plat::LocationManager& manager = ensureLocationManager();
  if (plat::LocationManager::instancesRespondToRequestAuthorization()) {
    std::weak_ptr<plat::LocationManager> weakManager = locationManager_;
    // The permission request runs from the main loop after the current callback has returned. The
    // timer holds the manager weakly, since it may have been dropped by then.
    plat::RunLoop::main().addTimer(plat::Duration::zero(), [weakManager] {
      if (std::shared_ptr<plat::LocationManager> strong = weakManager.lock()) strong->requestWhenInUseAuthorization();
    });
  }
  manager.startUpdatingLocation();
}

plat::LocationManager& HBCamera::ensureLocationManager() {
  if (!locationManager_) {
    locationManager_ = plat::LocationManager::create();
    locationManager_->setDesiredAccuracy(plat::kLocationAccuracyNearestTenMeters);
    locationManager_->setDelegate(std::static_pointer_cast<HBCamera>(shared_from_this()));
  }
  return *locationManager_;
}

// Requires a manager to be present; both callers have just matched theirs against it. Clearing the
// member first means a callback arriving during the stop fails that match and is ignored.
void HBCamera::dropLocationManager() {
  std::shared_ptr<plat::LocationManager> manager = std::move(locationManager_);
  locationManager_ = nullptr;
  manager->stopUpdatingLocation();
  manager->setDelegate({});
}

void HBCamera::locationManagerDidUpdateToLocation(plat::LocationManager& manager, const plat::Location& newLocation,
                                                  const std::optional<plat::Location>&) {
  // The first fix settles the request: the manager is dropped at once, so later updates do not
  // match and cannot answer again.
  if (&manager != locationManager_.get()) return;
  dropLocationManager();
  if (!metadata_.isDictionary()) metadata_ = plat::Value::dictionary();
  metadata_.set(plat::kImagePropertyGPSDictionary, gpsDictionary(newLocation));
  imagePickerControllerReturnImageResult();
}

void HBCamera::locationManagerDidFailWithError(plat::LocationManager& manager, const plat::Error& error) {
  if (&manager != locationManager_.get()) return;
  plat::logLine("Camera: the picture goes without its position: " + error.localizedDescription());
  dropLocationManager();
  // A missing position does not fail the request; the picture goes out with whatever Exif data was
  // kept.
  imagePickerControllerReturnImageResult();
}

void HBCamera::imagePickerControllerReturnImageResult() {
  if (!pickerController_ || !data_) return;
  // A working copy, because answer() resets data_. If the metadata cannot be written, this copy is
  // still the plain picture and is sent as it is.
  plat::Data data = *data_;
  if (metadata_.isDictionary()) {
    plat::Error error;
    std::optional<plat::Data> withMetadata = plat::imageDataWithProperties(data, metadata_, &error);
    if (withMetadata) {
      data = std::move(*withMetadata);
    } else {
      plat::logLine("Camera: could not write the picture's metadata: " + error.localizedDescription());
    }
  }
  if (pickerController_->saveToPhotoAlbum()) {
    plat::Error error;
    // PNG pictures do not take the waiting path, so the data here is JPEG and the extension fits.
    // Unlike the direct path, the album receives the same bytes as the caller.
    if (!plat::AssetLibrary().addAsset(data, "JPG", &error)) {
      plat::logLine("Camera: could not save the picture to the album: " + error.localizedDescription());
    }
  }
  answer(resultForData(data, *pickerController_));
}
