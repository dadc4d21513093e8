/*
 * Plays the part of the system picker by taking the user's choices from a shared queue.
 * enqueueOutcome adds a choice, and a picker on screen takes one on a later turn of the main loop,
 * either when it appears or when a choice arrives. deliver turns the choice into media info
 * through mediaInfoFor and tells the delegate, and the Cancel button uses the same path. A choice
 * that cannot be turned into media info reaches the delegate as a cancel.
 */
#include "platform/ui/image_picker_controller.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "platform/foundation/files/file_operations.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/bind_weak.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/text/text.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/media/asset_library.h"
#include "platform/media/image_properties.h"
#include "platform/ui/view.h"

namespace plat {
namespace {

// The choices the user will make, in order: device-wide, as the user is.
std::deque<ImagePickerOutcome>& outcomeQueue() {
  static std::deque<ImagePickerOutcome> queue;
  return queue;
}

// The picker on screen, to which a newly queued choice goes.
std::weak_ptr<ImagePickerController>& showingPicker() {
  // Held weakly, so a picker destroyed while registered reads as none showing.
  static std::weak_ptr<ImagePickerController> picker;
  return picker;
}

// Exif orientations 1 to 8 and the image's own values.
Image::Orientation orientationFromExif(int64_t exif) {
  // Value 1 and numbers outside 1 to 8 take the default, Up.
  switch (exif) {
    case 2: return Image::Orientation::UpMirrored;
    case 3: return Image::Orientation::Down;
    case 4: return Image::Orientation::DownMirrored;
    case 5: return Image::Orientation::LeftMirrored;
    case 6: return Image::Orientation::Right;
    case 7: return Image::Orientation::RightMirrored;
    case 8: return Image::Orientation::Left;
    default: return Image::Orientation::Up;
  }
}

bool isImageFile(const std::filesystem::path& file) {
  // Lower-cased first, so "A.JPG" counts as an image too. mediaInfoFor treats every other
  // extension as a movie.
  const std::string ext = text::toLower(file.extension().string());
  return ext == ".jpg" || ext == ".jpeg" || ext == ".png";
}

// The part of the upright picture inside `rect` (pixels), upright.
std::shared_ptr<Image> uprightCrop(const Image& image, const Rect& rect) {
  const Size size = image.size();
  // Whole pixels only: a crop 100.6 wide gives an image 100 wide.
  auto context = BitmapContext::create(Size{std::floor(rect.size.width), std::floor(rect.size.height)}, 1);
  if (!context) return nullptr;
  // The whole picture is drawn shifted so that the crop's corner lands on the context's origin:
  // for a crop at (30, 20) it is drawn at (-30, -20), and what falls outside the context is cut
  // off.
  context->context().drawImage(image, Rect(-rect.origin.x, -rect.origin.y, size.width, size.height));
  return context->makeImage();
}

}  // namespace

ImagePickerController::ImagePickerController() = default;
ImagePickerController::~ImagePickerController() = default;

void ImagePickerController::enqueueOutcome(ImagePickerOutcome outcome) {
  outcomeQueue().push_back(std::move(outcome));
  if (auto picker = showingPicker().lock()) {
    // Posted rather than called, so the delegate does not run inside the caller's enqueue. The
    // weak binding does not keep the picker alive until then.
    RunLoop::main().post(bindWeak(std::weak_ptr<ImagePickerController>(picker),
                                  &ImagePickerController::takeQueuedOutcome));
  }
}

size_t ImagePickerController::pendingOutcomeCount() { return outcomeQueue().size(); }
void ImagePickerController::clearOutcomes() { outcomeQueue().clear(); }
bool ImagePickerController::isPickerShowing() { return !showingPicker().expired(); }

void ImagePickerController::loadView() {
  ViewController::loadView();
  const Rect bounds = view()->bounds();
  view()->setBackgroundColor(Color{0.08, 0.08, 0.1, 1});
  titleLabel_ = std::make_shared<Label>(Rect(0, 28, bounds.size.width, 30));
  titleLabel_->setTextAlignment(TextAlignment::Center);
  titleLabel_->setTextColor(Color::whiteColor());
  titleLabel_->setFont(Font::boldSystemFontOfSize(17));
  titleLabel_->setAutoresizingMask(kAutoresizingFlexibleWidth);
  view()->addSubview(titleLabel_);
  cancelButton_ = std::make_shared<Button>(Rect(8, 28, 80, 30), ButtonType::System);
  cancelButton_->setTitle("Cancel", kControlStateNormal);
  cancelButton_->setTitleColor(Color::whiteColor(), kControlStateNormal);
  view()->addSubview(cancelButton_);
  // Needs the picker to be owned by a shared_ptr already when its view loads; shared_from_this
  // throws otherwise.
  auto self = std::static_pointer_cast<ImagePickerController>(shared_from_this());
  cancelButton_->addTarget(self, &ImagePickerController::cancelTapped, kControlEventTouchUpInside);
}

void ImagePickerController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  // Runs before viewDidAppear reads title(), so a title the delegate sets here is the one shown.
  if (std::shared_ptr<ImagePickerControllerDelegate> target = delegate()) {
    target->navigationControllerWillShowViewController(*this, *this, animated);
  }
}

void ImagePickerController::viewDidAppear(bool animated) {
  ViewController::viewDidAppear(animated);
  static const char* const kTitles[] = {"Photos", "Camera", "Moments"};
  // Indexed by the source type's number, so the order of kTitles must follow that enum.
  titleLabel_->setText(title().empty() ? kTitles[static_cast<int>(sourceType_)] : title());
  showing_ = true;
  auto self = std::static_pointer_cast<ImagePickerController>(shared_from_this());
  showingPicker() = self;
  // Picks up a choice queued before the picker appeared, once the appearance calls have returned.
  RunLoop::main().post(bindWeak(std::weak_ptr<ImagePickerController>(self), &ImagePickerController::takeQueuedOutcome));
}

