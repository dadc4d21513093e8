#pragma once
// A resource archive of the card scanner's format (an array of path and bytes
// pairs in a binary property list) holding the given files, for bundles that
// tests write out themselves.

#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/plist/plist.h"
#include "platform/foundation/value/value.h"

namespace hbtest {

inline plat::Data cardEyeArchiveWith(const std::vector<std::pair<std::string, plat::Data>>& files) {
  plat::Value::Array entries;
  for (const auto& [path, bytes] : files) entries.push_back(plat::Value::array({path, bytes}));
  return plat::plist::write(plat::Value(entries), plat::plist::Format::Binary).value();
}

}  // namespace hbtest
