#pragma once
// Interface and device orientations with the platform's numbers, and the
// orientation masks that view controllers answer rotation questions with.

namespace plat {

// 1 portrait, 2 upside down, 3 landscape right, 4 landscape left.
enum class InterfaceOrientation {
  Unknown = 0,
  Portrait = 1,
  PortraitUpsideDown = 2,
  LandscapeRight = 3,
  LandscapeLeft = 4,
};

// The device's physical orientation. Its landscape values have the same
// numbers as the interface orientations they allow (a device held landscape
// left shows the interface landscape right, both 3).
enum class DeviceOrientation {
  Unknown = 0,
  Portrait = 1,
  PortraitUpsideDown = 2,
  LandscapeLeft = 3,
  LandscapeRight = 4,
  FaceUp = 5,
  FaceDown = 6,
};

// Bit (1 << orientation) for each allowed orientation: all four are 30.
using InterfaceOrientationMask = unsigned;
inline constexpr InterfaceOrientationMask kInterfaceOrientationMaskPortrait = 1u << 1;
inline constexpr InterfaceOrientationMask kInterfaceOrientationMaskPortraitUpsideDown = 1u << 2;
inline constexpr InterfaceOrientationMask kInterfaceOrientationMaskLandscapeRight = 1u << 3;
inline constexpr InterfaceOrientationMask kInterfaceOrientationMaskLandscapeLeft = 1u << 4;
inline constexpr InterfaceOrientationMask kInterfaceOrientationMaskLandscape =
    kInterfaceOrientationMaskLandscapeLeft | kInterfaceOrientationMaskLandscapeRight;
inline constexpr InterfaceOrientationMask kInterfaceOrientationMaskAll = 30;
inline constexpr InterfaceOrientationMask kInterfaceOrientationMaskAllButUpsideDown = 26;

inline constexpr InterfaceOrientationMask maskFor(InterfaceOrientation orientation) {
  return orientation == InterfaceOrientation::Unknown ? 0u : 1u << static_cast<int>(orientation);
}

inline constexpr bool isLandscape(InterfaceOrientation orientation) {
  return orientation == InterfaceOrientation::LandscapeLeft || orientation == InterfaceOrientation::LandscapeRight;
}

inline constexpr bool isPortrait(InterfaceOrientation orientation) {
  return orientation == InterfaceOrientation::Portrait || orientation == InterfaceOrientation::PortraitUpsideDown;
}

// The interface orientation a device orientation asks for; Unknown for face
// up, face down and unknown.
inline constexpr InterfaceOrientation interfaceOrientationFor(DeviceOrientation orientation) {
  const int value = static_cast<int>(orientation);
  return value >= 1 && value <= 4 ? static_cast<InterfaceOrientation>(value) : InterfaceOrientation::Unknown;
}

}  // namespace plat
