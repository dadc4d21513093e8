#pragma once
// The provenance of the requests the engine's pages send (UrlRequestProvenance):
// which web view shows the page, and the page's document. The engine names
// the page of each request but not the frame inside it that sent it, so a
// request counts as the main frame's only when it is of the main document's
// own origin, by its target and by the "Origin" the engine adds to a request
// of another origin's document: a frame of another origin can send neither.

#include <cstdint>
#include <map>
#include <mutex>

#include "platform/net/urlloading/url_request.h"

namespace plat::web {

class EnginePageOwners {
 public:
  // The web views add and remove their pages on the main thread; the request
  // broker reads on its own thread and on the main thread.
  static EnginePageOwners& shared();

  void add(uint64_t pageId, uint64_t webViewIdentifier);
  void remove(uint64_t pageId);

  // Sets the provenance of a request of engine page `pageId`, whose
  // mainDocumentUrl names the page's document; leaves a request of a page no
  // web view shows (or without a document) without one.
  void decorate(UrlRequest& request, uint64_t pageId) const;

 private:
  mutable std::mutex mutex_;  // the loader's thread reads what the main thread writes
  std::map<uint64_t, uint64_t> owners_;
};

// Whether a request of a page whose main document is `document` is taken for
// the main frame's (see above). Local files are one origin, whose documents
// send the "Origin" "null".
[[nodiscard]] bool isMainFrameRequest(const UrlRequest& request, const Url& document);

}  // namespace plat::web
