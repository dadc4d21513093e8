/*
 * Switches a live view between its own class and a subclass built at run time, so that the
 * keyboard's accessory bar goes and comes back without replacing the view. The setter finds the
 * browser view, has the subclass made on first use, changes the view's class and reloads its input
 * views. One subclass pointer serves every web view in the process.
 */
#include "plugins/Keyboard/HackishAccessoryHiding.h"

#include "platform/foundation/text/text.h"
#include "platform/ui/runtime_class.h"
#include "platform/ui/scroll_view.h"
#include "platform/web/web_view.h"

namespace {

constexpr const char *kBrowserViewClassName = "UIWebBrowserView";

// The subclass, once made; the runtime keeps it for the life of the process.
plat::RuntimeClass *hackishSubclass = nullptr;

} // namespace

std::shared_ptr<plat::View> hackishlyFoundBrowserView(plat::WebView &webView) {
  std::shared_ptr<plat::ScrollView> scrollView = webView.scrollView();
  if (!scrollView)
    return nullptr;
  for (const std::shared_ptr<plat::View> &subview : scrollView->subviews()) {
    // A prefix test, since kHackishSubclassName begins with the same text: a view already moved to
    // the subclass is still found and can be moved back.
    if (plat::text::hasPrefix(subview->className(), kBrowserViewClassName))
      return subview;
  }
  return nullptr;
}

std::shared_ptr<plat::View> methodReturningNil(const plat::View &self) {
  (void)self;
  return nullptr;
}

void ensureHackishSubclassExistsOfBrowserViewClass(
    plat::RuntimeClass &browserViewClass) {
  if (hackishSubclass)
    return;
  plat::RuntimeClass *made = plat::RuntimeClass::allocateClassPair(
      browserViewClass, kHackishSubclassName);
  if (!made) {
    // Made already by someone else under that name: use it as it is.
    hackishSubclass = plat::RuntimeClass::lookUp(kHackishSubclassName);
    return;
  }
  // The override is added before the class is registered and published in hackishSubclass, so no
  // view is moved to it without the override.
  made->addMethod("inputAccessoryView", &methodReturningNil);
  made->registerClassPair();
  hackishSubclass = made;
}

void setHackishlyHidesInputAccessoryView(plat::WebView &webView, bool hide) {
  std::shared_ptr<plat::View> browserView = hackishlyFoundBrowserView(webView);
  if (!browserView)
    return;
  ensureHackishSubclassExistsOfBrowserViewClass(browserView->runtimeClass());
  plat::RuntimeClass *target =
      hide ? hackishSubclass
           : plat::RuntimeClass::lookUp(kBrowserViewClassName);
  // A failed class lookup leaves the view with the class it has.
  if (!target)
    return;
  browserView->setRuntimeClass(*target);
  browserView->reloadInputViews();
}

bool hackishlyHidesInputAccessoryView(plat::WebView &webView) {
  std::shared_ptr<plat::View> browserView = hackishlyFoundBrowserView(webView);
  return browserView && hackishSubclass &&
         &browserView->runtimeClass() == hackishSubclass;
}
