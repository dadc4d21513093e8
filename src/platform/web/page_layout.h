#pragma once
// A page's document laid out and drawn: built from the HTML the page model
// serialises (with the web view's default style sheet first, then the
// page's own linked and inline sheets), laid out for a viewport, painted on
// a drawing context, and asked where its elements are. Elements are known
// by their number in the drawing (see Page::renderDocument). Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/url/url.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/graphics_context.h"

namespace litehtml {
class context;
class document;
class element;
}  // namespace litehtml

namespace plat::web {

class PageContainer;
class PageResources;

class PageLayout {
 public:
  // An element of the drawing and its border box in the document.
  struct Target {
    int64_t node = 0;
    Rect box;
  };

  explicit PageLayout(PageResources& resources);
  ~PageLayout();
  PageLayout(const PageLayout&) = delete;
  PageLayout& operator=(const PageLayout&) = delete;

  // Replaces the document; it still has to be laid out.
  void load(const std::string& html, const Url& baseUrl, const std::string& language);
  bool hasDocument() const { return document_ != nullptr; }

  // Lays the document out for a viewport of that size in CSS pixels.
  void layout(Size viewport);
  // The laid-out document's extent, at least the viewport.
  Size contentSize() const { return contentSize_; }
  // Paints the part of the document within `clip` (document coordinates),
  // the root's background over the whole content.
  void draw(GraphicsContext& context, const Rect& clip);

  // The element under a document point (the nearest drawn one holding it);
  // nullopt when the point lies on no element.
  std::optional<int64_t> nodeAt(Point point) const;
  // The first element (in document order) that matches a CSS selector and
  // has a box on the page.
  std::optional<Target> elementMatching(std::string_view selector) const;
  // The innermost element with a box whose text is `text` (spaces
  // collapsed and trimmed); when none is, the innermost that contains it.
  std::optional<Target> elementWithText(std::string_view text) const;
  std::optional<Target> focusedElement() const;
  std::optional<Rect> boxOfNode(int64_t node) const;
  // The content attribute of the viewport meta tag.
  std::optional<std::string> viewportContent() const;

 private:
  std::optional<Target> targetOf(const std::shared_ptr<litehtml::element>& element) const;

  PageResources& resources_;
  std::unique_ptr<litehtml::context> context_;
  std::unique_ptr<PageContainer> container_;
  std::shared_ptr<litehtml::document> document_;
  Size viewport_;
  Size contentSize_;
};

}  // namespace plat::web
