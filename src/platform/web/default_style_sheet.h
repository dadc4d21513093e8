#pragma once
// The web view's default style sheet (default_style_sheet.css), compiled into
// the library: how elements look before a page styles them.

#include <string_view>

namespace plat::web {

std::string_view defaultStyleSheet();

}  // namespace plat::web
