#pragma once
// Small shared services of the scanner's screens: whether the camera can be
// used at all, the library's version text, writing the resource bundle ahead of time, and the blurred snapshot
// that hides the screen while the application is inactive.

#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/image_view.h"

class CardEyeUtilities {
 public:
  // Whether the camera can scan cards: worked out once per process, from the
  // capture framework and the device's video camera; the reason for a no is
  // logged that once. Main thread.
  static bool canReadCardWithCamera();
  // The answer for what was found, and the line to log when it is no.
  struct CameraUse {
    bool canRead;
    const char* logLine;  // null when the camera can be used
  };
  static CameraUse cameraUseFor(bool captureFrameworkPresent, bool hasVideoCamera);

  static constexpr const char* kLibraryVersion = "4.0.0";
  // When and at what time this library was built, as the compiler writes them.
  static constexpr const char* kLibraryBuildDate = "Dec  1 2014";
  static constexpr const char* kLibraryBuildTime = "15:24:11";

  // "4.0.0 [Dec.1.2014-abcd]": the version and the build tag.
  static std::string libraryVersion();
  // The date with its blanks turned to single dots, a hyphen, and the first
  // four hexadecimal digits of the time's MD5.
  static std::string buildTag(std::string_view buildDate, std::string_view buildTime);

  // Writes the resource bundle out on the global queue.
  static void preload();

  // An image view over the key window's bounds showing the window's content
  // blurred on the GPU; null without a key window. Main thread.
  static std::shared_ptr<plat::ImageView> blurredScreenImageView();
};
