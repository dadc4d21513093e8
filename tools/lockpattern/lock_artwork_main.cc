// lock_artwork: draws the gesture lock screen's images at double scale into a
// folder: the three node images, the logo and the background.
//
//   lock_artwork OUTPUT_DIR
//
// The images are committed with the bundles that ship them (app/demo and the
// lock tests' fixture bundle); run this again only to change the artwork.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>
#include <string>

#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/color.h"

namespace {

namespace fs = std::filesystem;
using plat::Color;
using plat::GraphicsContext;
using plat::Rect;

constexpr double kScale = 2;

// Straight interpolation between two colours.
Color mix(const Color& from, const Color& to, double t) {
  return Color::rgba(from.red + (to.red - from.red) * t, from.green + (to.green - from.green) * t,
                     from.blue + (to.blue - from.blue) * t, from.alpha + (to.alpha - from.alpha) * t);
}

// A vertical gradient over `rect` in thin bands (the drawing context has no
// gradients; at half a point per band no step shows).
void fillVerticalGradient(GraphicsContext& context, const Rect& rect, const Color& top, const Color& bottom) {
  const int bands = std::max(1, int(std::ceil(rect.height() * kScale)));
  const double step = rect.height() / bands;
  for (int i = 0; i < bands; ++i) {
    context.setFillColor(mix(top, bottom, bands == 1 ? 0 : double(i) / (bands - 1)));
    context.fillRect(Rect(rect.minX(), rect.minY() + i * step, rect.width(), step + 0.01));
  }
}

// A soft glow: concentric discs whose alpha adds up towards the centre.
void fillGlow(GraphicsContext& context, double cx, double cy, double radius, const Color& color, int rings) {
  for (int i = 0; i < rings; ++i) {
    const double r = radius * (1.0 - double(i) / rings);
    context.setFillColor(color.withAlpha(color.alpha / rings));
    context.fillEllipseInRect(Rect(cx - r, cy - r, 2 * r, 2 * r));
  }
}

void drawNode(GraphicsContext& context, const Color& tint, bool traced) {
  const double side = 60;
  const double c = side / 2;
  const Rect ring(3, 3, side - 6, side - 6);
  if (traced) {
    context.setFillColor(tint.withAlpha(0.16));
    context.fillEllipseInRect(ring);
    fillGlow(context, c, c, 17, tint.withAlpha(0.5), 8);
    context.setFillColor(tint);
    context.fillEllipseInRect(Rect(c - 9, c - 9, 18, 18));
    context.setFillColor(Color::colorWithWhite(1, 0.55));
    context.fillEllipseInRect(Rect(c - 5, c - 6, 6, 5));
    context.setStrokeColor(tint);
    context.setLineWidth(2.5);
  } else {
    context.setFillColor(Color::colorWithWhite(1, 0.06));
    context.fillEllipseInRect(ring);
    context.setFillColor(Color::colorWithWhite(1, 0.45));
    context.fillEllipseInRect(Rect(c - 3, c - 3, 6, 6));
    context.setStrokeColor(Color::colorWithWhite(1, 0.85));
    context.setLineWidth(1.5);
  }
  context.strokeEllipseInRect(ring);
}

// A shield with a keyhole, filled top to bottom from cyan to blue.
void drawLogo(GraphicsContext& context) {
  const double w = 66;
  const double h = 89;
  auto shield = [&] {
    context.beginPath();
    context.moveToPoint(w / 2, 4);
    context.addCurveToPoint(w * 0.72, 12, w * 0.86, 14, w - 5, 14);
    context.addLineToPoint(w - 5, h * 0.48);
    context.addCurveToPoint(w - 5, h * 0.72, w * 0.7, h * 0.86, w / 2, h - 4);
    context.addCurveToPoint(w * 0.3, h * 0.86, 5, h * 0.72, 5, h * 0.48);
    context.addLineToPoint(5, 14);
    context.addCurveToPoint(w * 0.14, 14, w * 0.28, 12, w / 2, 4);
    context.closePath();
  };
  context.saveGState();
  shield();
  context.clip();
  fillVerticalGradient(context, Rect(0, 0, w, h), Color::rgba255(64, 226, 248), Color::rgba255(22, 96, 200));
  context.restoreGState();
  shield();
  context.setStrokeColor(Color::colorWithWhite(1, 0.9));
  context.setLineWidth(2.5);
  context.setLineJoin(plat::LineJoin::Round);
  context.strokePath();
  // The keyhole.
  context.setFillColor(Color::rgba255(10, 30, 60, 0.85));
  context.fillEllipseInRect(Rect(w / 2 - 9, 30, 18, 18));
  context.beginPath();
  context.moveToPoint(w / 2 - 4.5, 44);
  context.addLineToPoint(w / 2 + 4.5, 44);
  context.addLineToPoint(w / 2 + 7, 64);
  context.addLineToPoint(w / 2 - 7, 64);
  context.closePath();
  context.fillPath();
}

// Night blue, lighter towards the bottom, with a few faint rings of light.
void drawBackground(GraphicsContext& context) {
  const double w = 375;
  const double h = 667;
  fillVerticalGradient(context, Rect(0, 0, w, h), Color::rgba255(10, 20, 44), Color::rgba255(18, 66, 98));
  fillGlow(context, w * 0.5, h * 0.56, 230, Color::rgba255(40, 170, 220, 0.22), 40);
  fillGlow(context, w * 0.12, h * 0.1, 140, Color::rgba255(90, 120, 230, 0.16), 30);
  fillGlow(context, w * 0.92, h * 0.9, 160, Color::rgba255(30, 200, 200, 0.14), 30);
  context.setStrokeColor(Color::colorWithWhite(1, 0.04));
  context.setLineWidth(1);
  for (int i = 1; i <= 6; ++i) {
    const double r = 60.0 * i;
    context.strokeEllipseInRect(Rect(w * 0.5 - r, h * 0.56 - r, 2 * r, 2 * r));
  }
}

bool write(const fs::path& folder, const std::string& name, plat::Size size,
           const std::function<void(GraphicsContext&)>& draw) {
  auto bitmap = plat::BitmapContext::create(size, kScale);
  if (!bitmap) return false;
  draw(bitmap->context());
  const fs::path path = folder / name;
  plat::Error error;
  const bool jpeg = path.extension() == ".jpg";
  const bool ok = jpeg ? bitmap->makeImage()->writeJpeg(path, 0.88, &error) : bitmap->makeImage()->writePng(path, &error);
  if (!ok) std::fprintf(stderr, "lock_artwork: %s: %s\n", path.c_str(), error.description().c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: lock_artwork OUTPUT_DIR\n");
    return 2;
  }
  const fs::path folder = argv[1];
  std::error_code error;
  fs::create_directories(folder, error);
  const Color cyan = Color::rgba255(2, 217, 243);
  const Color red = Color::rgba255(252, 45, 84);
  bool ok = true;
  ok &= write(folder, "gesture_node_normal@2x.png", {60, 60}, [](GraphicsContext& c) { drawNode(c, Color(), false); });
  ok &= write(folder, "gesture_node_selected@2x.png", {60, 60}, [&](GraphicsContext& c) { drawNode(c, cyan, true); });
  ok &= write(folder, "gesture_node_selected_error@2x.png", {60, 60},
              [&](GraphicsContext& c) { drawNode(c, red, true); });
  ok &= write(folder, "logo@2x.png", {66, 89}, drawLogo);
  ok &= write(folder, "login_bg@2x.jpg", {375, 667}, drawBackground);
  return ok ? 0 : 1;
}