void ImagePickerController::viewWillDisappear(bool animated) {
  showing_ = false;
  // Another picker may have registered itself before this one disappears; its entry must stay.
  if (showingPicker().lock().get() == this) showingPicker().reset();
  ViewController::viewWillDisappear(animated);
}

void ImagePickerController::takeQueuedOutcome() {
  // One answer per showing: the presenter closes the picker after it.
  if (!showing_ || delivered_ || outcomeQueue().empty()) return;
  ImagePickerOutcome outcome = std::move(outcomeQueue().front());
  // Removed before delivery, so a delegate that looks at the queue no longer finds this choice.
  outcomeQueue().pop_front();
  deliver(outcome);
}

void ImagePickerController::cancelTapped(Control&) {
  if (delivered_) return;
  ImagePickerOutcome cancel;
  cancel.cancel = true;
  deliver(cancel);
}

void ImagePickerController::deliver(const ImagePickerOutcome& outcome) {
  // Set before the delegate runs and not cleared afterwards, so this picker object then ignores
  // the queue and its Cancel button. A direct call to deliver is not held back by it.
  delivered_ = true;
  std::shared_ptr<ImagePickerControllerDelegate> target = delegate();
  std::optional<ImagePickerMediaInfo> info;
  // Worked out before the delegate is checked, so a pick from elsewhere joins the library even
  // when nobody is listening.
  if (!outcome.cancel) info = mediaInfoFor(outcome);
  if (!target) return;
  auto self = std::static_pointer_cast<ImagePickerController>(shared_from_this());
  if (info) {
    target->imagePickerControllerDidFinishPickingMediaWithInfo(*self, *info);
  } else {
    target->imagePickerControllerDidCancel(*self);
  }
}

// Builds the info in steps, and any step that fails logs the reason and returns nothing, which
// deliver reports as a cancel.
std::optional<ImagePickerMediaInfo> ImagePickerController::mediaInfoFor(const ImagePickerOutcome& outcome) const {
  Error error;
  std::optional<Data> bytes = files::contentsOfFile(outcome.file, &error);
  if (!bytes) {
    logLine("Image picker: cannot read " + outcome.file.string() + ": " + error.localizedDescription());
    return std::nullopt;
  }
  const bool image = isImageFile(outcome.file);
  const std::string mediaType = image ? kUTTypeImage : kUTTypeMovie;
  // Checked before the library step, so a file of a type not shown is never added to the library.
  if (std::find(mediaTypes_.begin(), mediaTypes_.end(), mediaType) == mediaTypes_.end()) {
    logLine("Image picker: " + outcome.file.string() + " is not among the media it shows");
    return std::nullopt;
  }

  ImagePickerMediaInfo info;
  info.mediaType = mediaType;
  const bool fromLibrary = sourceType_ != ImagePickerSourceType::Camera;
  if (fromLibrary) {
    // A library item has its library URL; a file from elsewhere joins the library first.
    info.referenceURL = AssetLibrary::urlForAssetFile(outcome.file);
    if (!info.referenceURL) {
      std::string ext = text::toUpper(outcome.file.extension().string());
      // extension() includes the dot, so ".jpg" becomes "JPG"; a file without an extension passes
      // an empty string.
      if (!ext.empty()) ext.erase(0, 1);
      info.referenceURL = AssetLibrary().addAsset(*bytes, ext, &error);
      if (!info.referenceURL) {
        logLine("Image picker: cannot add the pick to the library: " + error.localizedDescription());
        return std::nullopt;
      }
    }
  }
  // A movie is handed over by URL alone, without decoding or editing.
  if (!image) {
    info.mediaURL = Url::fileUrl(std::filesystem::absolute(outcome.file));
    return info;
  }

  std::shared_ptr<Image> picture = Image::imageWithData(*bytes, 1, &error);
  if (!picture) {
    logLine("Image picker: cannot decode " + outcome.file.string() + ": " + error.localizedDescription());
    return std::nullopt;
  }
  std::optional<Value> properties = imagePropertiesFromData(*bytes);
  Image::Orientation orientation = Image::Orientation::Up;
  // The orientation given with the choice wins over the file's Exif value; with neither, the
  // picture is taken as upright.
  if (outcome.orientation) {
    orientation = *outcome.orientation;
  } else if (properties && (*properties)[kImagePropertyOrientation].isNumber()) {
    orientation = orientationFromExif((*properties)[kImagePropertyOrientation].integerValue());
  }
  // At scale 1 the size is in pixels, the unit in which editRect is given.
  info.originalImage = picture->withScaleAndOrientation(1, orientation);
  if (!fromLibrary && properties) info.mediaMetadata = *properties;
  if (allowsEditing_) {
    const Size upright = info.originalImage->size();
    Rect crop = outcome.editRect.value_or(Rect(0, 0, upright.width, upright.height));
    // Clipped to the picture: in a 400x300 one, a 100x100 crop at (350, 250) becomes 50x50.
    crop = crop.intersection(Rect(0, 0, upright.width, upright.height));
    // Under one pixel either way, uprightCrop would round down to an empty image; the pick then
    // goes out with only the original.
    if (crop.size.width >= 1 && crop.size.height >= 1) {
      info.cropRect = crop;
      info.editedImage = uprightCrop(*info.originalImage, crop);
    }
  }
  return info;
}

}  // namespace plat
