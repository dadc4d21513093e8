#pragma once
// A keyed archive of n arrays, each of which lists the next one twice, the
// last listing a string: a few kilobytes that a reader copying every
// reference as it meets it would expand to 2^n copies of the string.

#include <cstdint>

#include "platform/foundation/plist/plist.h"
#include "platform/foundation/value/value.h"

namespace hbtest {

inline plat::Data doublingArchive(int64_t n, plat::plist::Format format = plat::plist::Format::Xml) {
  using plat::Value;
  const auto uid = [](int64_t index) { return Value::dictionary({{"CF$UID", index}}); };
  const int64_t arrayClass = n + 2;
  Value::Array objects{Value("$null")};
  for (int64_t i = 1; i <= n; ++i) {
    objects.push_back(
        Value::dictionary({{"NS.objects", Value::array({uid(i + 1), uid(i + 1)})}, {"$class", uid(arrayClass)}}));
  }
  objects.push_back(Value("leaf"));
  objects.push_back(Value::dictionary({{"$classname", "NSArray"}, {"$classes", Value::array({"NSArray", "NSObject"})}}));
  const Value archive = Value::dictionary({{"$archiver", "NSKeyedArchiver"},
                                           {"$version", 100000},
                                           {"$top", Value::dictionary({{"root", uid(1)}})},
                                           {"$objects", Value(std::move(objects))}});
  return *plat::plist::write(archive, format);
}

}  // namespace hbtest
