// The view and image helpers of the service clients' utilities, apart from
// the rest so that only a host that calls them links the user interface.
#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <typeinfo>
#include <vector>

#include "platform/foundation/text/format.h"
#include "platform/foundation/url/url.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/image.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"
#include "serviceclient/ClientUtils.h"

namespace serviceclient {

namespace {

// The class name of the view's dynamic type, without its namespace.
std::string typeNameOf(const plat::View& view) {
  const char* mangled = typeid(view).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  // A failed demangling leaves the raw name in use, so the null pointer never reaches the string.
  std::string name = status == 0 && demangled ? demangled : mangled;
  // __cxa_demangle allocates its result with malloc, so it is released with free, after the copy
  // above. Freeing null does nothing.
  std::free(demangled);
  const size_t scope = name.rfind("::");
  // Template names stay whole, because the last "::" may sit inside the argument: cutting
  // "a::Box<b::Item>" there would leave "Item>".
  if (name.find('<') == std::string::npos && scope != std::string::npos) name.erase(0, scope + 2);
  return name;
}

// "|-|-|" for 5: the padding cut to exactly `depth` characters.
std::string hierarchyPadding(int depth) {
  std::string padding;
  for (int i = 0; i < depth; ++i) padding += (i % 2 == 0) ? '|' : '-';
  return padding;
}

// Prints the views depth first, each followed by its own subviews two padding characters deeper.
// Null entries are skipped, and a blank line closes each list.
void printLevel(const std::vector<std::shared_ptr<plat::View>>& views, int depth) {
  for (const std::shared_ptr<plat::View>& view : views) {
    if (!view) continue;
    const std::string line = hierarchyPadding(depth) + UtilityFunctions::viewDescription(*view) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    // Without this test every leaf view would add the blank line of an empty list.
    if (!view->subviews().empty()) printLevel(view->subviews(), depth + 2);
  }
  std::fputs("\n", stdout);
  std::fflush(stdout);
}

}  // namespace

// Starts with the children; the view passed in is not printed itself. printViews does print the
// views it is given.
void UtilityFunctions::printViewHierarchy(const plat::View& view, int depth) { printLevel(view.subviews(), depth); }

void UtilityFunctions::printViews(const std::vector<std::shared_ptr<plat::View>>& views, int depth) {
  printLevel(views, depth);
}

std::string UtilityFunctions::viewDescription(const plat::View& view) {
  const plat::Rect frame = view.frame();
  return plat::format("<%@: 0x%llx; frame = (%g %g; %g %g)>", typeNameOf(view), reinterpret_cast<uintptr_t>(&view),
                      frame.origin.x, frame.origin.y, frame.size.width, frame.size.height);
}

// Draws the base over the full canvas, then the image at the origin in its own size, unscaled. The
// result has the base's size, so whatever of the image reaches beyond it is lost. Without a base
// there is no result; without an image the result is the base redrawn at the main screen's scale.
std::shared_ptr<plat::Image> UtilityFunctions::addImage(const std::shared_ptr<plat::Image>& image,
                                                        const std::shared_ptr<plat::Image>& base) {
  if (!base) return nullptr;
  const plat::Size size = base->size();
  const std::unique_ptr<plat::BitmapContext> bitmap =
      plat::BitmapContext::create(size, plat::Screen::mainScreen().scale());
  if (!bitmap) return nullptr;
  bitmap->context().drawImage(*base, plat::Rect({0, 0}, size));
  if (image) bitmap->context().drawImage(*image, plat::Rect({0, 0}, image->size()));
  return bitmap->makeImage();
}

// Text that does not parse as a URL gives false, and the application is not asked.
bool UtilityFunctions::canOpenUrl(std::string_view url) {
  const std::optional<plat::Url> parsed = plat::Url::parse(url);
  return parsed && plat::Application::sharedApplication().canOpenURL(*parsed);
}

bool UtilityFunctions::openUrl(std::string_view url) {
  const std::optional<plat::Url> parsed = plat::Url::parse(url);
  return parsed && plat::Application::sharedApplication().openURL(*parsed);
}

// The number goes into the URL as it is, with no escaping or removal of spaces. The result is that
// of openUrl.
bool UtilityFunctions::makingACall(std::string_view number) { return openUrl(plat::format("tel://%@", number)); }

void UtilityFunctions::presentStoreProductForApp(std::string_view appId,
                                                 const std::shared_ptr<plat::ViewController>& viewController,
                                                 const StoreCompletion& completionBlock) {
  // The sheet needs the store framework's view controller; without the
  // framework the request ends before anything is loaded or called.
  (void)appId;
  (void)viewController;
  (void)completionBlock;
}

}  // namespace serviceclient
