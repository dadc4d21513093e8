#pragma once
// A web view delegate that only notes how a load ended, for tests and
// benchmarks that wait for a page before they use it.

#include "platform/web/web_view.h"

namespace hbtest {

class LoadEnd : public plat::WebViewDelegate {
 public:
  void webViewDidFinishLoad(plat::WebView&) override { finished = true; }
  void didFailLoadWithError(plat::WebView&, const plat::Error&) override { failed = true; }
  bool ended() const { return finished || failed; }

  bool finished = false;
  bool failed = false;
};

}  // namespace hbtest
