/*
 * Answers the layout engine's callbacks while a document is parsed, measured and painted. Fonts
 * travel as handles: create_font gives one out, and measuring and drawing text look it up again.
 * Image and style sheet addresses are first made absolute by resolve, then asked of resources_.
 * Painting calls carry a handle for their context, but clip calls carry none, so they work on the
 * context held between beginDrawing and endDrawing. The viewport must be set before the layout
 * measures, and the canvas before it draws.
 */
#include "platform/web/page_container.h"

#include <cctype>
#include <cmath>

#include "platform/foundation/text/text.h"
#include "platform/ui/screen.h"
#include "platform/web/form_controls.h"
#include "platform/web/html_painting.h"
#include "platform/web/page_url.h"

namespace plat::web {

namespace {

constexpr int kDefaultFontSize = 16;

// Undoes PageContainer::handleOf. The handle is a bare address, so it must come from there and the
// context must outlive the drawing.
GraphicsContext& contextOf(litehtml::uint_ptr hdc) { return *reinterpret_cast<GraphicsContext*>(hdc); }

// The layout reads a semicolon as the end of a declaration even inside an
// unquoted url(...), as a data URL has: such URLs are quoted for it (the page
// model does the same for the document's own style sheets).
std::string quoteStyleUrls(const std::string& css) {
  std::string out;
  out.reserve(css.size());
  size_t at = 0;
  while (at < css.size()) {
    // Searches a lowercased copy, so URL( is found too. The position counts from `at`, which is
    // why `at` is added back, and the 4 steps over "url(" itself.
    const size_t open = text::toLower(std::string_view(css).substr(at)).find("url(");
    if (open == std::string::npos) break;
    const size_t start = at + open + 4;
    size_t first = start;
    while (first < css.size() && std::isspace(static_cast<unsigned char>(css[first]))) ++first;
    const size_t close = css.find(')', first);
    // Unclosed, already quoted and empty URLs are copied as they stand, and the search goes on
    // just behind the parenthesis. The test for a missing close comes first: once one is found,
    // `first` is known to lie inside the string.
    if (close == std::string::npos || css[first] == '"' || css[first] == '\'' || first == close) {
      out.append(css, at, start - at);
      at = start;
      continue;
    }
    size_t last = close;
    while (last > first && std::isspace(static_cast<unsigned char>(css[last - 1]))) --last;
    out.append(css, at, start - at);
    out += '"';
    // A double quote inside the URL would end the new quoting early, so it is percent-encoded. For
    // example, url( data:a;b ) becomes url("data:a;b"), with the outer spaces dropped.
    for (size_t i = first; i < last; ++i) out += css[i] == '"' ? std::string("%22") : std::string(1, css[i]);
    out += "\")";
    at = close + 1;
  }
  out.append(css, at, std::string::npos);
  return out;
}

}  // namespace

PageContainer::PageContainer(PageResources& resources, Url baseUrl, std::string language)
    : resources_(resources), baseUrl_(std::move(baseUrl)), language_(std::move(language)) {}

// Starts the clip count afresh. Pair each call with endDrawing, since the context is held as a
// plain pointer.
void PageContainer::beginDrawing(GraphicsContext& context) {
  drawing_ = &context;
  clips_ = 0;
}

void PageContainer::endDrawing() {
  // Clips the layout left open are closed, so that the context is as it was.
  while (clips_ > 0) del_clip();
  // Cleared only after the loop: without a context del_clip returns before it lowers the count,
  // and the loop would not end.
  drawing_ = nullptr;
}

litehtml::uint_ptr PageContainer::create_font(const litehtml::tchar_t* faceName, int size, int weight,
                                              litehtml::font_style italic, unsigned int decoration,
                                              litehtml::font_metrics* fm) {
  const uintptr_t handle = fonts_.create(faceName ? faceName : "", size, weight,
                                         italic == litehtml::fontStyleItalic, decoration);
  if (fm) {
    // The handle was made just above, so the lookup is used without a null check, unlike in
    // draw_text.
    const HtmlFontMetrics& metrics = fonts_.find(handle)->metrics;
    fm->ascent = metrics.ascent;
    fm->descent = metrics.descent;
    fm->height = metrics.height;
    fm->x_height = metrics.xHeight;
    // Spaces need drawing only when the text is decorated, so that an underline runs on between
    // words.
    fm->draw_spaces = decoration != 0;
  }
  return handle;
}

void PageContainer::delete_font(litehtml::uint_ptr hFont) { fonts_.release(hFont); }

int PageContainer::text_width(const litehtml::tchar_t* text, litehtml::uint_ptr hFont) {
  return text ? fonts_.textWidth(text, hFont) : 0;
}

void PageContainer::draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr hFont,
                              litehtml::web_color color, const litehtml::position& pos) {
  const HtmlFont* font = fonts_.find(hFont);
  if (!font || !text) return;
  paintText(contextOf(hdc), text, *font, color, pos);
}

