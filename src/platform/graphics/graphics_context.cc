/*
 * Draws shapes, text, images, gradients and recorded drawings through a cairo context. The path,
 * transform, clip and line settings live in cairo, while the fill and stroke colours, alpha and
 * text mode live on the state_ stack, whose top entry is read at the moment of painting.
 * saveGState and restoreGState move both stacks together. Filling, stroking and clipping use up
 * the current path, so it has to be built anew for the next operation. A Drawing runs the same
 * operations against a recording surface, which drawDrawing later paints scaled into a rectangle.
 */
#include "platform/graphics/graphics_context.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/foundation/text/utf8.h"
#include "platform/graphics/cairo_internal.h"
#include "platform/graphics/image.h"

namespace plat {

namespace {

// cairo stops drawing for good after it is handed invalid UTF-8.
std::string validUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t offset = 0; offset < text.size();) {
    text::Utf8Char c = text::decodeUtf8At(text, offset);
    // A NUL is replaced as well, since cairo's text calls read NUL-terminated strings and would
    // stop there.
    if (c.valid && c.codePoint != 0) {
      out.append(text.substr(offset, c.byteLength));
    } else {
      text::appendUtf8(out, 0xFFFD);
    }
    // Invalid input advances by its byteLength too, so the loop relies on that being at least 1.
    offset += c.byteLength;
  }
  return out;
}

// Display coordinates (points, orientation applied) to stored coordinates
// (points, as the pixels lie), for an image of stored size w × h.
cairo_matrix_t orientationMatrix(Image::Orientation orientation, double w, double h) {
  cairo_matrix_t m;
  // The Left and Right cases, mirrored or not, swap the axes, so the display size is h × w. For
  // Left, display (x, y) reads stored (w - y, x): with w 40 and h 30, display (0, 0) reads the
  // stored corner (40, 0) and display (30, 40) reads (0, 30). Each orientation needs its own case,
  // as m has no value before the switch.
  switch (orientation) {
    case Image::Orientation::Up: cairo_matrix_init(&m, 1, 0, 0, 1, 0, 0); break;
    case Image::Orientation::Down: cairo_matrix_init(&m, -1, 0, 0, -1, w, h); break;
    case Image::Orientation::Left: cairo_matrix_init(&m, 0, 1, -1, 0, w, 0); break;
    case Image::Orientation::Right: cairo_matrix_init(&m, 0, -1, 1, 0, 0, h); break;
    case Image::Orientation::UpMirrored: cairo_matrix_init(&m, -1, 0, 0, 1, w, 0); break;
    case Image::Orientation::DownMirrored: cairo_matrix_init(&m, 1, 0, 0, -1, 0, h); break;
    case Image::Orientation::LeftMirrored: cairo_matrix_init(&m, 0, 1, 1, 0, 0, 0); break;
    case Image::Orientation::RightMirrored: cairo_matrix_init(&m, 0, -1, -1, 0, w, h); break;
  }
  return m;
}

// User space within `rect` to the source's own space covering `source`.
cairo_matrix_t rectToRect(const Rect& rect, double sourceX, double sourceY, double sourceWidth,
                          double sourceHeight) {
  cairo_matrix_t m;
  cairo_matrix_init_translate(&m, -rect.minX(), -rect.minY());
  cairo_matrix_t scale;
  // Divides by the size of the rectangle, so callers must turn away empty ones first, as drawImage
  // and drawDrawing do.
  cairo_matrix_init_scale(&scale, sourceWidth / rect.width(), sourceHeight / rect.height());
  // cairo_matrix_multiply applies its first operand first: move to the origin, scale, then move to
  // the source. For a rectangle (10, 0, 100, 50) and a source of 200 × 100 at (0, 0), the point
  // (60, 25) becomes (50, 25) and then (100, 50).
  cairo_matrix_multiply(&m, &m, &scale);
  cairo_matrix_t offset;
  cairo_matrix_init_translate(&offset, sourceX, sourceY);
  cairo_matrix_multiply(&m, &m, &offset);
  return m;
}

}  // namespace

