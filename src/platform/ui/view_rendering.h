#pragma once
// Rendering a view tree to an image or a PNG file, so that a person (and a
// review) can look at a screen.

#include <filesystem>
#include <memory>

#include "platform/foundation/value/error.h"
#include "platform/graphics/image.h"

namespace plat {

class View;

// Lays the tree out and draws what needs drawing (the window's passes, or
// the view's own when it is not in a window), then paints the view and
// everything below it into an image of the view's bounds at `scale` (the
// main screen's scale for 0): backgrounds, borders, rounded corners,
// clipping, drawn content, labels, buttons and images, with hidden views
// left out, alpha and transforms applied. Null when the view has no area.
std::shared_ptr<Image> renderView(View& view, double scale = 0);

// renderView written as a PNG file (created or replaced).
bool renderViewToPng(View& view, const std::filesystem::path& path, Error* error = nullptr, double scale = 0);

// What the screen shows: every visible window of the application, back to
// front, each rendered as renderView renders it, at its place on the main
// screen. An alert's window, which only dims what lies behind it, is drawn
// over the window it covers. Null when the screen has no area.
std::shared_ptr<Image> renderScreen(double scale = 0);

// renderScreen written as a PNG file (created or replaced).
bool renderScreenToPng(const std::filesystem::path& path, Error* error = nullptr, double scale = 0);

}  // namespace plat
