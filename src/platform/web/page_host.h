#pragma once
// What a page asks of the web view that shows it: navigations of the page
// itself and loads of its frames, each of which the navigation policy decides,
// and what the web view's screen needs to hear: the document changed, a text
// input took or lost focus, the page scrolls itself.

#include "platform/foundation/url/url.h"
#include "platform/graphics/geometry.h"
#include "platform/net/urlloading/url_request.h"
#include "platform/web/web_view.h"

namespace plat::web {

class Page;

// What the page sees of the web view's screen, in CSS pixels.
struct PageViewport {
  Point scroll;  // the document point at the screen's top-left corner
  Size size;     // the part of the document on screen
};

class PageHost {
 public:
  virtual ~PageHost() = default;
  // The page moves to another fragment of its own URL; true when the policy
  // allows it (the page then only updates its location).
  virtual bool pageShouldChangeFragment(Page& page, const Url& url, WebViewNavigationType type) = 0;
  // The page asks to load another document in its place (location changes,
  // a followed link, a submitted form); the policy decides, then a new load
  // starts.
  virtual void pageRequestsNavigation(Page& page, const UrlRequest& request, WebViewNavigationType type) = 0;
  virtual void pageRequestsReload(Page& page) = 0;
  // A frame of the page asks to load a URL. Frames load no content: only the
  // policy is asked.
  virtual void pageRequestsFrameLoad(Page& page, const Url& url) = 0;

  // The document changed since it was last drawn (said once per drawing).
  virtual void pageDocumentChanged(Page& page) = 0;
  // A text input or text area took focus (`editing`) or none has it any
  // more; `byUser` when a tap or the keyboard brought the change.
  virtual void pageEditingChanged(Page& page, bool editing, bool byUser) = 0;
  virtual PageViewport pageViewport(Page& page) = 0;
  // The page scrolls itself to a document point (window.scrollTo).
  virtual void pageRequestsScroll(Page& page, Point offset) = 0;
};

}  // namespace plat::web