// A point is 1/72 inch and a CSS pixel 1/96, so 12pt gives 16 and 10pt gives 13 (13.33 rounded).
int PageContainer::pt_to_px(int pt) const { return static_cast<int>(std::lround(pt * 96.0 / 72.0)); }

int PageContainer::get_default_font_size() const { return kDefaultFontSize; }

const litehtml::tchar_t* PageContainer::get_default_font_name() const { return "sans-serif"; }

void PageContainer::draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) {
  // Without a marker image, or when it can't be had, the painter gets null for it.
  std::shared_ptr<Image> image = marker.image.empty() ? nullptr : imageAt(marker.image.c_str(), marker.baseurl);
  paintListMarker(contextOf(hdc), marker, fonts_.find(marker.font), image.get());
}

// Makes an address absolute in two steps. `baseUrl` may itself be relative, so it is first
// resolved against the document's; if it is missing or can't be resolved, the document's own base
// serves. A null or empty `src` has no URL, rather than meaning the base itself.
std::optional<Url> PageContainer::resolve(const char* src, const char* baseUrl) const {
  if (!src || !*src) return std::nullopt;
  std::optional<Url> base;
  if (baseUrl && *baseUrl) base = resolvePageUrl(baseUrl, baseUrl_);
  return resolvePageUrl(src, base.value_or(baseUrl_));
}

std::shared_ptr<Image> PageContainer::imageAt(const char* src, const char* baseUrl) {
  std::optional<Url> url = resolve(src, baseUrl);
  return url ? resources_.image(*url) : nullptr;
}

// The image is asked for and dropped. Measuring and painting ask again with the same address, so
// nothing is kept here.
void PageContainer::load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, bool) {
  imageAt(src, baseurl);
}

void PageContainer::get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl,
                                   litehtml::size& sz) {
  std::shared_ptr<Image> image = imageAt(src, baseurl);
  // An image's CSS size is its size in pixels.
  sz.width = image ? image->pixelWidth() : 0;
  // An image that can't be had measures 0 by 0.
  sz.height = image ? image->pixelHeight() : 0;
}

void PageContainer::draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) {
  std::shared_ptr<Image> image = bg.image.empty() ? nullptr : imageAt(bg.image.c_str(), bg.baseurl.c_str());
  if (!bg.is_root) {
    paintBackground(contextOf(hdc), bg, image.get());
    return;
  }
  // The root's background is the canvas's: it fills the whole page.
  litehtml::background_paint canvas = bg;
  // Works on a copy, as `bg` is the layout's own. Only the clip box and the corners change, so the
  // image's placement stays as the layout computed it. The size rounds up: a canvas 375.5 wide is
  // filled to 376.
  canvas.clip_box = litehtml::position(static_cast<int>(std::floor(canvas_.minX())),
                                       static_cast<int>(std::floor(canvas_.minY())),
                                       static_cast<int>(std::ceil(canvas_.width())),
                                       static_cast<int>(std::ceil(canvas_.height())));
  canvas.border_radius = litehtml::border_radiuses();
  paintBackground(contextOf(hdc), canvas, image.get());
}

void PageContainer::draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders,
                                 const litehtml::position& draw_pos, bool) {
  paintBorders(contextOf(hdc), borders, draw_pos);
}

void PageContainer::set_caption(const litehtml::tchar_t*) {}

