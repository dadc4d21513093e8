#pragma once
// The page's document and window model (page_model.js), compiled into the
// library: a function expression that takes the native hooks.

#include <string_view>

namespace plat::web {

std::string_view pageModelScript();

}  // namespace plat::web
