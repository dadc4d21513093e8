// Feeds arbitrary bytes to the property-list reader (either format, as told
// apart by the bytes), strict and lenient. Whatever it accepts must write in
// each format it fits and read back: as the same XML, and as the same value
// from binary.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "platform/foundation/plist/plist.h"

namespace {

// Binary dates count seconds from 2001 and values from 1970: moving between
// the two may change the last bit.
bool sameDate(double a, double b) { return std::abs(a - b) <= 1e-6; }

bool sameValue(const plat::Value& a, const plat::Value& b) {
  if (a.type() != b.type()) return false;
  if (a.isDate()) return sameDate(a.asDate().secondsSince1970, b.asDate().secondsSince1970);
  if (a.isDouble() && std::isnan(a.asDouble())) return std::isnan(b.asDouble());
  if (a.isArray()) {
    if (a.asArray().size() != b.asArray().size()) return false;
    for (size_t i = 0; i < a.asArray().size(); ++i) {
      if (!sameValue(a.asArray()[i], b.asArray()[i])) return false;
    }
    return true;
  }
  if (a.isDictionary()) {
    if (a.asDictionary().size() != b.asDictionary().size()) return false;
    for (const auto& [key, value] : a.asDictionary()) {
      if (!sameValue(value, b[key])) return false;
    }
    return true;
  }
  return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const plat::Data bytes(data, data + size);
  plat::Error error;
  const std::optional<plat::Value> value = plat::plist::read(bytes, &error);
  // A lenient read is whole exactly when the strict one succeeds, and then the same.
  const plat::plist::Salvage salvage = plat::plist::readSalvaging(bytes);
  if (salvage.complete != value.has_value() || (salvage.complete && !sameValue(*value, *salvage.value))) std::abort();
  if (!value) {
    if (error.domain != plat::plist::kErrorDomain || error.code != plat::plist::kErrorCodeRead) std::abort();
    if (salvage.error.code != plat::plist::kErrorCodeRead) std::abort();
    return 0;
  }

  // XML keeps dates to the second, so the value may change once; the text may not.
  if (const std::optional<plat::Data> xml = plat::plist::write(*value, plat::plist::Format::Xml)) {
    const std::optional<plat::Value> reread = plat::plist::read(*xml);
    if (!reread || plat::plist::write(*reread, plat::plist::Format::Xml) != xml) std::abort();
  }
  if (const std::optional<plat::Data> binary = plat::plist::write(*value, plat::plist::Format::Binary)) {
    const std::optional<plat::Value> reread = plat::plist::read(*binary);
    if (!reread || !sameValue(*value, *reread)) std::abort();
  }
  return 0;
}
