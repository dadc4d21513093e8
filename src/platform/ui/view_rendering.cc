#include "platform/ui/view_rendering.h"

#include "platform/foundation/runloop/thread_checker.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/ui/screen.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

namespace plat {

std::shared_ptr<Image> renderView(View& view, double scale) {
  ThreadChecker::mainThread().assertOnValidThread("renderView");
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
  if (!bitmap) return nullptr;
  GraphicsContext& context = bitmap->context();
  context.translateCTM(-bounds.minX(), -bounds.minY());
  view.layer()->renderInContext(context);
  return bitmap->makeImage();
}

bool renderViewToPng(View& view, const std::filesystem::path& path, Error* error, double scale) {
  std::shared_ptr<Image> image = renderView(view, scale);
  if (!image) {
    if (error) {
      *error = Error{kImageErrorDomain, 4,
                     Value::dictionary({{kLocalizedDescriptionKey, "The view has no area to render."}})};
    }
    return false;
  }
  return image->writePng(path, error);
}

}  // namespace plat