// A new base is resolved against the current one, so a relative base works. Null or an
// unresolvable address leaves the current base in force.
void PageContainer::set_base_url(const litehtml::tchar_t* base_url) {
  if (!base_url) return;
  if (std::optional<Url> base = resolvePageUrl(base_url, baseUrl_)) baseUrl_ = *base;
}

void PageContainer::link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) {}

// Taps reach the page model, which follows links itself.
void PageContainer::on_anchor_click(const litehtml::tchar_t*, const litehtml::element::ptr&) {}

void PageContainer::set_cursor(const litehtml::tchar_t*) {}

void PageContainer::transform_text(litehtml::tstring& text, litehtml::text_transform tt) {
  if (tt == litehtml::text_transform_uppercase) {
    // The cast keeps bytes above 127 from reaching toupper as negative values, for which its
    // behavior is undefined.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  } else if (tt == litehtml::text_transform_lowercase) {
    text = text::toLower(text);
  } else if (tt == litehtml::text_transform_capitalize && !text.empty()) {
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  }
}

void PageContainer::import_css(litehtml::tstring& text, const litehtml::tstring& url, litehtml::tstring& baseurl) {
  // An address that can't be resolved leaves both `text` and `baseurl` untouched. A sheet that
  // can't be had gives empty text, yet the base still moves to its URL.
  std::optional<Url> sheet = resolve(url.c_str(), baseurl.c_str());
  if (!sheet) return;
  text = quoteStyleUrls(resources_.styleSheet(*sheet).value_or(std::string()));
  // Relative URLs inside the sheet (images, imports) are relative to the sheet.
  baseurl = sheet->absoluteString();
}

void PageContainer::set_clip(const litehtml::position& pos, const litehtml::border_radiuses& bdr_radius, bool, bool) {
  if (!drawing_) return;
  // Clips only ever narrow, so the state is saved before each one and del_clip undoes it by
  // restoring. Outside a drawing the call is ignored and not counted.
  drawing_->saveGState();
  drawing_->beginPath();
  addRoundedBox(*drawing_, pos, bdr_radius);
  drawing_->clip();
  ++clips_;
}

void PageContainer::del_clip() {
  // A surplus call must not pop a state that set_clip did not save, such as the one
  // PageLayout::draw keeps for its caller.
  if (!drawing_ || clips_ == 0) return;
  drawing_->restoreGState();
  --clips_;
}

void PageContainer::get_client_rect(litehtml::position& client) const {
  client = litehtml::position(0, 0, static_cast<int>(std::lround(viewport_.width)),
                              static_cast<int>(std::lround(viewport_.height)));
}

std::shared_ptr<litehtml::element> PageContainer::create_element(const litehtml::tchar_t* tag_name,
                                                                 const litehtml::string_map& attributes,
                                                                 const std::shared_ptr<litehtml::document>& doc) {
  // A null answer tells the layout to make its own element for the tag.
  return tag_name ? createFormControl(tag_name, attributes, doc) : nullptr;
}

void PageContainer::get_media_features(litehtml::media_features& media) const {
  const Rect screen = Screen::mainScreen().bounds();
  media.type = litehtml::media_type_screen;
  // Width and height are the viewport's, the device sizes the whole screen's, so the two kinds of
  // media query can differ.
  media.width = static_cast<int>(std::lround(viewport_.width));
  media.height = static_cast<int>(std::lround(viewport_.height));
  media.device_width = static_cast<int>(std::lround(screen.width()));
  media.device_height = static_cast<int>(std::lround(screen.height()));
  media.color = 8;
  media.monochrome = 0;
  media.color_index = 256;
  // In dots per inch, with 96 at scale 1: a scale of 2 gives 192.
  media.resolution = static_cast<int>(std::lround(96 * Screen::mainScreen().scale()));
}

void PageContainer::get_language(litehtml::tstring& language, litehtml::tstring& culture) const {
  // Splits at the first separator: "en-US" gives "en" and "US", "zh_Hant_TW" gives "zh" and
  // "Hant_TW". With none, the whole tag is the language and the culture is empty.
  const size_t dash = language_.find_first_of("-_");
  language = text::toLower(language_.substr(0, dash));
  culture = dash == std::string::npos ? std::string() : language_.substr(dash + 1);
}

}  // namespace plat::web
