/*
 * Paints the pieces of a laid-out page, taking boxes, colours and styles in litehtml's types and
 * drawing them through a GraphicsContext. Backgrounds and borders share one builder of rounded
 * outlines, which serves as a clip and, used twice at different sizes, as the ring of a uniform
 * border. The four paint functions save the context's state and restore it before returning, so a
 * colour, clip or dash pattern set for one piece does not reach the next. Text and numbered
 * markers are placed from the whole-pixel metrics kept in HtmlFont.
 */
#include "platform/web/html_painting.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

namespace plat::web {

namespace {

// A background image repeated more often than this is drawn only this often:
// a tiny tile over a huge box must not stall the drawing.
constexpr int kMaxTiles = 4096;

Rect rectOf(const litehtml::position& box) { return Rect(box.x, box.y, box.width, box.height); }

// One non-zero radius is enough, horizontal or vertical; paintBorders then sets up a rounded clip
// before it paints side by side.
bool hasRadius(const litehtml::border_radiuses& r) {
  return r.top_left_x || r.top_left_y || r.top_right_x || r.top_right_y || r.bottom_right_x || r.bottom_right_y ||
         r.bottom_left_x || r.bottom_left_y;
}

// Kappa for approximating a quarter ellipse with one cubic curve.
constexpr double kKappa = 0.5522847498;

// Walks the outline clockwise from the top edge. The radii come in pairs, horizontal then
// vertical, starting at the top left. It adds a closed subpath and does not call beginPath, so the
// caller must; that is what lets paintBorders put two outlines into one path.
void addRoundedRect(GraphicsContext& context, const Rect& box, double tlx, double tly, double trx, double try_,
                    double brx, double bry, double blx, double bly) {
  // Radii that overlap are scaled down together, as CSS does.
  const double w = box.width();
  const double h = box.height();
  double scale = 1;
  // One factor serves all eight radii, so the tightest side decides. Two radii of 60 on a side of
  // 100 give 100 / 120, and each shrinks to 50, where the two curves just meet.
  auto fit = [&](double sum, double side) {
    if (sum > side && sum > 0) scale = std::min(scale, side / sum);
  };
  fit(tlx + trx, w);
  fit(blx + brx, w);
  fit(tly + bly, h);
  fit(try_ + bry, h);
  tlx *= scale, tly *= scale, trx *= scale, try_ *= scale, brx *= scale, bry *= scale, blx *= scale, bly *= scale;
  const double x0 = box.minX(), y0 = box.minY(), x1 = box.maxX(), y1 = box.maxY();
  context.moveToPoint(x0 + tlx, y0);
  context.addLineToPoint(x1 - trx, y0);
  if (trx > 0 && try_ > 0) {
    // With both radii 10, each control point lies about 5.5 from its end of the curve, towards the
    // corner of the box.
    context.addCurveToPoint(x1 - trx + trx * kKappa, y0, x1, y0 + try_ - try_ * kKappa, x1, y0 + try_);
  }
  context.addLineToPoint(x1, y1 - bry);
  if (brx > 0 && bry > 0) {
    context.addCurveToPoint(x1, y1 - bry + bry * kKappa, x1 - brx + brx * kKappa, y1, x1 - brx, y1);
  }
  context.addLineToPoint(x0 + blx, y1);
  if (blx > 0 && bly > 0) {
    context.addCurveToPoint(x0 + blx - blx * kKappa, y1, x0, y1 - bly + bly * kKappa, x0, y1 - bly);
  }
  context.addLineToPoint(x0, y0 + tly);
  if (tlx > 0 && tly > 0) {
    context.addCurveToPoint(x0, y0 + tly - tly * kKappa, x0 + tlx - tlx * kKappa, y0, x0 + tlx, y0);
  }
  context.closePath();
}

// Adds the inner edge of the border. Each radius loses the width of the border beside it: 12
// behind a border of 5 becomes 7, and 3 becomes 0. Borders that use up the whole box leave no
// hole, so nothing is added and the even-odd fill in paintBorders covers all of the outer outline.
void addInnerBox(GraphicsContext& context, const litehtml::position& box, const litehtml::borders& borders) {
  const litehtml::border_radiuses& r = borders.radius;
  const Rect inner(box.x + borders.left.width, box.y + borders.top.width,
                   box.width - borders.left.width - borders.right.width,
                   box.height - borders.top.width - borders.bottom.width);
  if (inner.width() <= 0 || inner.height() <= 0) return;
  auto less = [](int radius, int width) { return std::max(0.0, double(radius - width)); };
  addRoundedRect(context, inner, less(r.top_left_x, borders.left.width), less(r.top_left_y, borders.top.width),
                 less(r.top_right_x, borders.right.width), less(r.top_right_y, borders.top.width),
                 less(r.bottom_right_x, borders.right.width), less(r.bottom_right_y, borders.bottom.width),
                 less(r.bottom_left_x, borders.left.width), less(r.bottom_left_y, borders.bottom.width));
}

bool isPainted(const litehtml::border& side) {
  return side.width > 0 && side.style != litehtml::border_style_none && side.style != litehtml::border_style_hidden &&
         side.color.alpha > 0;
}

// Width is not compared, because one ring can have sides of different widths: addInnerBox moves
// each edge in by its own.
bool sameLook(const litehtml::border& a, const litehtml::border& b) {
  return a.style == b.style && a.color.red == b.color.red && a.color.green == b.color.green &&
         a.color.blue == b.color.blue && a.color.alpha == b.color.alpha;
}

enum class Side { Top, Right, Bottom, Left };

// A side as the trapezoid between the outer and inner edges, with mitred corners.
void paintSide(GraphicsContext& context, const litehtml::borders& borders, const litehtml::position& box, Side side) {
  const litehtml::border& border = side == Side::Top      ? borders.top
                                   : side == Side::Right  ? borders.right
                                   : side == Side::Bottom ? borders.bottom
                                                          : borders.left;
  if (!isPainted(border)) return;
  const double x0 = box.x, y0 = box.y, x1 = box.right(), y1 = box.bottom();
  const double l = borders.left.width, t = borders.top.width, r = borders.right.width, b = borders.bottom.width;
  context.setFillColor(colorOf(border.color));
  context.setStrokeColor(colorOf(border.color));
  // Styles other than dashed and dotted end up as the plain filled trapezoid further down.
  const bool broken = border.style == litehtml::border_style_dashed || border.style == litehtml::border_style_dotted;
  if (broken) {
    // Along the middle of the side, in dashes of three widths or dots of one.
    const double w = border.width;
    // Line width and dashes have to be undone here, since paintBorders restores the state just
    // once, after all four sides.
    context.saveGState();
    context.setLineWidth(w);
    context.setLineDash(0, border.style == litehtml::border_style_dotted ? std::vector<double>{w, w}
                                                                          : std::vector<double>{3 * w, 3 * w});
    context.beginPath();
    // A stroke is centred on its path, so the path is moved in by half the width. A top border 4
    // wide on a box at y 10 runs along y 12 and covers 10 to 14.
    switch (side) {
      case Side::Top: context.moveToPoint(x0, y0 + w / 2), context.addLineToPoint(x1, y0 + w / 2); break;
      case Side::Bottom: context.moveToPoint(x0, y1 - w / 2), context.addLineToPoint(x1, y1 - w / 2); break;
      case Side::Left: context.moveToPoint(x0 + w / 2, y0), context.addLineToPoint(x0 + w / 2, y1); break;
      case Side::Right: context.moveToPoint(x1 - w / 2, y0), context.addLineToPoint(x1 - w / 2, y1); break;
    }
    context.strokePath();
    context.restoreGState();
    return;
  }
  context.beginPath();
  // The slanted ends run from the outer corner to the inner one, so neighbouring sides share an
  // edge and do not overlap. On a box at 0, 0 with a left border of 5 and a top border of 10, the
  // top and left sides both have the edge from 0, 0 to 5, 10.
  switch (side) {
    case Side::Top:
      context.moveToPoint(x0, y0), context.addLineToPoint(x1, y0), context.addLineToPoint(x1 - r, y0 + t);
      context.addLineToPoint(x0 + l, y0 + t);
      break;
    case Side::Bottom:
      context.moveToPoint(x0, y1), context.addLineToPoint(x1, y1), context.addLineToPoint(x1 - r, y1 - b);
      context.addLineToPoint(x0 + l, y1 - b);
      break;
    case Side::Left:
      context.moveToPoint(x0, y0), context.addLineToPoint(x0 + l, y0 + t), context.addLineToPoint(x0 + l, y1 - b);
      context.addLineToPoint(x0, y1);
      break;
    case Side::Right:
      context.moveToPoint(x1, y0), context.addLineToPoint(x1 - r, y0 + t), context.addLineToPoint(x1 - r, y1 - b);
      context.addLineToPoint(x1, y1);
      break;
  }
  context.closePath();
  context.fillPath();
}

// Both tables are read with the same index and must stay in descending order. Pairs such as cm and
// iv are entries of their own, so roman needs no special rule for subtraction.
const char* const kRomanDigits[] = {"m", "cm", "d", "cd", "c", "xc", "l", "xl", "x", "ix", "v", "iv", "i"};
const int kRomanValues[] = {1000, 900, 500, 400, 100, 90, 50, 40, 10, 9, 5, 4, 1};

// Takes the largest value that still fits until nothing is left: 1994 gives m, cm, xc, iv. Zero
// and negative numbers would give an empty string, so listMarkerText keeps them out.
std::string roman(int value) {
  std::string out;
  for (size_t i = 0; i < std::size(kRomanValues); ++i) {
    while (value >= kRomanValues[i]) {
      out += kRomanDigits[i];
      value -= kRomanValues[i];
    }
  }
  return out;
}

// Base 26 without a zero digit, hence the decrement before each letter. For 28, 27 % 26 is 1 and
// gives b; 27 / 26 leaves 1, which puts an a in front: ab.
std::string alphabetic(int value) {
  std::string out;
  while (value > 0) {
    --value;
    out.insert(out.begin(), static_cast<char>('a' + value % 26));
    value /= 26;
  }
  return out;
}

std::string upper(std::string text) {
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

Color colorOf(const litehtml::web_color& color) {
  return Color{color.red / 255.0, color.green / 255.0, color.blue / 255.0, color.alpha / 255.0};
}

void addRoundedBox(GraphicsContext& context, const litehtml::position& box, const litehtml::border_radiuses& r) {
  addRoundedRect(context, rectOf(box), r.top_left_x, r.top_left_y, r.top_right_x, r.top_right_y, r.bottom_right_x,
                 r.bottom_right_y, r.bottom_left_x, r.bottom_left_y);
}

void paintBackground(GraphicsContext& context, const litehtml::background_paint& background, const Image* image) {
  const litehtml::position& clip = background.clip_box;
  if (clip.width <= 0 || clip.height <= 0) return;
  context.saveGState();
  context.beginPath();
  addRoundedBox(context, clip, background.border_radius);
  // From here on the colour and the tiles can be plain rectangles; the clip cuts them to the
  // rounded corners.
  context.clip();
  if (background.color.alpha > 0) {
    context.setFillColor(colorOf(background.color));
    context.fillRect(rectOf(clip));
  }
  const double width = background.image_size.width;
  const double height = background.image_size.height;
  // Zero sizes must stay out: they would be divided by below, and the loops would not advance.
  if (image && width > 0 && height > 0) {
    const bool repeatX = background.repeat == litehtml::background_repeat_repeat ||
                         background.repeat == litehtml::background_repeat_repeat_x;
    const bool repeatY = background.repeat == litehtml::background_repeat_repeat ||
                         background.repeat == litehtml::background_repeat_repeat_y;
    // The first tile lies at the image's place, moved back by whole tiles to the clip's edge.
    double startX = background.position_x;
    double startY = background.position_y;
    // Leaves the first tile at the clip's edge or less than one tile before it. With the clip at 0
    // and tiles 10 wide, an image at 25 goes back three tiles to -5, and one at -15 comes forward
    // one tile, also to -5.
    if (repeatX) startX -= std::ceil((startX - clip.x) / width) * width;
    if (repeatY) startY -= std::ceil((startY - clip.y) / height) * height;
    // Without repetition the end is one tile on, so the loop runs once in that direction.
    const double endX = repeatX ? clip.right() : startX + width;
    const double endY = repeatY ? clip.bottom() : startY + height;
    int tiles = 0;
    for (double y = startY; y < endY && tiles < kMaxTiles; y += height) {
      for (double x = startX; x < endX && tiles < kMaxTiles; x += width, ++tiles) {
        context.drawImage(*image, Rect(x, y, width, height));
      }
    }
  }
  context.restoreGState();
}

// The first pass finds out whether the painted sides are all solid and of one colour. If so, a
// single fill between two outlines does the work; if not, paintSide draws them one by one. With no
// side to paint, the context is left untouched.
void paintBorders(GraphicsContext& context, const litehtml::borders& borders, const litehtml::position& box) {
  const litehtml::border* sides[] = {&borders.top, &borders.right, &borders.bottom, &borders.left};
  const litehtml::border* first = nullptr;
  bool oneRing = true;
  for (const litehtml::border* side : sides) {
    if (!isPainted(*side)) continue;
    if (!first) first = side;
    if (!sameLook(*first, *side) || side->style != litehtml::border_style_solid) oneRing = false;
  }
  if (!first) return;
  context.saveGState();
  if (oneRing) {
    context.setFillColor(colorOf(first->color));
    context.beginPath();
    addRoundedBox(context, box, borders.radius);
    addInnerBox(context, box, borders);
    // Both outlines run the same way round, so a non-zero winding fill would also cover the
    // inside. Even-odd leaves it open.
    context.fillPath(FillRule::EvenOdd);
  } else {
    // Rounded corners are kept as the clip; each side is painted on its own.
    if (hasRadius(borders.radius)) {
      context.beginPath();
      addRoundedBox(context, box, borders.radius);
      context.clip();
    }
    for (Side side : {Side::Top, Side::Right, Side::Bottom, Side::Left}) paintSide(context, borders, box, side);
  }
  context.restoreGState();
}

void paintText(GraphicsContext& context, std::string_view text, const HtmlFont& font,
               const litehtml::web_color& color, const litehtml::position& box) {
  if (color.alpha == 0) return;
  context.saveGState();
  context.setFillColor(colorOf(color));
  // Measured up from the bottom of the box: a bottom of 120 and a descent of 4 put the baseline at
  // 116.
  const double baseline = box.bottom() - font.metrics.descent;
  context.drawTextAtBaseline(text, Point{double(box.x), baseline}, font.font);
  if (font.decoration != 0) {
    const double size = font.font.pointSize();
    // Thickness and underline offset grow with the font but stay at least one pixel. At size 28
    // the bars are 2 thick and the underline starts 3 below the baseline.
    const double thickness = std::max(1.0, std::round(size / 14));
    auto line = [&](double y) { context.fillRect(Rect(box.x, y, box.width, thickness)); };
    if (font.decoration & kDecorationUnderline) line(baseline + std::max(1.0, std::round(size / 10)));
    if (font.decoration & kDecorationLineThrough) line(baseline - std::round(font.metrics.xHeight / 2.0));
    if (font.decoration & kDecorationOverline) line(baseline - font.metrics.ascent);
  }
  context.restoreGState();
}

// Letters need an index above 0 and Roman numerals one from 1 to 3999; outside that the plain
// number is used. Types without a case of their own are numbered in decimal. Leading zero turns 7
// into "07." but leaves 12 and -3 as they are.
std::string listMarkerText(litehtml::list_style_type type, int index) {
  switch (type) {
    case litehtml::list_style_type_decimal_leading_zero:
      return (index >= 0 && index < 10 ? "0" : "") + std::to_string(index) + ".";
    case litehtml::list_style_type_lower_alpha:
    case litehtml::list_style_type_lower_latin:
      return index > 0 ? alphabetic(index) + "." : std::to_string(index) + ".";
    case litehtml::list_style_type_upper_alpha:
    case litehtml::list_style_type_upper_latin:
      return index > 0 ? upper(alphabetic(index)) + "." : std::to_string(index) + ".";
    case litehtml::list_style_type_lower_roman:
      return index > 0 && index < 4000 ? roman(index) + "." : std::to_string(index) + ".";
    case litehtml::list_style_type_upper_roman:
      return index > 0 && index < 4000 ? upper(roman(index)) + "." : std::to_string(index) + ".";
    default:
      return std::to_string(index) + ".";
  }
}

void paintListMarker(GraphicsContext& context, const litehtml::list_marker& marker, const HtmlFont* font,
                     const Image* image) {
  const Rect box = rectOf(marker.pos);
  context.saveGState();
  context.setFillColor(colorOf(marker.color));
  context.setStrokeColor(colorOf(marker.color));
  // An image takes precedence over the marker type, even over none.
  if (image) {
    context.drawImage(*image, box);
  } else {
    switch (marker.marker_type) {
      case litehtml::list_style_type_none: break;
      case litehtml::list_style_type_disc: context.fillEllipseInRect(box); break;
      case litehtml::list_style_type_circle:
        context.setLineWidth(1);
        // The one-pixel stroke reaches half a pixel to each side of its path, so the inset keeps
        // the circle within the box.
        context.strokeEllipseInRect(box.insetBy(0.5, 0.5));
        break;
      case litehtml::list_style_type_square: context.fillRect(box); break;
      default:
        if (font) {
          // Numbers end just before the marker's box, as the item's text begins after it.
          const std::string text = listMarkerText(marker.marker_type, marker.index) + " ";
          const double width = textWidth(text, font->font);
          // Centres the font's line on the marker's box. With a box 10 high, a line height of 20
          // and a descent of 5, the line ends 5 below the box and the baseline falls on the box's
          // bottom edge.
          const double baseline = box.maxY() + (font->metrics.height - box.height()) / 2 - font->metrics.descent;
          context.drawTextAtBaseline(text, Point{box.maxX() - width, baseline}, font->font);
        }
        break;
    }
  }
  context.restoreGState();
}

}  // namespace plat::web
