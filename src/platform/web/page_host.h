#pragma once
// What a page asks of the web view that shows it: navigations of the page
// itself and loads of its frames, each of which the navigation policy decides.

#include "platform/foundation/url/url.h"

namespace plat::web {

class Page;

class PageHost {
 public:
  virtual ~PageHost() = default;
  // The page moves to another fragment of its own URL; true when the policy
  // allows it (the page then only updates its location).
  virtual bool pageShouldChangeFragment(Page& page, const Url& url) = 0;
  // The page asks to load another document in its place (location.href,
  // assign, replace); the policy decides, then a new load starts.
  virtual void pageRequestsNavigation(Page& page, const Url& url) = 0;
  virtual void pageRequestsReload(Page& page) = 0;
  // A frame of the page asks to load a URL. Frames load no content: only the
  // policy is asked.
  virtual void pageRequestsFrameLoad(Page& page, const Url& url) = 0;
};

}  // namespace plat::web