// Owns one reference to the surface and gives it up on destruction; patterns made from the surface
// hold their own.
struct Drawing::Recording {
  explicit Recording(cairo_surface_t* surface) : surface(surface) {}
  ~Recording() { cairo_surface_destroy(surface); }
  cairo_surface_t* surface;
};

// Takes a reference of its own, so the caller keeps its reference and must still release it, as
// Drawing::record does.
GraphicsContext::GraphicsContext(cairo_t* cairo) : cairo_(cairo_reference(cairo)) {}

// Layers still open are composited at full alpha before the context is released; otherwise what
// was drawn into them would never reach the target.
GraphicsContext::~GraphicsContext() {
  while (transparencyDepth_ > 0) endTransparencyLayer(1);
  cairo_destroy(cairo_);
}

// The two stacks must stay the same depth, because restoreGState pops both. The current path is
// not part of cairo's saved state and carries over.
void GraphicsContext::saveGState() {
  cairo_save(cairo_);
  state_.push_back(state_.back());
}

void GraphicsContext::restoreGState() {
  if (state_.size() <= 1) return;  // unbalanced: cairo would stop drawing altogether
  state_.pop_back();
  cairo_restore(cairo_);
}

void GraphicsContext::translateCTM(double dx, double dy) { cairo_translate(cairo_, dx, dy); }
void GraphicsContext::scaleCTM(double sx, double sy) {
  if (sx == 0 || sy == 0 || !std::isfinite(sx) || !std::isfinite(sy)) return;  // would break the context
  cairo_scale(cairo_, sx, sy);
}
void GraphicsContext::rotateCTM(double angle) { cairo_rotate(cairo_, angle); }

void GraphicsContext::concatCTM(const AffineTransform& t) {
  // cairo treats a singular matrix as an error that ends all drawing on the context, so such a
  // transform is left out.
  if (!t.isInvertible()) return;
  cairo_matrix_t m;
  cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
  cairo_transform(cairo_, &m);
}

