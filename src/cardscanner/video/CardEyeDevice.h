#pragma once
// Questions about the hardware the scanner runs on: the model, whether it
// has a camera that films, and the screen's scale.

#include <string>

class CardEyeDevice {
 public:
  CardEyeDevice() = delete;

  // The system value of a sysctl name as text; empty when the system has none.
  static std::string getSysInfoByName(const char* name);
  // The "hw.machine" value ("iPhone7,2").
  static std::string platformName();
  static bool is3GS();
  // Every model but the 3GS is told the pixel format explicitly.
  static bool shouldSetPixelFormat();
  // The image picker offers the camera, and it films.
  static bool hasVideoCamera();
  // Main thread.
  static double imageScaleForCurrentDevice();
  static bool deviceUses2x();
};
