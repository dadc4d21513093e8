#pragma once
// One captured video frame as a capture output hands it over: the picture,
// when it was taken, and the attachments the camera adds (its Exif values).

#include <memory>

#include "platform/foundation/clock/clock.h"
#include "platform/foundation/value/value.h"
#include "platform/media/pixel_buffer.h"

namespace plat {

// The attachment that holds the camera's Exif dictionary, and its keys.
inline constexpr const char* kExifDictionaryKey = "{Exif}";
// An array of numbers; the first is the frame's ISO speed.
inline constexpr const char* kExifISOSpeedRatingsKey = "ISOSpeedRatings";
// APEX values: shutter speed (log2 of 1 / exposure time) and scene brightness.
inline constexpr const char* kExifShutterSpeedValueKey = "ShutterSpeedValue";
inline constexpr const char* kExifBrightnessValueKey = "BrightnessValue";
// Seconds.
inline constexpr const char* kExifExposureTimeKey = "ExposureTime";

// Immutable once made; shared between the camera and its clients on any thread.
class SampleBuffer {
 public:
  SampleBuffer(std::shared_ptr<PixelBuffer> imageBuffer, Duration presentationTimeStamp, Value attachments)
      : imageBuffer_(std::move(imageBuffer)), presentationTimeStamp_(presentationTimeStamp),
        attachments_(std::move(attachments)) {}

  // The picture; lock it before reading its pixels.
  const std::shared_ptr<PixelBuffer>& imageBuffer() const { return imageBuffer_; }
  // Time since the capture session started running.
  Duration presentationTimeStamp() const { return presentationTimeStamp_; }
  // The attachment under `key` ("{Exif}"), absent when there is none.
  const Value& attachment(std::string_view key) const { return attachments_[key]; }
  const Value& attachments() const { return attachments_; }

 private:
  std::shared_ptr<PixelBuffer> imageBuffer_;
  Duration presentationTimeStamp_;
  Value attachments_;
};

}  // namespace plat
