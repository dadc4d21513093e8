#pragma once
// Limits shared by the JSON reader and writer: nesting deeper than this is
// refused both ways, so that hostile text cannot exhaust the stack.

namespace plat::json {

inline constexpr int kMaxNestingDepth = 512;

}  // namespace plat::json
