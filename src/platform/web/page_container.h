#pragma once
// What the layout asks of its surroundings: fonts and text widths, painting
// on the platform's drawing context, the page's style sheets and images
// (through PageResources), the viewport it lays out for, and elements for
// form controls. One per laid-out document. Main thread only.

#include <litehtml/litehtml.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/url/url.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/graphics_context.h"
#include "platform/web/html_fonts.h"
#include "platform/web/page_resources.h"

namespace plat::web {

class PageContainer final : public litehtml::document_container {
 public:
  // Relative URLs of the document resolve against `baseUrl`.
  PageContainer(PageResources& resources, Url baseUrl, std::string language);

  // The viewport the document is laid out for, in CSS pixels.
  void setViewport(Size viewport) { viewport_ = viewport; }
  // The area the root element's background fills (the whole canvas, not
  // only the document's box), in CSS pixels.
  void setCanvas(const Rect& canvas) { canvas_ = canvas; }

  // The layout passes drawing calls a handle for the context it draws on.
  static litehtml::uint_ptr handleOf(GraphicsContext& context) {
    return reinterpret_cast<litehtml::uint_ptr>(&context);
  }
  // Draws with `context` until it returns: clips need the context they apply to.
  void beginDrawing(GraphicsContext& context);
  void endDrawing();

  // litehtml::document_container
  litehtml::uint_ptr create_font(const litehtml::tchar_t* faceName, int size, int weight, litehtml::font_style italic,
                                 unsigned int decoration, litehtml::font_metrics* fm) override;
  void delete_font(litehtml::uint_ptr hFont) override;
  int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr hFont) override;
  void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr hFont,
                 litehtml::web_color color, const litehtml::position& pos) override;
  int pt_to_px(int pt) const override;
  int get_default_font_size() const override;
  const litehtml::tchar_t* get_default_font_name() const override;
  void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override;
  void load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, bool redraw_on_ready) override;
  void get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, litehtml::size& sz) override;
  void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override;
  void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders, const litehtml::position& draw_pos,
                    bool root) override;
  void set_caption(const litehtml::tchar_t* caption) override;
  void set_base_url(const litehtml::tchar_t* base_url) override;
  void link(const std::shared_ptr<litehtml::document>& doc, const litehtml::element::ptr& el) override;
  void on_anchor_click(const litehtml::tchar_t* url, const litehtml::element::ptr& el) override;
  void set_cursor(const litehtml::tchar_t* cursor) override;
  void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override;
  void import_css(litehtml::tstring& text, const litehtml::tstring& url, litehtml::tstring& baseurl) override;
  void set_clip(const litehtml::position& pos, const litehtml::border_radiuses& bdr_radius, bool valid_x,
                bool valid_y) override;
  void del_clip() override;
  void get_client_rect(litehtml::position& client) const override;
  std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t* tag_name,
                                                    const litehtml::string_map& attributes,
                                                    const std::shared_ptr<litehtml::document>& doc) override;
  void get_media_features(litehtml::media_features& media) const override;
  void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override;

 private:
  std::optional<Url> resolve(const char* src, const char* baseUrl) const;
  std::shared_ptr<Image> imageAt(const char* src, const char* baseUrl);

  HtmlFonts fonts_;
  PageResources& resources_;
  Url baseUrl_;
  std::string language_;
  Size viewport_;
  Rect canvas_;
  GraphicsContext* drawing_ = nullptr;
  int clips_ = 0;
};

}  // namespace plat::web
