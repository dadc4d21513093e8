#pragma once
// Form controls for the layout: an input, text area, select or button is
// laid out as a box (styled by the style sheets) whose content shows what the
// control shows on screen: its value, or its placeholder greyed, dots for a
// password, the label of a select's chosen option, a checkbox's or radio
// button's mark. The focused control matches :focus. The page model marks
// what the document alone does not tell (see Page::renderDocument).

#include <litehtml/litehtml.h>

#include <memory>
#include <string>
#include <string_view>

namespace plat::web {

// Attributes the page model adds for drawing.
inline constexpr const char* kNodeAttribute = "data-hb-node";
inline constexpr const char* kFocusAttribute = "data-hb-focus";
// On a select: the text of its chosen option.
inline constexpr const char* kSelectLabelAttribute = "data-hb-label";
// On a text area: it holds no text, so its placeholder shows.
inline constexpr const char* kEmptyAttribute = "data-hb-empty";
// The class of the element that shows a placeholder.
inline constexpr const char* kPlaceholderClass = "hb-placeholder";

// The element for a control (or a focused link), or null to let the layout
// make its own.
std::shared_ptr<litehtml::element> createFormControl(std::string_view tag, const litehtml::string_map& attributes,
                                                     const std::shared_ptr<litehtml::document>& document);

// What a control of an input's type shows: its value, a password's dots, a
// button's label, a checkbox's mark; empty when its placeholder shows.
std::string inputDisplayText(const litehtml::string_map& attributes);

}  // namespace plat::web
