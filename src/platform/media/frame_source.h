#pragma once
// What a camera sees: a source of pictures asked for one frame at a time as
// the camera runs. Stands in for the lens and sensor: a test pattern, frames
// a program generates, or image files played at a rate.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/clock/clock.h"
#include "platform/foundation/value/error.h"
#include "platform/foundation/value/value.h"
#include "platform/media/pixel_buffer.h"

namespace plat {

inline constexpr const char* kFrameSourceErrorDomain = "FrameSourceErrorDomain";
// The folder or list holds no frame file.
inline constexpr int64_t kFrameSourceErrorNoFrames = 1;
// The frame rate is not a positive number.
inline constexpr int64_t kFrameSourceErrorBadRate = 2;

// One frame the camera is about to take.
struct FrameRequest {
  Duration time{0};         // since the capture session started running
  int64_t frameNumber = 0;  // counts the frames taken since then, from 0
  int width = 0;            // the capture size of the session's preset
  int height = 0;
  bool torchOn = false;  // the camera's torch lights the scene
  float torchLevel = 0;
};

struct CameraFrame {
  // NV12 (either range) or BGRA, of any size: the camera scales it to cover
  // the capture size and packs it in each output's format.
  std::shared_ptr<PixelBuffer> picture;
  // The frame's "{Exif}" attachment. Unset: the camera writes its own (see
  // CaptureDevice); an absent value: the frame has no Exif attachment; a
  // dictionary: taken as it is.
  std::optional<Value> exif;
};

class FrameSource {
 public:
  virtual ~FrameSource() = default;

  // Called on the camera's thread, one call at a time, for every frame the
  // camera takes. No value: there is no picture now and no frame is taken.
  virtual std::optional<CameraFrame> frameFor(const FrameRequest& request) = 0;

  // A still grey gradient, what a camera shows when nothing was set up.
  static std::shared_ptr<FrameSource> testPattern();

  using Generator = std::function<std::optional<CameraFrame>(const FrameRequest& request)>;
  // Frames made by a program (tests script a camera with one); the generator
  // runs on the camera's thread.
  static std::shared_ptr<FrameSource> generated(Generator generator);

  // Frame files shown in the order given, each for 1 / framesPerSecond of the
  // session's time, so a camera that falls behind skips frames as a real one
  // does. After the last file the playback starts over (`loop`) or the last
  // frame stays. Files: PNG or JPEG images (any size, scaled to cover the
  // capture size), or raw bi-planar video-range YCbCr frames named "*.nv12"
  // of exactly width × height × 3/2 bytes at the capture size. A file that
  // cannot be read when its turn comes is logged and the previous frame is
  // shown again. Null, with *error, when there are no files or the rate is
  // not positive.
  static std::shared_ptr<FrameSource> playingFiles(std::vector<std::filesystem::path> files, double framesPerSecond,
                                                   bool loop = true, Error* error = nullptr);
  // The frame files of a folder (extensions png, jpg, jpeg, nv12 in any
  // case), in name order; or one such file.
  static std::shared_ptr<FrameSource> playingPath(const std::filesystem::path& path, double framesPerSecond,
                                                  bool loop = true, Error* error = nullptr);
  // The frame files a folder holds, in name order (empty when none or no folder).
  static std::vector<std::filesystem::path> frameFilesInFolder(const std::filesystem::path& folder);
};

}  // namespace plat
