#pragma once
// The page's camera: takes a picture or picks one (or a movie) from the
// library through the system picker, and answers with Base64 data, the URL
// of a temporary file or the library's URL; scales, straightens, saves to the
// album and, when the setting asks, adds the position to camera pictures.

#include <memory>
#include <optional>
#include <string>

#include "bridge/HBPlugin.h"
#include "bridge/HBPluginResult.h"
#include "platform/foundation/value/value.h"
#include "platform/graphics/image.h"
#include "platform/location/location_manager.h"
#include "plugins/Camera/HBCameraPicker.h"

// Held by std::shared_ptr (the picker and popover hold it weakly as their
// delegate). Main thread only. One request at a time: from takePicture to its
// answer the plugin is busy, and a second request is refused.
class HBCamera : public HBPlugin,
                 public plat::ImagePickerControllerDelegate,
                 public plat::PopoverControllerDelegate,
                 public plat::LocationManagerDelegate {
 public:
  // Temporary files: <tmp>/hb_photo_001.jpg, …
  static constexpr const char* kTemporaryFilePrefix = "hb_photo_";
  // The answer to a request made while another is running.
  static constexpr const char* kBusyMessage = "another picture request is pending";

  explicit HBCamera(const std::shared_ptr<plat::WebView>& webView);
  ~HBCamera() override;

  // Arguments: quality, destinationType, sourceType, targetWidth,
  // targetHeight, encodingType, mediaType, allowsEditing,
  // correctOrientation, saveToPhotoAlbum, popover options, cameraDirection.
  void takePicture(const HBInvokedUrlCommand& command);
  // Deletes the temporary files of this plugin.
  void cleanup(const HBInvokedUrlCommand& command);
  // Arguments: [popover options]. Moves the showing popover.
  void repositionPopover(const HBInvokedUrlCommand& command);

  bool usesGeolocation() const;
  bool popoverSupported() const;
  // Shows the picker in its popover at the options' rectangle ("x", "y",
  // "width", "height", "arrowDir").
  void displayPopover(const plat::Value& options);

  // The picture turned upright (at scale 1).
  static std::shared_ptr<plat::Image> imageCorrectedForCaptureOrientation(const plat::Image& image);
  // Scaled to fit inside the size, keeping its aspect; null when it cannot be drawn.
  static std::shared_ptr<plat::Image> imageByScalingNotCroppingForSize(const std::shared_ptr<plat::Image>& image,
                                                                       plat::Size targetSize);
  // Scaled to fill the size, keeping its aspect, and cut to it.
  static std::shared_ptr<plat::Image> imageByScalingAndCroppingForSize(const std::shared_ptr<plat::Image>& image,
                                                                       plat::Size targetSize);

  void imagePickerControllerDidFinishPickingMediaWithInfo(plat::ImagePickerController& picker,
                                                          const plat::ImagePickerMediaInfo& info) override;
  // The older form of a finished pick: the image alone, as the unedited
  // picture (the editing information is not read).
  void imagePickerControllerDidFinishPickingImage(plat::ImagePickerController& picker,
                                                  const std::shared_ptr<plat::Image>& image,
                                                  const plat::Value& editingInfo);
  void imagePickerControllerDidCancel(plat::ImagePickerController& picker) override;
  // A picker that shows no pictures titles its pages with the bundle's
  // localised "Videos title" (empty without one).
  void navigationControllerWillShowViewController(plat::ViewController& navigationController,
                                                  plat::ViewController& viewController, bool animated) override;
  void popoverControllerDidDismissPopover(plat::PopoverController& popover) override;

  // Finishes a picture that waited for its position: writes the metadata
  // into it, saves and answers.
  void imagePickerControllerReturnImageResult();

  // A camera picture waiting for its position gets the first fix as its GPS
  // metadata, or none when the position cannot be had.
  void locationManagerDidUpdateToLocation(plat::LocationManager& manager, const plat::Location& newLocation,
                                          const std::optional<plat::Location>& oldLocation) override;
  void locationManagerDidFailWithError(plat::LocationManager& manager, const plat::Error& error) override;
  // Made on first use, to the nearest ten metres; dropped once a position
  // arrived or failed. Null while no picture waits.
  const std::shared_ptr<plat::LocationManager>& locationManager() const { return locationManager_; }

  const std::shared_ptr<HBCameraPicker>& pickerController() const { return pickerController_; }
  const plat::Value& metadata() const { return metadata_; }
  const std::optional<plat::Data>& data() const { return data_; }

 private:
  // Sends the request's one answer and ends it.
  void answer(const HBPluginResult& result);
  // Closes the picker: its popover, or its presentation.
  void closePicker(HBCameraPicker& picker);
  // The answer for encoded picture bytes: saved to a temporary file or as Base64.
  HBPluginResult resultForData(const plat::Data& data, const HBCameraPicker& picker) const;
  // The first free <tmp>/hb_photo_NNN.<ext>.
  static std::string nextTemporaryPath(const std::string& extension);
  // Keeps the encoded camera picture and its Exif data and asks for the
  // device's position, which finishes it.
  void waitForPosition(plat::Data data, const plat::Value& mediaMetadata);
  plat::LocationManager& ensureLocationManager();
  void dropLocationManager();

  std::shared_ptr<HBCameraPicker> pickerController_;
  plat::Value metadata_;
  std::optional<plat::Data> data_;
  std::shared_ptr<plat::LocationManager> locationManager_;
};
