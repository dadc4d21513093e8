/*
 * Turns a page's HTML into a laid-out document, paints it, and finds elements in it by point,
 * selector, text or number. The order is load, then layout, then draw or the box lookups, because
 * load leaves the content size at zero and boxes come from the last layout. Elements are told
 * apart by the number the page model wrote into an attribute, and that number is what callers get
 * back with a box. Before the first load, drawing does nothing and the lookups find nothing.
 */
#include "platform/web/page_layout.h"

#include <litehtml/litehtml.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "platform/foundation/runloop/thread_checker.h"
#include "platform/foundation/text/text.h"
#include "platform/web/default_style_sheet.h"
#include "platform/web/form_controls.h"
#include "platform/web/page_container.h"

namespace plat::web {

namespace {

// Makes texts comparable however they were wrapped: "  Sign \n in " becomes "Sign in".
std::string collapsedText(std::string_view text) {
  std::string out;
  bool space = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
      // A space is only noted here and written before the next visible character, so trailing
      // space is lost; leading space is not even noted.
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

// Accepts a whole, non-negative decimal number: "12" gives 12, while "12a", "-1", an empty and a
// missing attribute give none.
std::optional<int64_t> nodeNumberOf(const litehtml::element& element) {
  const char* value = element.get_attr(kNodeAttribute);
  if (!value || !*value) return std::nullopt;
  char* end = nullptr;
  const long long number = std::strtoll(value, &end, 10);
  if (*end != '\0' || number < 0) return std::nullopt;
  return number;
}

// Elements in document order; `visit` answers false to stop.
void forEachElement(const std::shared_ptr<litehtml::element>& root,
                    const std::function<bool(const std::shared_ptr<litehtml::element>&)>& visit) {
  std::vector<std::shared_ptr<litehtml::element>> stack{root};
  while (!stack.empty()) {
    std::shared_ptr<litehtml::element> element = stack.back();
    stack.pop_back();
    if (!visit(element)) return;
    // Children are pushed last to first, so that the first is popped next and its whole subtree
    // comes before its siblings.
    for (size_t i = element->get_children_count(); i-- > 0;) stack.push_back(element->get_child(static_cast<int>(i)));
  }
}

}  // namespace

PageLayout::PageLayout(PageResources& resources)
    : resources_(resources), context_(std::make_unique<litehtml::context>()) {
  // The master style sheet is read once here; each load then reuses the context.
  context_->load_master_stylesheet(std::string(defaultStyleSheet()).c_str());
}

PageLayout::~PageLayout() {
  // The document refers to its container until it goes.
  document_.reset();
}

void PageLayout::load(const std::string& html, const Url& baseUrl, const std::string& language) {
  ThreadChecker::mainThread().assertOnValidThread("PageLayout::load");
  // The old document goes first, since replacing the container would otherwise leave it with a
  // dangling pointer.
  document_.reset();
  container_ = std::make_unique<PageContainer>(resources_, baseUrl, language);
  // Set before the document is created, as the layout may ask for the viewport while it parses.
  container_->setViewport(viewport_);
  document_ = litehtml::document::createFromUTF8(html.c_str(), container_.get(), context_.get());
  contentSize_ = Size();
}

void PageLayout::layout(Size viewport) {
  ThreadChecker::mainThread().assertOnValidThread("PageLayout::layout");
  // Kept even without a document, so that a later load starts from it.
  viewport_ = viewport;
  if (!document_) return;
  container_->setViewport(viewport);
  // Media queries are matched against the new viewport first, because they decide which styles the
  // render uses.
  document_->media_changed();
  const int width = std::max(1, static_cast<int>(std::lround(viewport.width)));
  document_->render(width);
  // The content is at least as large as the viewport: a document 200 high in a viewport of 375 by
  // 667 still gives 667.
  contentSize_ = Size{std::max<double>(document_->width(), viewport.width),
                      std::max<double>(document_->height(), viewport.height)};
}

void PageLayout::draw(GraphicsContext& context, const Rect& clip) {
  ThreadChecker::mainThread().assertOnValidThread("PageLayout::draw");
  if (!document_) return;
  // The content size comes from the last layout, so the root's background also covers the part
  // below a short document.
  container_->setCanvas(Rect(0, 0, contentSize_.width, contentSize_.height));
  // The layout takes whole pixels, so the clip is first widened to whole ones; cutting off
  // fractions would lose its edges.
  const Rect area = clip.integral();
  const litehtml::position clipBox(static_cast<int>(area.minX()), static_cast<int>(area.minY()),
                                   static_cast<int>(area.width()), static_cast<int>(area.height()));
  // The outer save brackets whatever the layout sets on the context, while endDrawing closes the
  // clips inside it.
  context.saveGState();
  container_->beginDrawing(context);
  document_->draw(PageContainer::handleOf(context), 0, 0, &clipBox);
  container_->endDrawing();
  context.restoreGState();
}

std::optional<int64_t> PageLayout::nodeAt(Point point) const {
  if (!document_) return std::nullopt;
  const int x = static_cast<int>(std::floor(point.x));
  const int y = static_cast<int>(std::floor(point.y));
  // The point is passed both as document and as window position, as if the page were not scrolled.
  // The element hit may carry no number, so the walk goes up to the nearest ancestor that has one.
  for (std::shared_ptr<litehtml::element> element = document_->root()->get_element_by_point(x, y, x, y); element;
       element = element->parent()) {
    if (std::optional<int64_t> node = nodeNumberOf(*element)) return node;
  }
  return std::nullopt;
}

// Answers the border box in document coordinates; elements without a number, hidden or without
// area have none.
std::optional<PageLayout::Target> PageLayout::targetOf(const std::shared_ptr<litehtml::element>& element) const {
  std::optional<int64_t> node = nodeNumberOf(*element);
  if (!node || !element->is_visible()) return std::nullopt;
  litehtml::position content = element->get_placement();
  Rect box;
  if (content.width > 0 && content.height > 0) {
    // The placement is the content box, so padding and border are added around it. Content at x 20
    // and 100 wide, with 10 of padding and 1 of border on each side, gives x 9 and width 122.
    box = Rect(content.x - element->padding_left() - element->border_left(),
               content.y - element->padding_top() - element->border_top(),
               content.width + element->padding_left() + element->padding_right() + element->border_left() +
                   element->border_right(),
               content.height + element->padding_top() + element->padding_bottom() + element->border_top() +
                   element->border_bottom());
  } else {
    // An inline element has no box of its own: its line pieces, placed in its parent.
    litehtml::position::vector pieces;
    element->get_inline_boxes(pieces);
    std::shared_ptr<litehtml::element> parent = element->parent();
    // The pieces are relative to the parent's content box. A link broken over two lines gets one
    // box around both pieces.
    const litehtml::position origin = parent ? parent->get_placement() : litehtml::position();
    for (const litehtml::position& piece : pieces) {
      box = box.unionWith(Rect(origin.x + piece.x, origin.y + piece.y, piece.width, piece.height));
    }
  }
  if (box.isEmpty()) return std::nullopt;
  return Target{*node, box};
}

std::optional<PageLayout::Target> PageLayout::elementMatching(std::string_view selector) const {
  if (!document_) return std::nullopt;
  const std::string trimmed = text::trimWhitespace(selector);
  if (trimmed.empty()) return std::nullopt;
  std::optional<Target> found;
  for (const std::shared_ptr<litehtml::element>& element : document_->root()->select_all(trimmed)) {
    // Matches that have no box are passed over, so the answer is the first one shown, not merely
    // the first one matched.
    if ((found = targetOf(element))) break;
  }
  return found;
}

// An element whose whole text equals `wanted` wins over one that merely contains it, wherever they
// stand: for "Save", a later "Save" button beats an earlier "Save draft".
std::optional<PageLayout::Target> PageLayout::elementWithText(std::string_view wanted) const {
  if (!document_) return std::nullopt;
  const std::string text = collapsedText(wanted);
  if (text.empty()) return std::nullopt;
  struct Match {
    std::shared_ptr<litehtml::element> element;
    Target target;
  };
  std::optional<Match> exact;
  std::optional<Match> containing;
  // The first match in document order, or one inside it.
  auto deeper = [](const std::optional<Match>& current, const std::shared_ptr<litehtml::element>& element) {
    if (!current) return true;
    // An element's text includes that of its descendants, so a div around an "OK" button matches
    // first and the button inside then replaces it. A second "OK" elsewhere is not inside the
    // current match and is ignored.
    for (std::shared_ptr<litehtml::element> up = element->parent(); up; up = up->parent()) {
      if (up == current->element) return true;
    }
    return false;
  };
  forEachElement(document_->root(), [&](const std::shared_ptr<litehtml::element>& element) {
    if (!nodeNumberOf(*element)) return true;
    litehtml::tstring own;
    element->get_text(own);
    const std::string shown = collapsedText(own);
    if (shown.find(text) == std::string::npos) return true;
    std::optional<Target> target = targetOf(element);
    if (!target) return true;
    std::optional<Match>& match = shown == text ? exact : containing;
    if (deeper(match, element)) match = Match{element, *target};
    // The walk goes on after a match, as a deeper or an exact one may still follow.
    return true;
  });
  if (exact) return exact->target;
  if (containing) return containing->target;
  return std::nullopt;
}

std::optional<PageLayout::Target> PageLayout::focusedElement() const {
  if (!document_) return std::nullopt;
  // The selector asks only that the attribute is present, whatever its value.
  std::shared_ptr<litehtml::element> element = document_->root()->select_one(std::string("[") + kFocusAttribute + "]");
  return element ? targetOf(element) : std::nullopt;
}

std::optional<Rect> PageLayout::boxOfNode(int64_t node) const {
  if (!document_) return std::nullopt;
  std::shared_ptr<litehtml::element> element =
      document_->root()->select_one(std::string("[") + kNodeAttribute + "=\"" + std::to_string(node) + "\"]");
  if (!element) return std::nullopt;
  std::optional<Target> target = targetOf(element);
  return target ? std::optional<Rect>(target->box) : std::nullopt;
}

// None means there is no viewport meta element; an empty string means there is one without
// content. The first in document order counts.
std::optional<std::string> PageLayout::viewportContent() const {
  if (!document_) return std::nullopt;
  std::optional<std::string> content;
  forEachElement(document_->root(), [&](const std::shared_ptr<litehtml::element>& element) {
    const char* tag = element->get_tagName();
    if (!tag || std::string_view(tag) != "meta") return true;
    const char* name = element->get_attr("name");
    if (!name || !text::equalsIgnoringCase(text::trimWhitespace(name), "viewport")) return true;
    const char* value = element->get_attr("content");
    content = value ? value : "";
    return false;
  });
  return content;
}

}  // namespace plat::web
