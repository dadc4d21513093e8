#pragma once
// How the parts of a laid-out page are painted with the platform's drawing
// context: box backgrounds (colour and images), borders with their rounded
// corners, runs of text with their decorations, and list markers. Plain
// functions over the layout's own types; coordinates in CSS pixels.

#include <litehtml/litehtml.h>

#include <string_view>

#include "platform/graphics/color.h"
#include "platform/graphics/graphics_context.h"
#include "platform/graphics/image.h"
#include "platform/web/html_fonts.h"

namespace plat::web {

Color colorOf(const litehtml::web_color& color);

// Adds a box with its four elliptical corners to the current path.
void addRoundedBox(GraphicsContext& context, const litehtml::position& box, const litehtml::border_radiuses& radii);

// The colour over the clip box, then the image (null: not loaded) at its
// place and size, repeated as asked, within the clip box's rounded corners.
void paintBackground(GraphicsContext& context, const litehtml::background_paint& background, const Image* image);

// Each visible side in its colour and style; sides of one colour and solid
// style are painted as one ring that follows the rounded corners.
void paintBorders(GraphicsContext& context, const litehtml::borders& borders, const litehtml::position& box);

// One run of text in the box the layout gave it: on the font's baseline,
// with the font's underline, line-through and overline.
void paintText(GraphicsContext& context, std::string_view text, const HtmlFont& font,
               const litehtml::web_color& color, const litehtml::position& box);

// A list item's marker: its image when it has one (null: not loaded), else a
// disc, circle or square, or its number in the list's numbering.
void paintListMarker(GraphicsContext& context, const litehtml::list_marker& marker, const HtmlFont* font,
                     const Image* image);

// The text of a list item's number in a list-style-type ("3.", "c.", "iv.").
std::string listMarkerText(litehtml::list_style_type type, int index);

}  // namespace plat::web
