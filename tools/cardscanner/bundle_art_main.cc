// cardeye_bundle_art FOLDER
// Draws the card scanner's bundle images into FOLDER (the resource folder
// packed into the library): neutral card-network marks and the two logos,
// each at 1x and at 2x ("@2x" before ".png"). Run it again after changing a
// drawing and commit the PNG files it writes.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/foundation/files/file_operations.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/font.h"

namespace fs = std::filesystem;
using plat::Color;
using plat::GraphicsContext;

namespace {

using Draw = std::function<void(GraphicsContext&, double width, double height)>;

void roundedRect(GraphicsContext& g, double x, double y, double w, double h, double r) {
  g.beginPath();
  g.moveToPoint(x + r, y);
  g.addLineToPoint(x + w - r, y);
  g.addQuadCurveToPoint(x + w, y, x + w, y + r);
  g.addLineToPoint(x + w, y + h - r);
  g.addQuadCurveToPoint(x + w, y + h, x + w - r, y + h);
  g.addLineToPoint(x + r, y + h);
  g.addQuadCurveToPoint(x, y + h, x, y + h - r);
  g.addLineToPoint(x, y + r);
  g.addQuadCurveToPoint(x, y, x + r, y);
  g.closePath();
}

// A card outline in the network's colour; the mark goes on top.
void cardFace(GraphicsContext& g, double w, double h, Color fill) {
  roundedRect(g, 0.5, 0.5, w - 1, h - 1, h * 0.12);
  g.setFillColor(fill);
  g.fillPath();
  roundedRect(g, 0.5, 0.5, w - 1, h - 1, h * 0.12);
  g.setStrokeColor(Color::colorWithWhite(0, 0.25));
  g.setLineWidth(1);
  g.strokePath();
}

void polygon(GraphicsContext& g, std::initializer_list<std::pair<double, double>> points) {
  g.beginPath();
  bool first = true;
  for (const auto& [x, y] : points) {
    if (first) g.moveToPoint(x, y);
    else g.addLineToPoint(x, y);
    first = false;
  }
  g.closePath();
}

bool writeImage(const fs::path& folder, const std::string& name, double width, double height, const Draw& draw) {
  for (int scale : {1, 2}) {
    std::unique_ptr<plat::BitmapContext> bitmap = plat::BitmapContext::create({width, height}, scale);
    if (!bitmap) return false;
    draw(bitmap->context(), width, height);
    const std::string file = scale == 1 ? name + ".png" : name + "@2x.png";
    plat::Error error;
    if (!plat::files::createDirectory((folder / file).parent_path(), &error) ||
        !bitmap->makeImage()->writePng(folder / file, &error)) {
      std::fprintf(stderr, "cardeye_bundle_art: %s\n", error.description().c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: cardeye_bundle_art FOLDER\n");
    return 2;
  }
  const fs::path folder = argv[1];
  const double cardW = 46;
  const double cardH = 30;
  bool ok = true;

  // Amex-type cards: a deep teal card with nested squares.
  ok = ok && writeImage(folder, "CreditCardLogos/icon_amex_large", cardW, cardH, [](GraphicsContext& g, double w, double h) {
    cardFace(g, w, h, Color::rgba255(23, 96, 110));
    g.setStrokeColor(Color::whiteColor());
    g.setLineWidth(2);
    g.strokeRect({w / 2 - 9, h / 2 - 9, 18, 18});
    g.setFillColor(Color::whiteColor());
    g.fillRect({w / 2 - 4, h / 2 - 4, 8, 8});
  });
  // Discover-type cards: a light card with an amber disc off centre.
  ok = ok && writeImage(folder, "CreditCardLogos/icon_discover", cardW, cardH, [](GraphicsContext& g, double w, double h) {
    cardFace(g, w, h, Color::rgba255(244, 241, 234));
    g.setFillColor(Color::rgba255(226, 128, 32));
    g.fillEllipseInRect({w * 0.55, h / 2 - 8, 16, 16});
    g.setFillColor(Color::rgba255(60, 60, 60));
    g.fillRect({w * 0.14, h / 2 - 2, w * 0.34, 4});
  });
  // JCB-type cards: a violet card with a white triangle.
  ok = ok && writeImage(folder, "CreditCardLogos/icon_jcb_large", cardW, cardH, [](GraphicsContext& g, double w, double h) {
    cardFace(g, w, h, Color::rgba255(104, 72, 150));
    g.setFillColor(Color::whiteColor());
    polygon(g, {{w / 2, h / 2 - 9}, {w / 2 + 10, h / 2 + 8}, {w / 2 - 10, h / 2 + 8}});
    g.fillPath();
  });
  // MasterCard-type cards: a slate card with two overlapping diamonds.
  ok = ok && writeImage(folder, "CreditCardLogos/icon_mastercard_large", cardW, cardH,
                        [](GraphicsContext& g, double w, double h) {
                          cardFace(g, w, h, Color::rgba255(52, 61, 72));
                          g.setFillColor(Color::rgba255(94, 180, 160, 0.9));
                          polygon(g, {{w / 2 - 6, h / 2 - 9}, {w / 2 + 3, h / 2}, {w / 2 - 6, h / 2 + 9}, {w / 2 - 15, h / 2}});
                          g.fillPath();
                          g.setFillColor(Color::rgba255(236, 208, 120, 0.9));
                          polygon(g, {{w / 2 + 6, h / 2 - 9}, {w / 2 + 15, h / 2}, {w / 2 + 6, h / 2 + 9}, {w / 2 - 3, h / 2}});
                          g.fillPath();
                        });
  // Visa-type cards: a navy card with a white chevron.
  ok = ok && writeImage(folder, "CreditCardLogos/icon_visa_large", cardW, cardH, [](GraphicsContext& g, double w, double h) {
    cardFace(g, w, h, Color::rgba255(30, 48, 96));
    g.setFillColor(Color::whiteColor());
    polygon(g, {{w / 2 - 11, h / 2 - 7}, {w / 2 - 5, h / 2 - 7}, {w / 2, h / 2 + 3}, {w / 2 + 5, h / 2 - 7},
                {w / 2 + 11, h / 2 - 7}, {w / 2 + 2, h / 2 + 9}, {w / 2 - 2, h / 2 + 9}});
    g.fillPath();
  });
  // The scanner's own mark: an eye whose pupil is a card, and its name.
  ok = ok && writeImage(folder, "card_eye_logo", 92, 20, [](GraphicsContext& g, double, double h) {
    g.beginPath();
    g.moveToPoint(1, h / 2);
    g.addQuadCurveToPoint(12, -3, 23, h / 2);
    g.addQuadCurveToPoint(12, h + 3, 1, h / 2);
    g.closePath();
    g.setFillColor(Color::whiteColor());
    g.fillPath();
    g.setFillColor(Color::rgba255(40, 40, 40));
    g.fillRect({8, h / 2 - 3, 8, 6});
    g.setFillColor(Color::whiteColor());
    g.drawTextAtBaseline("cardeye", {27, h / 2 + 5}, plat::Font::boldSystemFontOfSize(13));
  });
  // The vendor's mark: a plain wordmark on a rounded tag.
  ok = ok && writeImage(folder, "vendor_logo", 100, 30, [](GraphicsContext& g, double w, double h) {
    roundedRect(g, 1, 1, w - 2, h - 2, 6);
    g.setFillColor(Color::colorWithWhite(1, 0.85));
    g.fillPath();
    g.setFillColor(Color::rgba255(70, 110, 150));
    g.fillEllipseInRect({7, h / 2 - 6, 12, 12});
    g.setFillColor(Color::rgba255(50, 50, 50));
    g.drawTextAtBaseline("Vendor", {25, h / 2 + 6}, plat::Font::boldSystemFontOfSize(16));
  });
  return ok ? 0 : 1;
}
