/*
 * Paints a view, or the application's windows together, into a bitmap and can write the result as
 * a PNG. Layout and display run first, so the picture shows the current state and not the last
 * drawn one. The PNG functions share writeRendering, which turns a missing image into an error.
 */
#include "platform/ui/view_rendering.h"

#include "platform/foundation/runloop/thread_checker.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

namespace plat {

std::shared_ptr<Image> renderView(View& view, double scale) {
  ThreadChecker::mainThread().assertOnValidThread("renderView");
  // A negative scale also means the main screen's scale.
  if (scale <= 0) scale = Screen::mainScreen().scale();
  // The same passes the window would run before showing the tree.
  if (Window* window = view.window()) {
    window->layoutAndDisplayIfNeeded();
  } else {
    view.layoutIfNeeded();
  }
  // Drawn even when an ancestor (or a hidden window) is left out of the
  // window's pass.
  view.layer()->displayIfNeeded();
  const Rect bounds = view.bounds();
  std::unique_ptr<BitmapContext> bitmap = BitmapContext::create(bounds.size, scale);
  // No bitmap means no image; writeRendering reports it to callers who want a file.
  if (!bitmap) return nullptr;
  GraphicsContext& context = bitmap->context();
  // Moves the bounds' origin to the bitmap's corner. With bounds starting at (0, 100), content at
  // y 100 lands at y 0.
  context.translateCTM(-bounds.minX(), -bounds.minY());
  view.layer()->renderInContext(context);
  return bitmap->makeImage();
}

namespace {

bool writeRendering(const std::shared_ptr<Image>& image, const std::filesystem::path& path, Error* error) {
  if (!image) {
    // The error is optional; the return value alone tells of the failure.
    if (error) {
      *error = Error{kImageErrorDomain, 4,
                     Value::dictionary({{kLocalizedDescriptionKey, "The view has no area to render."}})};
    }
    return false;
  }
  return image->writePng(path, error);
}

}  // namespace

bool renderViewToPng(View& view, const std::filesystem::path& path, Error* error, double scale) {
  return writeRendering(renderView(view, scale), path, error);
}

std::shared_ptr<Image> renderScreen(double scale) {
  ThreadChecker::mainThread().assertOnValidThread("renderScreen");
  if (scale <= 0) scale = Screen::mainScreen().scale();
  const Rect screen = Screen::mainScreen().bounds();
  std::unique_ptr<BitmapContext> bitmap = BitmapContext::create(screen.size, scale);
  if (!bitmap) return nullptr;
  GraphicsContext& context = bitmap->context();
  for (const std::shared_ptr<Window>& window : Application::sharedApplication().windows()) {
    window->layoutAndDisplayIfNeeded();
    window->layer()->displayIfNeeded();
    const Rect frame = window->frame();
    const Rect bounds = window->bounds();
    // Keeps one window's shift from adding to the next one's.
    context.saveGState();
    // With the screen at (0, 0), a window framed at (0, 20) whose bounds start at (0, 5) is
    // shifted down by 15, so its content at y 5 lands at y 20.
    context.translateCTM(frame.minX() - screen.minX() - bounds.minX(), frame.minY() - screen.minY() - bounds.minY());
    window->layer()->renderInContext(context);
    context.restoreGState();
  }
  return bitmap->makeImage();
}

bool renderScreenToPng(const std::filesystem::path& path, Error* error, double scale) {
  return writeRendering(renderScreen(scale), path, error);
}

}  // namespace plat
