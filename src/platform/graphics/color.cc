/*
 * Builds colours with components held to 0..1 and converts them to 8-bit pixels that can be
 * compared within a tolerance.
 */
#include "platform/graphics/color.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/foundation/text/format.h"

namespace plat {

namespace {

double clampUnit(double value) {
  // std::clamp would let NaN through, and lround has no defined result for it.
  if (std::isnan(value)) return 0;
  return std::clamp(value, 0.0, 1.0);
}

// Clamps again because a Color's fields can be set directly to values outside 0..1. Rounds to
// nearest: 0.5 * 255 = 127.5 gives 128.
uint8_t toByte(double unit) { return static_cast<uint8_t>(std::lround(clampUnit(unit) * 255)); }

}  // namespace

Color Color::rgba(double red, double green, double blue, double alpha) {
  return Color{clampUnit(red), clampUnit(green), clampUnit(blue), clampUnit(alpha)};
}

Color Color::rgba255(int red, int green, int blue, double alpha) {
  return rgba(red / 255.0, green / 255.0, blue / 255.0, alpha);
}

Color Color::withAlpha(double newAlpha) const { return Color{red, green, blue, clampUnit(newAlpha)}; }

std::string Color::description() const {
  return format("rgba(%.3f, %.3f, %.3f, %.3f)", red, green, blue, alpha);
}

Rgba8 Rgba8::from(const Color& color) {
  return Rgba8{toByte(color.red), toByte(color.green), toByte(color.blue), toByte(color.alpha)};
}

bool Rgba8::near(const Rgba8& other, int tolerance) const {
  // The bytes are promoted to int, so 10 - 12 is -2 and does not wrap.
  return std::abs(red - other.red) <= tolerance && std::abs(green - other.green) <= tolerance &&
         std::abs(blue - other.blue) <= tolerance && std::abs(alpha - other.alpha) <= tolerance;
}

std::string Rgba8::description() const { return format("(%d, %d, %d, %d)", red, green, blue, alpha); }

}  // namespace plat
