/*
 * Keeps a path as a flat list of elements and leaves the harder geometry to cairo. The compound
 * shapes are built from moveTo, lineTo, curveTo and close, which update the current point and the
 * subpath start together with the list; arcs and ellipses are turned into cubic curves on the way
 * in. boundingBox and contains replay the list into a fresh scratch context on each call, while
 * transformed maps the stored points directly and copies the drawing state itself.
 */
#include "platform/graphics/path.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace plat {

namespace {

constexpr double kHalfPi = std::numbers::pi / 2;

// A scratch context for asking cairo about a path; nothing is drawn.
class ScratchContext {
 public:
  ScratchContext() : surface_(cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1)), cairo_(cairo_create(surface_)) {}
  ~ScratchContext() {
    cairo_destroy(cairo_);
    cairo_surface_destroy(surface_);
  }
  // A copy would destroy the same context and surface a second time.
  ScratchContext(const ScratchContext&) = delete;
  ScratchContext& operator=(const ScratchContext&) = delete;
  cairo_t* get() const { return cairo_; }

 private:
  // Must stay declared before cairo_: members are initialised in this order, and cairo_create
  // needs the finished surface.
  cairo_surface_t* surface_;
  cairo_t* cairo_;
};

void replay(cairo_t* cairo, const Path& path) {
  cairo_new_path(cairo);
  for (const Path::Element& e : path.elements()) {
    switch (e.type) {
      case Path::ElementType::MoveTo: cairo_move_to(cairo, e.points[0].x, e.points[0].y); break;
      case Path::ElementType::LineTo: cairo_line_to(cairo, e.points[0].x, e.points[0].y); break;
      // Cairo has only cubic curves, so the quadratic is raised to one: each cubic control point
      // lies two thirds of the way from an end to the quadratic's control point. With x values
      // start 0, control 3 and end 6, the cubic controls are at 2 and 4. The start is not stored
      // in the element, so it is asked of cairo.
      case Path::ElementType::QuadCurveTo: {
        double x0 = 0, y0 = 0;
        cairo_get_current_point(cairo, &x0, &y0);
        const Point c = e.points[0], p = e.points[1];
        cairo_curve_to(cairo, x0 + 2.0 / 3 * (c.x - x0), y0 + 2.0 / 3 * (c.y - y0), p.x + 2.0 / 3 * (c.x - p.x),
                       p.y + 2.0 / 3 * (c.y - p.y), p.x, p.y);
        break;
      }
      case Path::ElementType::CurveTo:
        cairo_curve_to(cairo, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x,
                       e.points[2].y);
        break;
      case Path::ElementType::Close: cairo_close_path(cairo); break;
    }
  }
}

}  // namespace

Path Path::rect(const Rect& r) {
  Path path;
  path.addRect(r);
  return path;
}

Path Path::ellipse(const Rect& r) {
  Path path;
  path.addEllipse(r);
  return path;
}

Path Path::roundedRect(const Rect& r, double radius) {
  Path path;
  path.addRoundedRect(r, radius);
  return path;
}

Path Path::line(Point from, Point to) {
  Path path;
  path.moveTo(from);
  path.lineTo(to);
  return path;
}

void Path::moveTo(Point point) {
  elements_.push_back({ElementType::MoveTo, {point}});
  hasCurrentPoint_ = true;
  current_ = subpathStart_ = point;
}

void Path::lineTo(Point point) {
  // The first point of a path becomes a MoveTo, so no line is recorded.
  if (!hasCurrentPoint_) return moveTo(point);
  elements_.push_back({ElementType::LineTo, {point}});
  current_ = point;
}

void Path::quadCurveTo(Point control, Point end) {
  if (!hasCurrentPoint_) moveTo(control);
  elements_.push_back({ElementType::QuadCurveTo, {control, end}});
  current_ = end;
}

void Path::curveTo(Point control1, Point control2, Point end) {
  if (!hasCurrentPoint_) moveTo(control1);
  elements_.push_back({ElementType::CurveTo, {control1, control2, end}});
  current_ = end;
}

// The angles are first reduced to a signed sweep of at most one full turn, positive when
// clockwise, and the sweep is then cut into equal cubic segments.
void Path::addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise) {
  radius = std::abs(radius);
  auto pointAt = [&](double angle) {
    return Point{center.x + radius * std::cos(angle), center.y + radius * std::sin(angle)};
  };
  // Clockwise on a y-down screen is the direction of growing angles.
  double sweep = endAngle - startAngle;
  const double fullTurn = 2 * std::numbers::pi;
  if (clockwise) {
    // An end angle behind the start is reached by going on round: from 0 to -pi/2 clockwise is a
    // sweep of 3/2 pi. The branch below mirrors this with negative sweeps.
    if (sweep < 0) sweep = std::fmod(sweep, fullTurn) + fullTurn;
    if (sweep > fullTurn) sweep = fullTurn;
  } else {
    if (sweep > 0) sweep = std::fmod(sweep, fullTurn) - fullTurn;
    if (sweep < -fullTurn) sweep = -fullTurn;
  }
  const Point start = pointAt(startAngle);
  if (hasCurrentPoint_) lineTo(start); else moveTo(start);
  // The start point has been added by now, so an arc without extent still moves or draws a line to
  // it.
  if (sweep == 0 || radius == 0) return;
  // The small tolerance keeps a quarter turn that rounding made slightly too large from becoming
  // two segments.
  const int segments = std::max(1, static_cast<int>(std::ceil(std::abs(sweep) / kHalfPi - 1e-9)));
  const double step = sweep / segments;
  // Each segment of at most a quarter turn as one cubic curve.
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  double angle = startAngle;
  for (int i = 0; i < segments; ++i) {
    const double next = angle + step;
    const Point p0 = pointAt(angle);
    const Point p3 = pointAt(next);
    const Point c1{p0.x - k * radius * std::sin(angle), p0.y + k * radius * std::cos(angle)};
    const Point c2{p3.x + k * radius * std::sin(next), p3.y - k * radius * std::cos(next)};
    curveTo(c1, c2, p3);
    angle = next;
  }
}