AffineTransform GraphicsContext::ctm() const {
  cairo_matrix_t m;
  cairo_get_matrix(cairo_, &m);
  return AffineTransform{m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
}

void GraphicsContext::setFillColor(const Color& color) { state_.back().fill = color; }
void GraphicsContext::setStrokeColor(const Color& color) { state_.back().stroke = color; }
// std::clamp would let NaN through, so NaN is read as fully opaque before it.
void GraphicsContext::setAlpha(double alpha) { state_.back().alpha = std::isnan(alpha) ? 1 : std::clamp(alpha, 0.0, 1.0); }
void GraphicsContext::setLineWidth(double width) {
  if (std::isfinite(width) && width >= 0) cairo_set_line_width(cairo_, width);
}

void GraphicsContext::setLineCap(LineCap cap) {
  cairo_set_line_cap(cairo_, cap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                             : cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                      : CAIRO_LINE_CAP_BUTT);
}

void GraphicsContext::setLineJoin(LineJoin join) {
  cairo_set_line_join(cairo_, join == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                              : join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                        : CAIRO_LINE_JOIN_MITER);
}

void GraphicsContext::setMiterLimit(double limit) { cairo_set_miter_limit(cairo_, limit); }

void GraphicsContext::setLineDash(double phase, const std::vector<double>& lengths) {
  for (double length : lengths) {
    // Written as a negated comparison so that NaN is refused along with negative lengths. An empty
    // list passes the loop and turns dashing off.
    if (!(length >= 0)) return;  // cairo refuses negative dashes by breaking the context
  }
  cairo_set_dash(cairo_, lengths.data(), static_cast<int>(lengths.size()), phase);
}

void GraphicsContext::setSource(const Color& color) {
  // The alphas are multiplied at painting time, so setAlpha also affects colours chosen before it:
  // a colour alpha of 0.5 under a context alpha of 0.5 paints at 0.25.
  cairo_set_source_rgba(cairo_, color.red, color.green, color.blue, color.alpha * state_.back().alpha);
}

void GraphicsContext::fillRect(const Rect& rect) {
  // Any path under construction is discarded, so that only the rectangle is painted.
  cairo_new_path(cairo_);
  cairo_rectangle(cairo_, rect.minX(), rect.minY(), rect.width(), rect.height());
  fillPath();
}

void GraphicsContext::strokeRect(const Rect& rect) {
  cairo_new_path(cairo_);
  cairo_rectangle(cairo_, rect.minX(), rect.minY(), rect.width(), rect.height());
  strokePath();
}

void GraphicsContext::clearRect(const Rect& rect) {
  cairo_save(cairo_);
  cairo_new_path(cairo_);
  cairo_rectangle(cairo_, rect.minX(), rect.minY(), rect.width(), rect.height());
  // Clears to transparent whatever the fill colour and alpha are. The save and restore around it
  // keep the operator from leaking into later drawing.
  cairo_set_operator(cairo_, CAIRO_OPERATOR_CLEAR);
  cairo_fill(cairo_);
  cairo_restore(cairo_);
}

void GraphicsContext::fillEllipseInRect(const Rect& rect) {
  beginPath();
  addEllipseInRect(rect);
  fillPath();
}

void GraphicsContext::strokeEllipseInRect(const Rect& rect) {
  beginPath();
  addEllipseInRect(rect);
  strokePath();
}

void GraphicsContext::beginPath() { cairo_new_path(cairo_); }
void GraphicsContext::moveToPoint(double x, double y) { cairo_move_to(cairo_, x, y); }
void GraphicsContext::addLineToPoint(double x, double y) { cairo_line_to(cairo_, x, y); }
void GraphicsContext::addCurveToPoint(double cp1x, double cp1y, double cp2x, double cp2y, double x, double y) {
  cairo_curve_to(cairo_, cp1x, cp1y, cp2x, cp2y, x, y);
}

void GraphicsContext::addQuadCurveToPoint(double cpx, double cpy, double x, double y) {
  // With no current point the curve starts at its control point.
  double x0 = cpx, y0 = cpy;
  if (cairo_has_current_point(cairo_)) cairo_get_current_point(cairo_, &x0, &y0);
  // cairo has only cubic curves. The same curve as a cubic has its control points two thirds of
  // the way from each end to the quadratic one: from (0, 0) over (3, 3) to (6, 0) they are (2, 2)
  // and (4, 2).
  cairo_curve_to(cairo_, x0 + 2.0 / 3 * (cpx - x0), y0 + 2.0 / 3 * (cpy - y0), x + 2.0 / 3 * (cpx - x),
                 y + 2.0 / 3 * (cpy - y), x, y);
}

void GraphicsContext::addArc(double x, double y, double radius, double startAngle, double endAngle, bool clockwise) {
  // The arc is built in a scratch path that starts at cairo's current point, so that its elements
  // follow on from the path drawn so far.
  Path arc;
  if (cairo_has_current_point(cairo_)) {
    double cx = 0, cy = 0;
    cairo_get_current_point(cairo_, &cx, &cy);
    arc.moveTo(Point{cx, cy});
  }
  arc.addArc(Point{x, y}, radius, startAngle, endAngle, clockwise);
  bool first = true;
  for (const Path::Element& e : arc.elements()) {
    // This first move only repeats the current point. Passing it on would begin a new subpath and
    // cut the arc off from what precedes it.
    if (first && e.type == Path::ElementType::MoveTo && cairo_has_current_point(cairo_)) {
      first = false;
      continue;
    }
    first = false;
    if (e.type == Path::ElementType::MoveTo) cairo_move_to(cairo_, e.points[0].x, e.points[0].y);
    if (e.type == Path::ElementType::LineTo) cairo_line_to(cairo_, e.points[0].x, e.points[0].y);
    if (e.type == Path::ElementType::CurveTo) {
      cairo_curve_to(cairo_, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x,
                     e.points[2].y);
    }
  }
}

void GraphicsContext::addRect(const Rect& rect) {
  cairo_rectangle(cairo_, rect.minX(), rect.minY(), rect.width(), rect.height());
}

void GraphicsContext::addEllipseInRect(const Rect& rect) { addPath(Path::ellipse(rect)); }

// Appends to the current path without starting a new one; callers that want only this path call
// beginPath first, as the ellipse methods do.
void GraphicsContext::addPath(const Path& path) {
  for (const Path::Element& e : path.elements()) {
    switch (e.type) {
      case Path::ElementType::MoveTo: cairo_move_to(cairo_, e.points[0].x, e.points[0].y); break;
      case Path::ElementType::LineTo: cairo_line_to(cairo_, e.points[0].x, e.points[0].y); break;
      case Path::ElementType::QuadCurveTo:
        addQuadCurveToPoint(e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y);
        break;
      case Path::ElementType::CurveTo:
        cairo_curve_to(cairo_, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x,
                       e.points[2].y);
        break;
      case Path::ElementType::Close: cairo_close_path(cairo_); break;
    }
  }
}

void GraphicsContext::closePath() { cairo_close_path(cairo_); }

bool GraphicsContext::isPathEmpty() const {
  // cairo hands out a copy that belongs to the caller, so it is read before it is destroyed and
  // not after.
  cairo_path_t* path = cairo_copy_path(cairo_);
  const bool empty = path->num_data == 0;
  cairo_path_destroy(path);
  return empty;
}

void GraphicsContext::fillPath(FillRule rule) {
  // The rule stays set in cairo after this call, so each operation that depends on it sets it
  // again.
  cairo_set_fill_rule(cairo_, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  setSource(state_.back().fill);
  cairo_fill(cairo_);
}

void GraphicsContext::strokePath() {
  setSource(state_.back().stroke);
  cairo_stroke(cairo_);
}

void GraphicsContext::fillAndStrokePath(FillRule rule) {
  cairo_set_fill_rule(cairo_, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  setSource(state_.back().fill);
  // Keeps the path for the stroke, which goes on top so that the fill does not cover the inner
  // half of the line.
  cairo_fill_preserve(cairo_);
  strokePath();
}

// The new clip is intersected with the present one, so clipping can only shrink the area;
// restoreGState brings back the larger one.
void GraphicsContext::clip(FillRule rule) {
  cairo_set_fill_rule(cairo_, rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  cairo_clip(cairo_);
}

void GraphicsContext::clipToRect(const Rect& rect) {
  cairo_new_path(cairo_);
  addRect(rect);
  // Uses whichever fill rule was set last, which makes no difference for a single rectangle.
  cairo_clip(cairo_);
}

Rect GraphicsContext::clipBoundingBox() const {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  // The extents are in user space, so they change with the transform, and under a rotation they
  // are a box around the clip.
  cairo_clip_extents(cairo_, &x1, &y1, &x2, &y2);
  return Rect(x1, y1, x2 - x1, y2 - y1);
}

void GraphicsContext::drawImage(const Image& image, const Rect& rect) {
  const Size display = image.size();
  if (rect.isEmpty() || display.width <= 0 || display.height <= 0) return;
  // Stored size in points, before orientation: 80 pixels at scale 2 are 40 points.
  const double storedWidth = image.pixelWidth() / image.scale();
  const double storedHeight = image.pixelHeight() / image.scale();
  // User space → display points → stored points → pixels.
  cairo_matrix_t matrix = rectToRect(rect, 0, 0, display.width, display.height);
  const cairo_matrix_t orientation = orientationMatrix(image.orientation(), storedWidth, storedHeight);
  cairo_matrix_multiply(&matrix, &matrix, &orientation);
  cairo_matrix_t pixels;
  cairo_matrix_init_scale(&pixels, image.scale(), image.scale());
  cairo_matrix_multiply(&matrix, &matrix, &pixels);

  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(detail::imageSurface(image));
  // A pattern matrix maps user space to the pattern, the reverse of a drawing transform, which is
  // why the chain above runs from the destination to the pixels.
  cairo_pattern_set_matrix(pattern, &matrix);
  // Repeats the border pixels outwards, so that filtering at the edges does not blend in
  // transparency. The clip below then confines the image to the rectangle.
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
  cairo_save(cairo_);
  cairo_new_path(cairo_);
  addRect(rect);
  cairo_clip(cairo_);
  cairo_set_source(cairo_, pattern);
  cairo_paint_with_alpha(cairo_, state_.back().alpha);
  cairo_restore(cairo_);
  cairo_pattern_destroy(pattern);
}

void GraphicsContext::drawLinearGradient(const std::vector<Color>& colors, const std::vector<double>& locations,
                                         Point start, Point end) {
  if (colors.empty()) return;
  cairo_pattern_t* pattern = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
  const double alpha = state_.back().alpha;
  for (size_t i = 0; i < colors.size(); ++i) {
    // Stops are spread evenly by default: three colours fall at 0, 0.5 and 1. A single colour sits
    // at 0, which also avoids dividing by zero.
    double offset = colors.size() == 1 ? 0 : double(i) / double(colors.size() - 1);
    // Locations count only when there is one for each colour; an entry that is not finite leaves
    // that stop at its even position.
    if (locations.size() == colors.size() && std::isfinite(locations[i])) offset = std::clamp(locations[i], 0.0, 1.0);
    const Color& color = colors[i];
    cairo_pattern_add_color_stop_rgba(pattern, offset, color.red, color.green, color.blue, color.alpha * alpha);
  }
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_save(cairo_);
  cairo_set_source(cairo_, pattern);
  // Fills the whole clip, with the end colours continuing past start and end, so a caller that
  // wants a shape has to clip to it first.
  cairo_paint(cairo_);
  cairo_restore(cairo_);
  cairo_pattern_destroy(pattern);
}

void GraphicsContext::drawDrawing(const Drawing& drawing, const Rect& rect) {
  const Rect& bounds = drawing.bounds();
  if (rect.isEmpty() || bounds.isEmpty() || drawing.isEmpty()) return;
  // Maps the rectangle back onto the recorded bounds: bounds 10 wide drawn into a rectangle 20
  // wide give a factor of 0.5, which doubles the drawing's size.
  const cairo_matrix_t matrix = rectToRect(rect, bounds.minX(), bounds.minY(), bounds.width(), bounds.height());
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(drawing.recording_->surface);
  cairo_pattern_set_matrix(pattern, &matrix);
  cairo_save(cairo_);
  cairo_new_path(cairo_);
  addRect(rect);
  cairo_clip(cairo_);
  cairo_set_source(cairo_, pattern);
  cairo_paint_with_alpha(cairo_, state_.back().alpha);
  cairo_restore(cairo_);
  cairo_pattern_destroy(pattern);
}

Size GraphicsContext::drawText(std::string_view text, const Rect& rect, const Font& font, TextAlignment alignment,
                               LineBreakMode mode, int numberOfLines) {
  const TextLayout layout = layoutText(text, font, rect.width(), numberOfLines, mode, rect.height());
  // The font, source, fill rule and clip set below are undone by the restore at the end.
  cairo_save(cairo_);
  if (mode == LineBreakMode::Clip) {
    cairo_new_path(cairo_);
    addRect(rect);
    cairo_clip(cairo_);
  }
  detail::applyFont(cairo_, font);
  const TextDrawingMode drawingMode = state_.back().textMode;
  const bool outlines = drawingMode != TextDrawingMode::Fill;
  // Starts from an empty path, so that shapes left over from earlier calls are not painted
  // together with the glyph outlines.
  cairo_new_path(cairo_);
  setSource(state_.back().fill);
  for (size_t i = 0; i < layout.lines.size(); ++i) {
    const TextLine& line = layout.lines[i];
    double x = rect.minX();
    // A line of 60 in a width of 100 starts 20 in. A line wider than the rectangle gets a negative
    // shift and sticks out equally on both sides.
    if (alignment == TextAlignment::Center) x += (rect.width() - line.width) / 2;
    if (alignment == TextAlignment::Right) x += rect.width() - line.width;
    // Text is placed by its baseline, one ascender below the top of its line: with top 100, line
    // height 20 and ascender 15, the third line sits at 100 + 40 + 15 = 155.
    const double baseline = rect.minY() + i * layout.lineHeight + layout.ascender;
    cairo_move_to(cairo_, x, baseline);
    detail::showText(cairo_, font, validUtf8(line.text), outlines);
  }
  if (outlines) {
    // The glyphs' outlines were gathered as one path: paint it as asked.
    cairo_set_fill_rule(cairo_, CAIRO_FILL_RULE_WINDING);
    // The source is still the fill colour here and the path is kept, so the stroke colour set next
    // goes over the filled glyphs.
    if (drawingMode == TextDrawingMode::FillStroke) cairo_fill_preserve(cairo_);
    setSource(state_.back().stroke);
    cairo_stroke(cairo_);
  }
  // The path survives cairo_restore, so what the text left behind is dropped by hand.
  cairo_new_path(cairo_);
  cairo_restore(cairo_);
  return layout.size;
}

Size GraphicsContext::drawTextAtPoint(std::string_view text, Point point, const Font& font) {
  const double width = textWidth(text, font);
  // One point is added to the measured width, so the clip that Clip mode sets falls just past the
  // end of the text.
  return drawText(text, Rect(point.x, point.y, width + 1, font.lineHeight()), font, TextAlignment::Left,
                  LineBreakMode::Clip, 1);
}

// The origin is the baseline itself, so no ascender is added, and the text mode is not consulted.
void GraphicsContext::drawTextAtBaseline(std::string_view text, Point origin, const Font& font) {
  if (text.empty()) return;
  cairo_save(cairo_);
  detail::applyFont(cairo_, font);
  setSource(state_.back().fill);
  cairo_move_to(cairo_, origin.x, origin.y);
  detail::showText(cairo_, font, validUtf8(text));
  cairo_new_path(cairo_);
  cairo_restore(cairo_);
}

void GraphicsContext::beginTransparencyLayer() {
  // Drawing goes to a temporary group until the layer ends. cairo saves its state here and
  // restores it when the group is popped, so each saveGState made inside a layer must be restored
  // before the layer ends. The state_ stack is not pushed, and colours set inside stay in force
  // afterwards.
  cairo_push_group(cairo_);
  ++transparencyDepth_;
}

void GraphicsContext::endTransparencyLayer(double alpha) {
  // Popping a group that was never pushed would break the cairo context, so a surplus call does
  // nothing.
  if (transparencyDepth_ == 0) return;
  --transparencyDepth_;
  cairo_pop_group_to_source(cairo_);
  // The layer is composited as one image: two overlapping opaque shapes at alpha 0.5 do not show
  // through each other. The context's own alpha is not applied again here.
  cairo_paint_with_alpha(cairo_, std::clamp(alpha, 0.0, 1.0));
}

Drawing::Drawing(Rect bounds, std::unique_ptr<Recording> recording)
    : bounds_(bounds), recording_(std::move(recording)) {}

// Defined here because destroying the unique_ptr needs the complete Recording type.
Drawing::~Drawing() = default;

std::shared_ptr<Drawing> Drawing::record(const Rect& bounds, const std::function<void(GraphicsContext&)>& draw) {
  const Rect box = bounds.standardized();
  cairo_rectangle_t extents{box.minX(), box.minY(), box.width(), box.height()};
  auto recording = std::make_unique<Recording>(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents));
  {
    cairo_t* cairo = cairo_create(recording->surface);
    GraphicsContext context(cairo);
    // The context holds its own reference, so this one can go at once. The inner block ends the
    // context, and with it any layer still open, before the recording is handed to the Drawing.
    cairo_destroy(cairo);
    if (draw) draw(context);
  }
  return std::shared_ptr<Drawing>(new Drawing(box, std::move(recording)));
}

bool Drawing::isEmpty() const {
  double x = 0, y = 0, width = 0, height = 0;
  // Measures what the recorded operations cover, not the bounds, so a drawing with generous bounds
  // and nothing drawn in it is empty.
  cairo_recording_surface_ink_extents(recording_->surface, &x, &y, &width, &height);
  return width <= 0 || height <= 0;
}

}  // namespace plat
