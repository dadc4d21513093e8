#pragma once
// Colours as the platform gives them: red, green, blue and alpha components
// between 0 and 1 (device RGB), with the named colours views use.

#include <cstdint>
#include <string>

namespace plat {

struct Color {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 0;

  bool operator==(const Color&) const = default;

  // Components are clamped to 0..1.
  static Color rgba(double red, double green, double blue, double alpha = 1);
  // From 0..255 components, as designers write them.
  static Color rgba255(int red, int green, int blue, double alpha = 1);
  static Color colorWithWhite(double white, double alpha = 1) { return rgba(white, white, white, alpha); }

  static Color clearColor() { return Color{0, 0, 0, 0}; }
  static Color blackColor() { return Color{0, 0, 0, 1}; }
  static Color whiteColor() { return Color{1, 1, 1, 1}; }
  static Color grayColor() { return Color{0.5, 0.5, 0.5, 1}; }
  static Color lightGrayColor() { return Color{2.0 / 3, 2.0 / 3, 2.0 / 3, 1}; }
  static Color darkGrayColor() { return Color{1.0 / 3, 1.0 / 3, 1.0 / 3, 1}; }
  static Color redColor() { return Color{1, 0, 0, 1}; }
  static Color greenColor() { return Color{0, 1, 0, 1}; }
  static Color blueColor() { return Color{0, 0, 1, 1}; }
  static Color yellowColor() { return Color{1, 1, 0, 1}; }

  Color withAlpha(double alpha) const;
  bool isClear() const { return alpha <= 0; }

  // "rgba(r, g, b, a)" with 0..1 components, for logs and test messages.
  std::string description() const;
};

// One pixel as 8-bit straight (not premultiplied) components.
struct Rgba8 {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  uint8_t alpha = 0;
  bool operator==(const Rgba8&) const = default;

  static Rgba8 from(const Color& color);
  // Each component within `tolerance` of the other's.
  bool near(const Rgba8& other, int tolerance) const;
  std::string description() const;
};

}  // namespace plat