void Path::addRect(const Rect& r) {
  moveTo(Point{r.minX(), r.minY()});
  lineTo(Point{r.maxX(), r.minY()});
  lineTo(Point{r.maxX(), r.maxY()});
  lineTo(Point{r.minX(), r.maxY()});
  close();
}

// Starts at the rightmost point and runs through the bottom one, clockwise on a y-down screen, the
// same way addRoundedRect goes round. Under the non-zero rule the direction decides whether
// overlapping shapes add up or cancel.
void Path::addEllipse(const Rect& r) {
  const Rect box = r.standardized();
  const double k = 0.5522847498307936;  // 4/3 (sqrt 2 - 1): a quarter circle as one cubic
  const double rx = box.width() / 2, ry = box.height() / 2;
  const double cx = box.midX(), cy = box.midY();
  moveTo(Point{cx + rx, cy});
  curveTo(Point{cx + rx, cy + k * ry}, Point{cx + k * rx, cy + ry}, Point{cx, cy + ry});
  curveTo(Point{cx - k * rx, cy + ry}, Point{cx - rx, cy + k * ry}, Point{cx - rx, cy});
  curveTo(Point{cx - rx, cy - k * ry}, Point{cx - k * rx, cy - ry}, Point{cx, cy - ry});
  curveTo(Point{cx + k * rx, cy - ry}, Point{cx + rx, cy - k * ry}, Point{cx + rx, cy});
  close();
}

void Path::addRoundedRect(const Rect& r, double radius) {
  const Rect box = r.standardized();
  // A 100 by 40 box with radius 30 gets 20. The clamp needs an upper limit that is not below zero,
  // hence the standardized box.
  radius = std::clamp(radius, 0.0, std::min(box.width(), box.height()) / 2);
  if (radius == 0) return addRect(box);
  const double pi = std::numbers::pi;
  moveTo(Point{box.minX() + radius, box.minY()});
  // The straight edges come from addArc, which joins each arc to the end of the previous one by a
  // line, so the corners must stay in this order.
  addArc(Point{box.maxX() - radius, box.minY() + radius}, radius, -kHalfPi, 0, true);
  addArc(Point{box.maxX() - radius, box.maxY() - radius}, radius, 0, kHalfPi, true);
  addArc(Point{box.minX() + radius, box.maxY() - radius}, radius, kHalfPi, pi, true);
  addArc(Point{box.minX() + radius, box.minY() + radius}, radius, pi, 3 * kHalfPi, true);
  close();
}

void Path::addPath(const Path& other) {
  for (const Element& e : other.elements_) {
    switch (e.type) {
      case ElementType::MoveTo: moveTo(e.points[0]); break;
      case ElementType::LineTo: lineTo(e.points[0]); break;
      case ElementType::QuadCurveTo: quadCurveTo(e.points[0], e.points[1]); break;
      case ElementType::CurveTo: curveTo(e.points[0], e.points[1], e.points[2]); break;
      case ElementType::Close: close(); break;
    }
  }
}

// The current point stays set and returns to the subpath's start, as in cairo, so a lineTo after
// this continues from there.
void Path::close() {
  if (!hasCurrentPoint_) return;
  elements_.push_back({ElementType::Close, {}});
  current_ = subpathStart_;
}

Rect Path::boundingBox() const {
  if (elements_.empty()) return Rect();
  ScratchContext scratch;
  replay(scratch.get(), *this);
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  cairo_path_extents(scratch.get(), &x1, &y1, &x2, &y2);
  return Rect(x1, y1, x2 - x1, y2 - y1);
}

// Open subpaths count as closed here, because cairo closes them implicitly when filling.
bool Path::contains(Point point, FillRule rule) const {
  if (elements_.empty()) return false;
  ScratchContext scratch;
  replay(scratch.get(), *this);
  cairo_set_fill_rule(scratch.get(), rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  return cairo_in_fill(scratch.get(), point.x, point.y);
}

Path Path::transformed(const AffineTransform& t) const {
  Path out;
  for (Element e : elements_) {
    // Only the points the element type uses are mapped. The others keep their default values,
    // since operator== compares all three and a translation would make them differ from those of a
    // path built directly.
    const int count = e.type == ElementType::CurveTo ? 3 : e.type == ElementType::QuadCurveTo ? 2
                      : e.type == ElementType::Close ? 0 : 1;
    for (int i = 0; i < count; ++i) e.points[i] = t.apply(e.points[i]);
    out.elements_.push_back(e);
  }
  out.hasCurrentPoint_ = hasCurrentPoint_;
  out.current_ = t.apply(current_);
  out.subpathStart_ = t.apply(subpathStart_);
  return out;
}

}  // namespace plat
