#pragma once
// The system's image picker: a screen that lets the user take a picture or
// choose one from the library and hands it to its delegate, or is cancelled.
// Here the user's choices are outcomes queued by the host or a test.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/url/url.h"
#include "platform/foundation/value/value.h"
#include "platform/graphics/image.h"
#include "platform/media/image_picker_sources.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/view_controller.h"

namespace plat {

enum class ImagePickerCameraDevice { Rear = 0, Front = 1 };

// What the user picked. Images and URLs are set as the source gives them:
// every pick has the media type and, for a picture, the original image; an
// edited image and its crop only when editing was allowed; the library's
// reference URL for library pictures; the media URL for a movie; the
// picture's metadata (the image I/O's properties) for camera pictures.
struct ImagePickerMediaInfo {
  std::string mediaType;
  std::shared_ptr<Image> originalImage;
  std::shared_ptr<Image> editedImage;
  std::optional<Rect> cropRect;
  std::optional<Url> referenceURL;
  std::optional<Url> mediaURL;
  Value mediaMetadata;
};

// One choice of the user, waiting for a picker to show.
struct ImagePickerOutcome {
  bool cancel = false;
  // An image file (PNG or JPEG) or, with another extension, a movie.
  std::filesystem::path file;
  // How the picture was held; absent: the file's own Exif orientation.
  std::optional<Image::Orientation> orientation;
  // The rectangle the user kept when editing (in the upright picture's
  // pixels); absent: the whole picture.
  std::optional<Rect> editRect;
};

class ImagePickerController;

class ImagePickerControllerDelegate {
 public:
  virtual ~ImagePickerControllerDelegate() = default;
  virtual void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePickerController& picker,
                                                                  const ImagePickerMediaInfo& info) = 0;
  virtual void imagePickerControllerDidCancel(ImagePickerController& picker) = 0;
  // The picker, a navigation controller of its own, is about to show one of
  // its pages (here the picker's one page is the picker itself); its title
  // is the delegate's to set.
  virtual void navigationControllerWillShowViewController(ViewController& navigationController,
                                                         ViewController& viewController, bool animated) {
    (void)navigationController;
    (void)viewController;
    (void)animated;
  }
};

// Held by shared_ptr. Main thread only. On screen it takes the first queued
// outcome, on the next turn of the main loop, and tells its delegate; the
// picker does not close itself (its presenter does). Its "Cancel" button
// cancels like a queued cancel.
class ImagePickerController : public ViewController {
 public:
  ImagePickerController();
  ~ImagePickerController() override;

  // Queues a choice for the next picker on screen (or the one showing).
  static void enqueueOutcome(ImagePickerOutcome outcome);
  static size_t pendingOutcomeCount();
  static void clearOutcomes();
  // True while a picker is on screen.
  static bool isPickerShowing();

  static bool isSourceTypeAvailable(ImagePickerSourceType sourceType) {
    return isImagePickerSourceTypeAvailable(sourceType);
  }
  static std::vector<std::string> availableMediaTypesForSourceType(ImagePickerSourceType sourceType) {
    return availableMediaTypesForImagePickerSourceType(sourceType);
  }

  ImagePickerSourceType sourceType() const { return sourceType_; }
  void setSourceType(ImagePickerSourceType sourceType) { sourceType_ = sourceType; }
  const std::vector<std::string>& mediaTypes() const { return mediaTypes_; }
  void setMediaTypes(std::vector<std::string> mediaTypes) { mediaTypes_ = std::move(mediaTypes); }
  bool allowsEditing() const { return allowsEditing_; }
  void setAllowsEditing(bool allowsEditing) { allowsEditing_ = allowsEditing; }
  ImagePickerCameraDevice cameraDevice() const { return cameraDevice_; }
  void setCameraDevice(ImagePickerCameraDevice device) { cameraDevice_ = device; }
  std::shared_ptr<ImagePickerControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<ImagePickerControllerDelegate> delegate) { delegate_ = std::move(delegate); }

  void loadView() override;
  // Lets the delegate title the page about to show.
  void viewWillAppear(bool animated) override;
  // The title shown is the page's title, or the source's name without one.
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<Button>& cancelButton() const { return cancelButton_; }

  // Tells the delegate about the outcome now (for the queue and the host).
  // A file that cannot be read is logged and counts as a cancel.
  void deliver(const ImagePickerOutcome& outcome);

 private:
  void takeQueuedOutcome();
  void cancelTapped(Control& sender);
  std::optional<ImagePickerMediaInfo> mediaInfoFor(const ImagePickerOutcome& outcome) const;

  ImagePickerSourceType sourceType_ = ImagePickerSourceType::PhotoLibrary;
  std::vector<std::string> mediaTypes_ = {kUTTypeImage};
  bool allowsEditing_ = false;
  ImagePickerCameraDevice cameraDevice_ = ImagePickerCameraDevice::Rear;
  std::weak_ptr<ImagePickerControllerDelegate> delegate_;
  std::shared_ptr<Label> titleLabel_;
  std::shared_ptr<Button> cancelButton_;
  bool showing_ = false;
  bool delivered_ = false;
};

}  // namespace plat
