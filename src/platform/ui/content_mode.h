#pragma once
// How content of one size is placed in bounds of another: stretched, fitted,
// filled or pinned to a side, as image views and drawn content use it.

#include "platform/graphics/geometry.h"

namespace plat {

// The platform's values.
enum class ContentMode {
  ScaleToFill = 0,
  ScaleAspectFit = 1,
  ScaleAspectFill = 2,
  Redraw = 3,
  Center = 4,
  Top = 5,
  Bottom = 6,
  Left = 7,
  Right = 8,
  TopLeft = 9,
  TopRight = 10,
  BottomLeft = 11,
  BottomRight = 12,
};

// Where content of `content` size goes in `bounds`. Redraw and
// ScaleToFill fill the bounds; content without area gives the bounds.
Rect rectForContentMode(ContentMode mode, Size content, const Rect& bounds);

}  // namespace plat
