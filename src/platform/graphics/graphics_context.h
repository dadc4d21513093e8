#pragma once
// A drawing context: the current transform, colours, line style, clip and
// path, and the operations that paint shapes, images and text into a bitmap
// context or a recorded drawing. Points, with y growing downwards.

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/graphics/color.h"
#include "platform/graphics/font.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/path.h"
#include "platform/graphics/text_layout.h"

typedef struct _cairo cairo_t;

namespace plat {

class Image;
class Drawing;

enum class LineCap { Butt, Round, Square };
// How text is painted: its glyphs filled with the fill colour, outlined with
// the stroke colour and line width, or both.
enum class TextDrawingMode { Fill, Stroke, FillStroke };
enum class LineJoin { Miter, Round, Bevel };

// One thread at a time; made by BitmapContext and Drawing::record.
class GraphicsContext {
 public:
  ~GraphicsContext();
  GraphicsContext(const GraphicsContext&) = delete;
  GraphicsContext& operator=(const GraphicsContext&) = delete;

  // Saves and restores everything below: transform, colours, alpha, line
  // style, clip. The current path is not part of the state.
  void saveGState();
  void restoreGState();

  void translateCTM(double dx, double dy);
  void scaleCTM(double sx, double sy);
  // Positive angles turn clockwise on screen.
  void rotateCTM(double angle);
  void concatCTM(const AffineTransform& transform);
  // User space to device pixels.
  AffineTransform ctm() const;

  void setFillColor(const Color& color);
  void setStrokeColor(const Color& color);
  Color fillColor() const { return state_.back().fill; }
  Color strokeColor() const { return state_.back().stroke; }
  // Multiplies everything painted from now on (within the saved state).
  void setAlpha(double alpha);
  double alpha() const { return state_.back().alpha; }
  void setLineWidth(double width);
  void setLineCap(LineCap cap);
  void setLineJoin(LineJoin join);
  void setMiterLimit(double limit);
  // Empty lengths: solid lines.
  void setLineDash(double phase, const std::vector<double>& lengths);
  void setTextDrawingMode(TextDrawingMode mode) { state_.back().textMode = mode; }
  TextDrawingMode textDrawingMode() const { return state_.back().textMode; }

  void fillRect(const Rect& rect);
  void strokeRect(const Rect& rect);
  // Makes the area transparent, whatever the colour and alpha.
  void clearRect(const Rect& rect);
  void fillEllipseInRect(const Rect& rect);
  void strokeEllipseInRect(const Rect& rect);

  // The current path; filling, stroking and clipping consume it.
  void beginPath();
  void moveToPoint(double x, double y);
  void addLineToPoint(double x, double y);
  void addCurveToPoint(double cp1x, double cp1y, double cp2x, double cp2y, double x, double y);
  void addQuadCurveToPoint(double cpx, double cpy, double x, double y);
  // `clockwise` as seen on screen.
  void addArc(double x, double y, double radius, double startAngle, double endAngle, bool clockwise);
  void addRect(const Rect& rect);
  void addEllipseInRect(const Rect& rect);
  void addPath(const Path& path);
  void closePath();
  bool isPathEmpty() const;
  void fillPath(FillRule rule = FillRule::NonZero);
  void strokePath();
  // Fills, then strokes the same path.
  void fillAndStrokePath(FillRule rule = FillRule::NonZero);

  // Narrows the clip to the current path (consumed), or to a rectangle.
  void clip(FillRule rule = FillRule::NonZero);
  void clipToRect(const Rect& rect);
  // The clip's bounds in user space.
  Rect clipBoundingBox() const;

  // Draws the image turned by its orientation and scaled into `rect`.
  void drawImage(const Image& image, const Rect& rect);
  // Paints the clip area with colours blending along the line from `start`
  // to `end` (user space), each colour at its location (0 at the start, 1 at
  // the end; empty spreads them evenly), and the end colours beyond.
  void drawLinearGradient(const std::vector<Color>& colors, const std::vector<double>& locations, Point start,
                          Point end);
  // Replays a recorded drawing, its bounds mapped onto `rect`.
  void drawDrawing(const Drawing& drawing, const Rect& rect);
  // Text in the text drawing mode, wrapped and cut to `rect` by the line-break
  // mode and `numberOfLines` (0: as many as fit), from the top of the
  // rectangle; returns the size used.
  Size drawText(std::string_view text, const Rect& rect, const Font& font,
                TextAlignment alignment = TextAlignment::Left, LineBreakMode mode = LineBreakMode::WordWrap,
                int numberOfLines = 0);
  // One line with its top-left corner at `point`.
  Size drawTextAtPoint(std::string_view text, Point point, const Font& font);
  // One line starting at `origin` on its baseline, unmeasured and unclipped:
  // for callers that lay text out themselves.
  void drawTextAtBaseline(std::string_view text, Point origin, const Font& font);

  // Everything drawn until the matching end is composited as one picture
  // with the given alpha (how layers with partial opacity draw).
  void beginTransparencyLayer();
  void endTransparencyLayer(double alpha);

  cairo_t* native() const { return cairo_; }

 private:
  friend class BitmapContext;
  friend class Drawing;
  explicit GraphicsContext(cairo_t* cairo);  // takes a reference

  struct State {
    Color fill = Color::blackColor();
    Color stroke = Color::blackColor();
    double alpha = 1;
    TextDrawingMode textMode = TextDrawingMode::Fill;
  };
  void setSource(const Color& color);

  cairo_t* cairo_;
  std::vector<State> state_{State{}};
  int transparencyDepth_ = 0;
};

// A recording of drawing operations over a rectangle, replayed at any scale:
// how layers keep what their draw methods painted.
class Drawing {
 public:
  // Runs `draw` with a context whose user space is the bounds' coordinates.
  static std::shared_ptr<Drawing> record(const Rect& bounds, const std::function<void(GraphicsContext&)>& draw);
  ~Drawing();
  Drawing(const Drawing&) = delete;
  Drawing& operator=(const Drawing&) = delete;

  const Rect& bounds() const { return bounds_; }
  // Nothing was painted.
  bool isEmpty() const;

 private:
  friend class GraphicsContext;
  struct Recording;
  Drawing(Rect bounds, std::unique_ptr<Recording> recording);
  Rect bounds_;
  std::unique_ptr<Recording> recording_;
};

}  // namespace plat
